// Shared checks of the fuzz targets.
#include "tests/fuzz/fuzz_support.h"

#include "tests/fake/fake_platform.h"

#include <cstdio>
#include <cstdlib>

namespace fuzzing {
namespace {

// Each row of the table below feeds both setup and checking. addStandardFiles creates a fake file
// per row, stampsOfStandardFiles looks the same paths up again for a snapshot, and
// checkReportAgainstFiles compares that snapshot with the files after the run. Folders are not
// rows, so they never enter the snapshot.
struct StandardFile {
  const char *path;
  const char *content;
};

// Columns: path as stored, content. Contents matter only for the two list files.
const StandardFile standardFiles[] = {
    {"A.TXT", "a"},
    {"B.TXT", "b"},
    {"readme", "r"},
    {"SUB/C.TXT", "c"},
    {"SUB/d.dat", "d"},
    {"SUB/DEEP/E.TXT", "e"},
    {"MASTER", "m"},
    {"RO.TXT", "read-only"},
    {"LOCKED.TXT", "held by another program"},
    {"REFUSE.TXT", "the system refuses its stamp"},
    {"HIDDEN.TXT", "hidden"},
    {".DOT", "dot-file"},
    {"LIST.LST", "a.txt\nsub/*.txt ; the subfolder\nro.txt\nb.txt ; old /x\n@nested\n"},
    {"SUB/LIST2.LST", "*.*\r\nsub\\deep\\e.txt\r\n\x1A"
                      "after the end"},
};

} // namespace

void require(bool held, const char *reason, const std::string &detail) {
  if (held)
    return;
  std::fprintf(stderr, "fuzz check failed: %s\n", reason);
  // The detail is printed as a C string, so one that holds a zero byte shows only up to it.
  if (!detail.empty())
    std::fprintf(stderr, "detail: [%s]\n", detail.c_str());
  std::abort();
}

std::string stampText(const FileStamp &stamp) {
  std::string text;
  formatStamp(stamp, text);
  return text;
}

std::string bytesOf(const std::uint8_t *data, std::size_t size) {
  return std::string(reinterpret_cast<const char *>(data), size);
}

std::vector<std::string> splitAt(const std::string &text, char separator) {
  // Starting with one empty piece keeps back() valid from the first character: "a,,b" split at a
  // comma gives "a", "" and "b".
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == separator)
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

std::vector<std::string> linesOf(const std::string &output) {
  std::vector<std::string> lines;
  if (output.empty())
    return lines;
  require(output.back() == '\n', "output does not end in a line feed", output);
  // The final line feed goes first, or splitAt would add an empty last line: "x\ny\n" gives "x"
  // and "y", and "\n" alone gives one empty line.
  lines = splitAt(output.substr(0, output.size() - 1), '\n');
  return lines;
}

void addStandardFiles() {
  for (const StandardFile &standard : standardFiles) {
    fake::FakeFile &file = fake::addFile(standard.path, initialStamp.time, initialStamp.date);
    file.content = standard.content;
  }
  fake::findFile("RO.TXT")->readOnly = true;
  fake::findFile("LOCKED.TXT")->lockedAttempts = 1000;
  fake::findFile("REFUSE.TXT")->refusesStamp = true;
  fake::findFile("HIDDEN.TXT")->hidden = true;
  // These words replace the initial stamp, so a snapshot has to be taken after this function has
  // run.
  fake::findFile("MASTER")->time = 0x7BE0; // 15:31:00
  fake::findFile("MASTER")->date = 0x1D56; // 10/22/1994
  fake::addDirectory("DIR");
  fake::addDirectory("SUB/FOLDER");
}

std::map<std::string, FileStamp> stampsOfStandardFiles() {
  std::map<std::string, FileStamp> stamps;
  for (const StandardFile &standard : standardFiles) {
    const fake::FakeFile *file = fake::findFile(standard.path);
    require(file != nullptr, "a standard file went missing", standard.path);
    stamps[standard.path] = FileStamp{file->time, file->date};
  }
  return stamps;
}

bool isReportLine(const std::string &line) {
  // The length test comes first because it makes every index used here and in the loop valid: 19
  // stamp characters, then two spaces.
  if (line.size() < 21 || line[19] != ' ' || line[20] != ' ')
    return false;
  for (std::size_t i = 0; i < 19; ++i) {
    // A '0' in the pattern accepts any digit and other characters must match exactly. Only the
    // shape counts, so 99/99/9999 99:99:99 passes.
    const char expected = "00/00/0000 00:00:00"[i];
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (expected == '0' ? !digit : line[i] != expected)
      return false;
  }
  return true;
}

void checkReportAgainstFiles(const std::vector<std::string> &lines,
                             const std::map<std::string, FileStamp> &before,
                             const ModeFlags &modeFlags) {
  // Keyed by the file, not the printed path, so a file reported more than once keeps only its last
  // stamp.
  std::map<const fake::FakeFile *, std::string> lastReported;
  for (const std::string &line : lines) {
    // A file named only in some other message gets no entry here, so the loop below requires its
    // stamp to be unchanged.
    if (!isReportLine(line))
      continue;
    const std::string path = line.substr(21);
    const fake::FakeFile *file = fake::findFile(path);
    require(file != nullptr, "a report line names no file", line);
    require(!file->directory && !file->hidden, "a folder or hidden file was reported", line);
    require(!file->readOnly && !file->refusesStamp, "a refused stamp was reported", line);
    lastReported[file] = line.substr(0, 19);
  }
  for (const auto &entry : before) {
    const fake::FakeFile *file = fake::findFile(entry.first);
    const FileStamp now{file->time, file->date};
    const auto reported = lastReported.find(file);
    if (reported == lastReported.end()) {
      require(now.time == entry.second.time && now.date == entry.second.date,
              "a file's stamp changed without a report line", entry.first);
      continue;
    }
    require(stampText(now) == reported->second,
            "the file does not carry the stamp its last report line shows",
            entry.first + " carries " + stampText(now) + ", reported " + reported->second);
    // With both switches, or neither, both words may change and neither check below applies.
    const bool givesTime = modeFlags.has(ModeFlags::Time);
    const bool givesDate = modeFlags.has(ModeFlags::Date);
    // For example, a file starting with date 0x1A42 must still hold it after /t: alone, even when
    // the run's current stamp carries 0x1D56.
    if (givesTime && !givesDate)
      require(now.date == entry.second.date, "/t: alone changed a file's date", entry.first);
    if (givesDate && !givesTime)
      require(now.time == entry.second.time, "/d: alone changed a file's time", entry.first);
  }
}

} // namespace fuzzing
