// The text of the last failure of any service.
#include "platform/posix/errors.h"

#include "platform/platform.h"

#include <cstring>
#include <string>

namespace platform {
namespace {

std::string &lastError() {
  static std::string text;
  return text;
}

} // namespace

namespace posix {

int failWith(int error) {
  lastError() = std::strerror(error);
  return 1;
}

} // namespace posix

const char *lastErrorText() {
  return lastError().c_str();
}

} // namespace platform
