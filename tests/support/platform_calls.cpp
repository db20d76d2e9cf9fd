// Calls of the platform's own services that the platform tests of every system make alike.
#include "tests/support/platform_calls.h"

#include "platform/platform.h"

#include <cstddef>

namespace testing_support {

std::vector<std::string> findAll(const std::string &specification) {
  std::vector<std::string> names;
  platform::FindRecord record;
  if (platform::findFirst(specification.c_str(), record) != 0)
    return names;
  do
    names.push_back(record.name);
  while (platform::findNext(record) == 0);
  return names;
}

std::string contentThrough(const std::string &path) {
  platform::FileHandle handle;
  if (platform::openDenyAll(path.c_str(), platform::AccessMode::Read, handle) != 0)
    return "(no open)";
  std::string content;
  char piece[3]; // small, so that reading in several pieces is exercised too
  std::size_t count = 0;
  while (platform::readFile(handle, piece, sizeof piece, count) == 0 && count > 0)
    content.append(piece, count);
  platform::closeFile(handle);
  return content;
}

std::string lastError() {
  return platform::lastErrorText();
}

} // namespace testing_support
