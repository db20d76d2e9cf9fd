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

} // namespace

HostPath splitHostPath(const char *path) {
  HostPath result;
  const char *cursor = path;
  if (isLetter(cursor[0]) && cursor[1] == ':')
    cursor += 2;
  result.absolute = isSeparator(*cursor);
  std::string component;
  for (; *cursor != '\0'; ++cursor) {
    if (!isSeparator(*cursor)) {
      component += *cursor;
      continue;
    }
    if (!component.empty())
      result.components.push_back(component);
    component.clear();
  }
  if (!component.empty())
    result.components.push_back(component);
  result.endsInSeparator = cursor != path && isSeparator(cursor[-1]);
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
