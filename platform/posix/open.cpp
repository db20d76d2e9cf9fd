// Open File with the sharing mode "deny read and write", Read File and Close File. The sharing
// test is a write lease, which the kernel grants only while no other open of the file exists,
// and while it is held another program's open waits for our close (or fails at once when it does
// not block). Where no lease can be had (a file server's share, leases turned off, a file of
// another owner), an exclusive flock and a test for record locks stand in for it: there only
// another program's lock shows that it holds the file.
#include "platform/platform.h"

#include "platform/posix/errors.h"
#include "platform/posix/lease_clock.h"
#include "platform/posix/resolve.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace platform {
namespace {

/// Whether this thread's last failed open was another program's hold of the file.
thread_local bool lastOpenWasHeld = false;

int refuse(int error, bool held) {
  lastOpenWasHeld = held;
  return posix::failWith(error);
}

/// The failures of a system call that another program's hold of the file explains, or that end
/// by themselves: a later attempt may succeed.
bool isPassing(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ETXTBSY || error == EBUSY ||
         error == EINTR || error == EMFILE || error == ENFILE || error == ENOLCK;
}

/// Another program's open breaks a lease by sending SIGIO to its holder, whose default action
/// ends the process. A stamp holds its lease only until its close, microseconds later, so the
/// signal needs no answer; ignored, it cuts no call short either. Set while the program starts,
/// before any thread, unless someone already handles it.
const bool leaseBreaksIgnored = [] {
  struct sigaction current {};
  if (sigaction(SIGIO, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
    return false;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGIO, &ignore, nullptr) == 0;
}();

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

/// Whether a refused lease means that another open of the file exists. This kernel answers a
/// lease on its own file systems and on FUSE ones (for the opens made on this machine); an NFS
/// version 4 or SMB client refuses one whenever the server has granted it no delegation, so
/// there the refusal says nothing about the file. Asked only when a lease is refused.
bool leaseRefusalMeansOpen(int descriptor) {
  struct statfs fileSystem {};
  if (fstatfs(descriptor, &fileSystem) != 0)
    return true;
  return !posix::isSharedFileSystem(fileSystem) || posix::isFuseFileSystem(fileSystem);
}

/// The sharing test where no lease can be had: an exclusive flock, and no other open file
/// description's or process's record lock on any byte. 0, or the errno value of the refusal.
int lockInstead(int descriptor) {
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
    return errno;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  // A file system that cannot tell (no lock manager) is taken at its flock's word.
  if (fcntl(descriptor, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
    return EAGAIN;
  return 0;
}

/// The sharing test of one attempt: 0 when no other open or lock of the file was found, the
/// errno value of the refusal otherwise. A read stays open while its caller reads on (a list
/// file while its lines are stamped), and a lease held that long would make another program's
/// open wait for the kernel's lease-break time: it keeps only the flock once the test is passed.
/// `leaseKept`: the test passed holding a lease, which the kernel may take away meanwhile.
int shareNothing(int descriptor, AccessMode mode, bool &leaseKept) {
  leaseKept = false;
  if (fcntl(descriptor, F_SETLEASE, F_WRLCK) == 0) {
    leaseKept = mode == AccessMode::ReadWrite;
    if (leaseKept)
      return 0;
    const int locked = flock(descriptor, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
    fcntl(descriptor, F_SETLEASE, F_UNLCK);
    return locked;
  }
  const int error = errno;
  if (error == EAGAIN && leaseRefusalMeansOpen(descriptor))
    return EAGAIN;
  return lockInstead(descriptor);
}

/// The last device asked about and its answer, for every thread of the process: its number
/// times two plus the answer, plus two, in one word, so that no thread can read one device's
/// answer for another's; 0 while none was asked about.
std::atomic<std::uint64_t> lastDeviceAnswer{0};
std::mutex askingDevice;

/// Whether a stamp set on this file system may leave the access time to the system. A FUSE
/// daemon (bindfs among them) may answer a request that leaves it alone with success and drop
/// it whole; there the access time the open read goes back with the stamp. Asked once per
/// device for the whole process, not once per worker: a run mostly stamps files of one file
/// system, and on a share each question is a round trip.
bool leavesAccessTime(int descriptor, dev_t device) {
  const auto number = static_cast<std::uint64_t>(device);
  const bool keepable = number < (std::uint64_t{1} << 62);
  const auto answerKept = [number](std::uint64_t kept, bool &leaves) {
    if (kept == 0 || (kept - 2) / 2 != number)
      return false;
    leaves = ((kept - 2) & 1) != 0;
    return true;
  };
  bool leaves = true;
  if (keepable && answerKept(lastDeviceAnswer.load(std::memory_order_acquire), leaves))
    return leaves;
  std::lock_guard<std::mutex> guard(askingDevice);
  if (keepable && answerKept(lastDeviceAnswer.load(std::memory_order_acquire), leaves))
    return leaves;
  struct statfs fileSystem {};
  leaves = fstatfs(descriptor, &fileSystem) != 0 || !posix::isFuseFileSystem(fileSystem);
  if (keepable)
    lastDeviceAnswer.store(number * 2 + (leaves ? 1 : 0) + 2, std::memory_order_release);
  return leaves;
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
  if (!posix::mayDifferInCase(errno, resolved)) {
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
  // Never create, and never wait for a FIFO's other end or for another holder's lease: the open
  // fails at once then. O_NONBLOCK stays set: on a regular file, the only kind kept open, it
  // changes nothing else.
  const int access = mode == AccessMode::Read ? O_RDONLY : O_RDWR;
  const int descriptor = openEntry(path, words, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    // A running program's file refuses writing (ETXTBSY); another's lease refuses the open.
    lastOpenWasHeld = isPassing(errno);
    return 1;
  }
  // The test is made before the status is read, so what the status says of the file (its own
  // stamp, kept for getOpenedDateTime) is what no other program can change any more.
  struct stat status {};
  // Read before the lease is asked for, so that no pause after its grant goes uncounted.
  const std::int64_t sharingTestStart = posix::leaseClockNow();
  bool leaseKept = false;
  int refusal = shareNothing(descriptor, mode, leaseKept);
  const bool held = refusal != 0;
  if (refusal == 0)
    refusal = fstat(descriptor, &status) != 0 ? errno : refusalOf(status.st_mode, mode);
  if (refusal != 0) {
    close(descriptor);
    return refuse(refusal, held && isPassing(refusal));
  }
  handle.value = descriptor;
  // The open's own status read is what a stamp written through the handle sends back as the
  // access time where it must be sent, and what a stamp not kept is taken back to, so that
  // writing the stamp costs no further call.
  handle.accessedSeconds = static_cast<std::int64_t>(status.st_atim.tv_sec);
  handle.accessedNanoseconds = static_cast<std::int64_t>(status.st_atim.tv_nsec);
  handle.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  handle.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  handle.sendsAccessTime = !leavesAccessTime(descriptor, status.st_dev);
  handle.sharingTestSince = leaseKept ? sharingTestStart : 0;
  return 0;
}

bool lastFailureIsHeld() {
  return lastOpenWasHeld;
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
