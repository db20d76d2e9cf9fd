// Taking a DOS-style path apart into the host's components.
#include "platform/host_path.h"

#include <cstring>

namespace platform {
namespace {

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isSeparator(char c) {
  return c == '\\' || c == '/';
}
bool isHostSeparator(char c) {
  return c == '/';
}

/// Splits the text from `cursor` on at the characters `separates` tells; lastStart counts from
/// `path`, the start of the whole text.
void splitFrom(const char *path, const char *cursor, HostPath &result, bool (*separates)(char)) {
  // Counts the components found in this call; result may still hold more from an earlier one.
  std::size_t count = 0;
  // Tested after any drive, so "C:\a" is absolute and "C:a" is not.
  result.absolute = separates(*cursor);
  while (*cursor != '\0') {
    if (separates(*cursor)) {
      ++cursor;
      continue;
    }
    const char *start = cursor;
    // Overwritten by each component, so the last one wins: "C:\a\bc\" ends with 5, the offset of
    // "bc".
    result.lastStart = static_cast<std::size_t>(start - path);
    while (*cursor != '\0' && !separates(*cursor))
      ++cursor;
    const std::size_t length = static_cast<std::size_t>(cursor - start);
    // Assigning to an existing string lets a reused result keep its storage.
    if (count < result.components.size())
      result.components[count].assign(start, length);
    else
      result.components.emplace_back(start, length);
    ++count;
  }
  // Drops components left over from a longer path split earlier.
  result.components.resize(count);
  // With no component, the offset is that of the terminator: 3 for "C:\".
  if (count == 0)
    result.lastStart = static_cast<std::size_t>(cursor - path);
  // The first test keeps an empty text from reading before its start.
  result.endsInSeparator = cursor != path && separates(cursor[-1]);
}

} // namespace

const char *afterDrive(const char *path) {
  // The second character is read only after a letter, so an empty path is never read past its
  // terminator.
  return isLetter(path[0]) && path[1] == ':' ? path + 2 : path;
}

HostPath splitHostPath(const char *path) {
  HostPath result;
  splitHostPath(path, result);
  return result;
}

void splitHostPath(const char *path, HostPath &result) {
  splitFrom(path, afterDrive(path), result, isSeparator);
}

// A drive is not skipped here: "C:\x" gives "C:" and "x".
HostPath splitHostText(const char *path) {
  HostPath result;
  splitFrom(path, path, result, isSeparator);
  return result;
}

// A backslash stays part of the name, so "a\b" is one component.
HostPath splitStoredText(const char *path) {
  HostPath result;
  splitFrom(path, path, result, isHostSeparator);
  return result;
}

std::string trimSpaces(const char *text) {
  std::size_t begin = 0;
  std::size_t end = std::strlen(text);
  while (begin < end && text[begin] == ' ')
    ++begin;
  while (end > begin && text[end - 1] == ' ')
    --end;
  return std::string(text + begin, end - begin);
}

} // namespace platform
