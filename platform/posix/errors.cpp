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

/// The errno value whose text lastError holds, 0 while it holds none.
int &lastNumber() {
  static int number = 0;
  return number;
}

} // namespace

namespace posix {

int failWith(int error) {
  // Every search ends in "No such file or directory", so the text of a repeated reason is kept.
  if (error != lastNumber() || error == 0) {
    lastError() = std::strerror(error);
    lastNumber() = error;
  }
  return 1;
}

} // namespace posix

const char *lastErrorText() {
  return lastError().c_str();
}

} // namespace platform
