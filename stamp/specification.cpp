// One specification: split, search, per-file halves, write, report.
#include "stamp/specification.h"

#include <ostream>
#include <string>

namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// The parts of a specification that a matched file's path is rebuilt from. They are kept whole:
/// a directory cut to fit a buffer would name a different directory.
struct SpecificationParts {
  std::string drive;     ///< letter and colon, or empty
  std::string directory; ///< up to and including the last "\" or "/", or empty
};

SpecificationParts splitSpecification(const char *specification) {
  const char *cursor = specification;
  while (*cursor == ' ')
    ++cursor;
  SpecificationParts parts;
  if (isLetter(cursor[0]) && cursor[1] == ':') {
    parts.drive.assign(cursor, 2);
    cursor += 2;
  }
  const char *lastSeparator = nullptr;
  for (const char *scan = cursor; *scan != '\0'; ++scan)
    if (isSeparator(*scan))
      lastSeparator = scan;
  if (lastSeparator != nullptr)
    parts.directory.assign(cursor, static_cast<std::size_t>(lastSeparator - cursor + 1));
  return parts;
}

/// The directory part already ends in its separator, and an empty one adds none, so "C:A.TXT"
/// stays relative and a bare name never moves to the root.
std::string matchedPath(const SpecificationParts &parts, const std::string &name) {
  std::string path;
  path.reserve(parts.drive.size() + parts.directory.size() + name.size());
  path += parts.drive;
  path += parts.directory;
  path += name;
  return path;
}

void stampFile(const std::string &path, FileStamp &currentStamp, const ModeFlags &modeFlags) {
  std::ostream &output = platform::standardOutput();
  const bool givesTime = modeFlags.has(ModeFlags::Time);
  const bool givesDate = modeFlags.has(ModeFlags::Date);
  if (givesTime || givesDate) {
    FileStamp own;
    if (readStamp(path.c_str(), own) != 0) {
      output << "Could not open: " << path << '\n';
      return;
    }
    if (givesTime && !givesDate)
      takeDate(currentStamp, own);
    if (givesDate && !givesTime)
      takeTime(currentStamp, own);
  }
  if (writeStamp(path.c_str(), currentStamp) != 0) {
    output << "Could not open: " << path << '\n';
    return;
  }
  printStamp(output, currentStamp) << "  " << path << '\n';
}

} // namespace

void stampSpecification(const char *specification, FileStamp &currentStamp,
                        const ModeFlags &modeFlags, platform::FindRecord &search) {
  const SpecificationParts parts = splitSpecification(specification);
  if (platform::findFirst(specification, search) != 0) {
    platform::standardOutput() << "Could not find: " << specification << '\n';
    return;
  }
  do {
    stampFile(matchedPath(parts, search.name), currentStamp, modeFlags);
  } while (platform::findNext(search) == 0);
}
