// The text of the last failure of any service.
#include "platform/posix/errors.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// Each thread has its own last failure: a worker's failure never becomes another's reason. The
// text is kept in room of the thread's own, so that a failure never needs memory to be told.
thread_local char lastErrorOfThread[256] = "";
/// The errno value whose text lastErrorOfThread holds, 0 while it holds none.
thread_local int lastNumberOfThread = 0;
/// Whether the last failure was ENOMEM, which a text of the program's own may stand for too.
thread_local bool lastWantOfMemory = false;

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
  lastWantOfMemory = error == ENOMEM;
  // Every search ends in "No such file or directory", so the text of a repeated reason is kept.
  if (error != lastNumber() || error == 0) {
    char buffer[sizeof lastErrorOfThread] = "";
    std::snprintf(lastErrorOfThread, sizeof lastErrorOfThread, "%s",
                  textOf(strerror_r(error, buffer, sizeof buffer), buffer));
    lastNumber() = error;
  }
  return 1;
}

int failWithText(int error, const char *text) {
  errno = error;
  lastWantOfMemory = error == ENOMEM;
  std::snprintf(lastErrorOfThread, sizeof lastErrorOfThread, "%s", text);
  // No errno value's text is kept now, so the next failure of any kind writes its own.
  lastNumber() = 0;
  return 1;
}

} // namespace posix

const char *lastErrorText() {
  return lastErrorOfThread;
}

bool lastFailureForWantOfMemory() {
  return lastWantOfMemory;
}

} // namespace platform
