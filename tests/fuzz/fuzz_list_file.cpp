// The list-file reader over arbitrary bytes, through the fake platform.
//
// First with no file to find: every piece the reader takes from the file then shows as one
// "Could not find: " line, so the whole output can be compared with a model of the format that
// works on the complete content at once (the reader itself works through a fixed buffer, refilled
// as it goes). Then among the standard files, with the stamp switches chosen by the first byte:
// the report must agree with the stamps the files carry afterwards.
#include "tests/fuzz/fuzz_support.h"

#include "stamp/list_file.h"
#include "stamp/pipeline.h"
#include "tests/fake/fake_platform.h"

#include <string>
#include <vector>

namespace {

using fuzzing::require;

constexpr std::size_t pieceLength = 79;

std::string upperCased(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

/// The specifications the format table gives for this content, in order.
std::vector<std::string> modelSpecifications(std::string bytes) {
  // A UTF-8 byte-order mark as the file's first three bytes is no part of the first line.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    bytes.erase(0, 3);
  // Nothing after the first Ctrl-Z is read, and carriage returns vanish wherever they stand.
  std::string content;
  for (char c : bytes.substr(0, bytes.find('\x1A')))
    if (c != '\r')
      content += c;
  std::vector<std::string> specifications;
  std::size_t at = 0;
  for (;;) {
    // A piece ends at a line feed (consumed) or after pieceLength characters.
    const std::size_t lineFeed = content.find('\n', at);
    const std::size_t lineEnd = lineFeed == std::string::npos ? content.size() : lineFeed;
    const std::size_t length = std::min(pieceLength, lineEnd - at);
    std::string piece = upperCased(content.substr(at, length));
    at += length;
    bool endOfFile = false;
    if (length < pieceLength) {
      if (at == content.size())
        endOfFile = true;
      else
        ++at; // the line feed
    }
    if (endOfFile && piece.empty())
      break;
    const std::size_t comment = piece.find(';');
    const std::size_t exclusion = piece.find("/X");
    const bool excluded =
        comment != std::string::npos && exclusion != std::string::npos && exclusion > comment;
    if (!excluded) {
      if (comment != std::string::npos)
        piece.erase(comment);
      // The specification is a C string: a zero byte in the line ends it.
      specifications.push_back(piece.c_str());
    }
    if (endOfFile)
      break;
  }
  return specifications;
}

void addListFile(const std::string &content) {
  // Hidden, so that no line's search finds the list itself.
  fake::FakeFile &list =
      fake::addFile("FUZZ.LST", fuzzing::initialStamp.time, fuzzing::initialStamp.date);
  list.content = content;
  list.hidden = true;
}

/// The list read as a run with one worker reads it.
int listOnOneWorker(const FileStamp &stamp, const ModeFlags &flags) {
  Pipeline pipeline;
  startPipeline(pipeline, 1, flags);
  const int status = processListFile("FUZZ.LST", stamp, pipeline);
  stopPipeline(pipeline);
  return status;
}

void checkAgainstModel(const std::string &content) {
  fake::reset();
  addListFile(content);
  FileStamp stamp{0x7BE0, 0x1D56};
  ModeFlags flags;
  flags.value = ModeFlags::Clock;
  require(listOnOneWorker(stamp, flags) == 0, "an open list file returned 1");
  std::string expected;
  for (const std::string &specification : modelSpecifications(content))
    expected += "Could not find: " + specification + "\n";
  require(fake::takeOutput() == expected, "the pieces read differ from the format's", content);
  require(fake::findFile("FUZZ.LST")->content == content, "the list file's content changed");
  // The list is closed again: another exclusive open succeeds at once.
  platform::FileHandle handle;
  require(platform::openDenyAll("FUZZ.LST", platform::AccessMode::Read, handle) == 0,
          "the list file was left open");
}

void checkAgainstFiles(std::uint8_t choice, const std::string &content) {
  fake::reset();
  fuzzing::addStandardFiles();
  addListFile(content);
  const std::map<std::string, FileStamp> before = fuzzing::stampsOfStandardFiles();
  // Columns: mode flags, the current stamp's words (the clock or the master file's stamp).
  static const struct {
    std::uint16_t flags;
    FileStamp stamp;
  } modes[] = {
      {ModeFlags::Clock, {0x7C20, 0x1D56}},
      {ModeFlags::Master, {0x7BE0, 0x1D56}},
      {ModeFlags::Time, {0x6000, 0x1D56}},
      {ModeFlags::Date, {0x7C20, 0x2821}},
      {ModeFlags::Time | ModeFlags::Date, {0x6000, 0x2821}},
  };
  const auto &mode = modes[choice % (sizeof modes / sizeof modes[0])];
  FileStamp stamp = mode.stamp;
  ModeFlags flags;
  flags.value = mode.flags;
  require(listOnOneWorker(stamp, flags) == 0, "an open list file returned 1");
  const std::vector<std::string> lines = fuzzing::linesOf(fake::takeOutput());
  for (const std::string &line : lines)
    require(fuzzing::isReportLine(line) || line.rfind("Could not find: ", 0) == 0 ||
                line.rfind("Could not open: ", 0) == 0,
            "a list line gave a line of no known form", line);
  fuzzing::checkReportAgainstFiles(lines, before, flags);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string content = fuzzing::bytesOf(data, size);
  checkAgainstModel(content);
  checkAgainstFiles(size > 0 ? data[0] : 0, content);
  return 0;
}
