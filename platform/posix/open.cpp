// Open File with the sharing mode "deny read and write", Read File and Close File. The sharing
// mode is an exclusive flock: it is refused at once, never waited for, while another open of the
// same file holds it, in this process or any other.
#include "platform/platform.h"

#include "platform/posix/errors.h"
#include "platform/posix/resolve.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

/// Why a file of this mode may not serve as a DOS file handle, as an errno value; 0 when it may.
int refusalOf(mode_t fileMode, AccessMode mode) {
  // Only ordinary files: a FIFO, a socket or a device would hang or flood the run.
  if (S_ISDIR(fileMode))
    return EISDIR;
  if (!S_ISREG(fileMode))
    return ENXIO;
  // The DOS read-only attribute refuses writing even to a user whom the system would let write.
  if (mode == AccessMode::ReadWrite && (fileMode & 0222) == 0)
    return EACCES;
  return 0;
}

/// Opens the entry the path names, as the system reads it or, when that reaches nothing,
/// looked up ignoring case. Below zero on failure, with lastErrorText set.
int openEntry(const char *path, PathWords words, int flags) {
  posix::ResolvedPath resolved;
  if (posix::preparePath(path, words, resolved) != 0)
    return -1;
  int descriptor = openat(resolved.at(), resolved.text(), flags);
  if (descriptor >= 0)
    return descriptor;
  if (!posix::mayDifferInCase(errno)) {
    posix::failWith(errno);
    return -1;
  }
  if (posix::lookUpIgnoringCase(resolved) != 0)
    return -1;
  descriptor = openat(resolved.at(), resolved.text(), flags);
  if (descriptor < 0)
    posix::failWith(errno);
  return descriptor;
}

} // namespace

int openDenyAll(const char *path, AccessMode mode, FileHandle &handle, PathWords words) {
  // Never create, and never wait for a FIFO's other end. O_NONBLOCK stays set: on a regular
  // file, the only kind kept open, it changes nothing.
  const int access = mode == AccessMode::Read ? O_RDONLY : O_RDWR;
  const int descriptor = openEntry(path, words, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0)
    return 1;
  // The lock is taken before the status is read, so what the status says of the file (its own
  // stamp, kept for getOpenedDateTime) is what no other holder of the lock can change any more.
  struct stat status {};
  int refusal = flock(descriptor, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
  if (refusal == 0)
    refusal = fstat(descriptor, &status) != 0 ? errno : refusalOf(status.st_mode, mode);
  if (refusal != 0) {
    close(descriptor);
    return posix::failWith(refusal);
  }
  handle.value = descriptor;
  // The open's own status read is the one a stamp written through the handle sends back as the
  // access time, so that writing the stamp costs no further call.
  handle.accessedSeconds = status.st_atim.tv_sec;
  handle.accessedNanoseconds = status.st_atim.tv_nsec;
  handle.modifiedSeconds = static_cast<std::int64_t>(status.st_mtime);
  return 0;
}

int readFile(FileHandle handle, char *buffer, std::size_t size, std::size_t &count) {
  count = 0;
  ssize_t got = 0;
  do
    got = read(handle.value, buffer, size);
  while (got < 0 && errno == EINTR);
  if (got < 0)
    return posix::failWith(errno);
  count = static_cast<std::size_t>(got);
  return 0;
}

int closeFile(FileHandle handle) {
  if (close(handle.value) != 0)
    return posix::failWith(errno);
  return 0;
}

} // namespace platform
