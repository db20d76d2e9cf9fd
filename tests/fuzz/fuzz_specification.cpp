// One specification of any length and content, stamped among the fake platform's standard files.
// The first byte chooses the stamp switches, the rest (up to a zero byte or a line feed) is the
// specification.
//
// What must hold: either exactly one "Could not find: " line showing the specification as given,
// upper-cased, or one line per match, each naming the file by the specification's own drive and
// directory, upper-cased, followed by the matched name; and the report agrees with the stamps the
// files carry afterwards.
#include "tests/fuzz/fuzz_support.h"

#include "stamp/pipeline.h"
#include "stamp/specification.h"
#include "tests/fake/fake_platform.h"

#include <string>
#include <vector>

namespace {

using fuzzing::require;

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string upperCased(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

/// Drive and directory as the report must show them: after the leading spaces, a letter and a
/// colon, then everything up to and including the last "\" or "/".
std::string expectedPrefix(const std::string &specification) {
  const std::size_t start = specification.find_first_not_of(' ');
  if (start == std::string::npos)
    return std::string();
  std::string text = specification.substr(start);
  std::string drive;
  if (text.size() >= 2 && isLetter(text[0]) && text[1] == ':') {
    drive = text.substr(0, 2);
    text.erase(0, 2);
  }
  const std::size_t last = text.find_last_of("\\/");
  return drive + (last == std::string::npos ? std::string() : text.substr(0, last + 1));
}

std::string pathOfLine(const std::string &line) {
  if (fuzzing::isReportLine(line))
    return line.substr(21);
  const std::string message = "Could not open: ";
  require(line.rfind(message, 0) == 0, "a match gave a line of no known form", line);
  return line.substr(message.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  fake::reset();
  fuzzing::addStandardFiles();
  const std::map<std::string, FileStamp> before = fuzzing::stampsOfStandardFiles();
  const std::string rest = fuzzing::bytesOf(data + 1, size - 1);
  const std::string specification = rest.substr(0, rest.find_first_of(std::string("\n\0", 2)));

  // Columns: mode flags, the current stamp's words.
  static const struct {
    std::uint16_t flags;
    FileStamp stamp;
  } modes[] = {
      {ModeFlags::Clock, {0x7C20, 0x1D56}},
      {ModeFlags::Time, {0x6000, 0x1D56}},
      {ModeFlags::Date, {0x7C20, 0x2821}},
      {ModeFlags::Time | ModeFlags::Date, {0x6000, 0x2821}},
  };
  const auto &mode = modes[data[0] % (sizeof modes / sizeof modes[0])];
  FileStamp stamp = mode.stamp;
  ModeFlags flags;
  flags.value = mode.flags;
  platform::FindRecord search;
  Pipeline pipeline;
  startPipeline(pipeline, 1, flags);
  stampSpecification(specification.c_str(), stamp, search, pipeline);
  stopPipeline(pipeline);

  const std::vector<std::string> lines = fuzzing::linesOf(fake::takeOutput());
  require(!lines.empty(), "a specification printed nothing", specification);
  if (lines[0].rfind("Could not find: ", 0) == 0 && !fuzzing::isReportLine(lines[0])) {
    require(lines.size() == 1 && lines[0] == "Could not find: " + upperCased(specification),
            "a failed search did not print exactly its specification", specification);
    return 0;
  }
  const std::string prefix = upperCased(expectedPrefix(specification));
  for (const std::string &line : lines) {
    const std::string path = pathOfLine(line);
    require(path.compare(0, prefix.size(), prefix) == 0 && path.size() > prefix.size() &&
                path.find_first_of("\\/", prefix.size()) == std::string::npos,
            "a match's path is not the specification's directory and a name",
            specification + " -> " + path);
  }
  fuzzing::checkReportAgainstFiles(lines, before, flags);
  return 0;
}
