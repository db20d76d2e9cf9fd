// The text of the last failure of any service.
#include "platform/posix/errors.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {
namespace {

// Each thread has its own last failure: a worker's failure never becomes another's reason.
thread_local std::string lastErrorOfThread;
/// The errno value whose text lastErrorOfThread holds, 0 while it holds none.
thread_local int lastNumberOfThread = 0;

std::string &lastError() {
  return lastErrorOfThread;
}

int &lastNumber() {
  return lastNumberOfThread;
}

// strerror_r comes in two forms: the XSI one fills the buffer, the GNU one may return a text of
// its own instead. strerror itself may share one buffer among threads.
[[maybe_unused]] const char *textOf(int result, const char *buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char *textOf(const char *result, const char *) {
  return result;
}

} // namespace

namespace posix {

int failWith(int error) {
  // Left in errno too, so that a caller deciding on the reason reads the one kept here.
  errno = error;
  // Every search ends in "No such file or directory", so the text of a repeated reason is kept.
  if (error != lastNumber() || error == 0) {
    char buffer[256] = "";
    lastError() = textOf(strerror_r(error, buffer, sizeof buffer), buffer);
    lastNumber() = error;
  }
  return 1;
}

int failWithText(int error, const char *text) {
  errno = error;
  lastError() = text;
  // No errno value's text is kept now, so the next failure of any kind writes its own.
  lastNumber() = 0;
  return 1;
}

} // namespace posix

const char *lastErrorText() {
  return lastError().c_str();
}

} // namespace platform
