// Open File with the sharing mode "deny read and write", Read File and Close File. The sharing
// test is a write lease, which the kernel grants only while no other open of the file exists,
// and while it is held another program's open waits for our close (or fails at once when it does
// not block). Setting a time needs the file's ownership, not write access, and a lease may be
// taken on a descriptor open for reading alone: every file is opened for reading, so that a
// stamp is no write (no watcher sees a close after writing, and no file system's close flushes).
// Whether the user may write the file, which the DOS read-only attribute stands for here, is
// answered from the status the open reads, against the process's ids, groups and capabilities.
//
// The kernel weighs every open of the file before any other reason to refuse a lease, so a file
// another program has open or runs is held even with leases turned off
// (/proc/sys/fs/leases-enable 0), though no lease is granted then. A lease on a file of another
// owner needs CAP_LEASE; without it, and with CAP_SETUID (root in a container), it is taken with
// the thread's file-system user id set to the owner's for those calls alone. Where no lease can
// be had (a file server's share, leases turned off, a file of another owner with neither
// capability), an exclusive flock and a test for record locks stand in for it: there only
// another program's lock shows that it holds the file. A share that makes flock of byte-range
// locks (NFS) takes an exclusive one only on a descriptor open for writing: a file read there
// (a list or master file) keeps a shared one, and a file stamped there is opened again for
// writing, through the thread's /proc/self/task/TID/fd, for its exclusive one. A share without a
// lock manager (ENOLCK) gives no lock: the test for record locks answers alone.
//
// A file the user may not write is refused at once, and so is one found held that the user may
// not stamp (only the owner, or a process with CAP_FOWNER, may set a time; an unheld one is
// refused by the stamp itself): no wait for the other program changes either.
#include "platform/platform.h"

#include "platform/posix/errors.h"
#include "platform/posix/file_system_kind.h"
#include "platform/posix/lease_clock.h"
#include "platform/posix/resolve.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <linux/capability.h>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

/// Whether this thread's last failed open was another program's hold of the file.
thread_local bool lastOpenWasHeld = false;

int refuse(int error, bool held) {
  lastOpenWasHeld = held;
  return posix::failWith(error);
}

/// The failures of a system call that another program's hold of the file explains, or that end
/// by themselves: a later attempt may succeed. ENOLCK is none of them: a file system without a
/// lock manager answers it to every lock, at every attempt.
bool isPassing(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ETXTBSY || error == EBUSY ||
         error == EINTR || error == EMFILE || error == ENFILE;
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

/// Who the process is to the file system: its ids, its groups, and the capabilities that decide
/// what it may do to files of others. Read once, at the first file: they do not change during a
/// run, and a file's status is then weighed against them without a call.
struct Credentials {
  uid_t user = 0;
  gid_t group = 0;
  std::vector<gid_t> groups;   ///< the supplementary groups, sorted
  bool writesAnyFile = false;  ///< CAP_DAC_OVERRIDE: write permission bits do not bind
  bool stampsAnyFile = false;  ///< CAP_FOWNER: may set the times of a file of another owner
  bool leasesAnyFile = false;  ///< CAP_LEASE: may take a lease on a file of another owner
  bool becomesAnyUser = false; ///< CAP_SETUID: may take another file-system user id
};

bool hasCapability(const __user_cap_data_struct (&data)[2], int capability) {
  return (data[capability / 32].effective & (1U << (capability % 32))) != 0;
}

Credentials readCredentials() {
  Credentials read;
  read.user = geteuid();
  read.group = getegid();
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    read.groups.resize(static_cast<std::size_t>(count));
    const int got = getgroups(count, read.groups.data());
    read.groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::sort(read.groups.begin(), read.groups.end());
  }
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) == 0) {
    read.writesAnyFile = hasCapability(data, CAP_DAC_OVERRIDE);
    read.stampsAnyFile = hasCapability(data, CAP_FOWNER);
    read.leasesAnyFile = hasCapability(data, CAP_LEASE);
    read.becomesAnyUser = hasCapability(data, CAP_SETUID);
  }
  return read;
}

/// The credentials, once read; `credentialsRead` says when, for every thread.
Credentials credentialsOnceRead;
std::atomic<bool> credentialsRead{false};
std::mutex readingCredentials;

/// A child of fork may take other ids before its first file (a test acting as another user
/// does): it reads its own.
const bool childrenReadTheirOwn =
    pthread_atfork(nullptr, nullptr, [] { credentialsRead.store(false); }) == 0;

const Credentials &credentials() {
  if (!credentialsRead.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(readingCredentials);
    if (!credentialsRead.load(std::memory_order_relaxed)) {
      credentialsOnceRead = readCredentials();
      credentialsRead.store(true, std::memory_order_release);
    }
  }
  return credentialsOnceRead;
}

/// Whether the process may write a file of this status, by the system's rule for permission
/// bits: the owner's bits for its owner, the group's for a member, the others' for the rest.
bool mayWrite(const struct stat &status) {
  const Credentials &own = credentials();
  if (own.writesAnyFile)
    return true;
  if (status.st_uid == own.user)
    return (status.st_mode & S_IWUSR) != 0;
  if (status.st_gid == own.group ||
      std::binary_search(own.groups.begin(), own.groups.end(), status.st_gid))
    return (status.st_mode & S_IWGRP) != 0;
  return (status.st_mode & S_IWOTH) != 0;
}

/// Why a file of this status may not serve as a DOS file handle, as an errno value; 0 when it
/// may.
int refusalOf(const struct stat &status, AccessMode mode) {
  // Only ordinary files: a FIFO, a socket or a device would hang or flood the run.
  if (S_ISDIR(status.st_mode))
    return EISDIR;
  if (!S_ISREG(status.st_mode))
    return ENXIO;
  if (mode == AccessMode::Read)
    return 0;
  // The DOS read-only attribute refuses writing even to a user whom the system would let write.
  if ((status.st_mode & 0222) == 0 || !mayWrite(status))
    return EACCES;
  return 0;
}

/// Whether the process may set the times of a file of this status: only its owner may, or a
/// process that may act as any owner. The open leaves that to the stamp, whose refusal is the
/// system's own; only a file found held is refused for it at once.
bool mayStamp(const struct stat &status) {
  return status.st_uid == credentials().user || credentials().stampsAnyFile;
}

/// Why a file whose sharing test found it held can never be stamped or read, whoever lets it go:
/// refused at once then, not after every attempt. Asked only when the test found it held.
int lastingRefusal(int descriptor, AccessMode mode) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0)
    return 0;
  const int refusal = refusalOf(status, mode);
  if (refusal != 0 || mode == AccessMode::Read)
    return refusal;
  if (!mayStamp(status))
    return EPERM;
  // Opened for reading, a file of a read-only mount opens; its stamp would be refused.
  struct statfs fileSystem {};
  if (fstatfs(descriptor, &fileSystem) == 0 && (fileSystem.f_flags & ST_RDONLY) != 0)
    return EROFS;
  return 0;
}

/// Whether a refused lease means that another open of the file exists, as the file system's
/// kind tells (posix::answersLeasesItself). Asked only when a lease is refused.
bool leaseRefusalMeansOpen(int descriptor) {
  struct statfs fileSystem {};
  if (fstatfs(descriptor, &fileSystem) != 0)
    return true;
  return posix::answersLeasesItself(fileSystem);
}

/// The lease's part of the sharing test. true when the lease was granted, with `refusal` 0 or,
/// for a read, the errno value of the flock it keeps in the lease's place: a read stays open
/// while its caller reads on (a list file while its lines are stamped), and a lease held that
/// long would make another program's open wait for the kernel's lease-break time. false when
/// the lease was refused, with its errno value in `refusal`.
bool testByLease(int descriptor, AccessMode mode, int &refusal) {
  if (fcntl(descriptor, F_SETLEASE, F_WRLCK) != 0) {
    refusal = errno;
    return false;
  }
  refusal = 0;
  if (mode == AccessMode::Read) {
    refusal = flock(descriptor, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
    fcntl(descriptor, F_SETLEASE, F_UNLCK);
  }
  return true;
}

/// testByLease with this thread's file-system user id set to the file's owner, which the kernel
/// weighs a lease against, and set back. The id is each thread's own at the kernel's level, and
/// the raw call changes this thread's alone. Meanwhile the thread makes no call but the lease's
/// and the flock's on a descriptor already open, which name no path: no permission is weighed as
/// the owner's. Taking the owner's id drops the capabilities that bypass file permissions, and
/// taking the process's own back restores them; setting back the id the thread had is always
/// allowed.
bool testByLeaseAsOwner(int descriptor, AccessMode mode, uid_t owner, int &refusal) {
  const long previous = syscall(SYS_setfsuid, owner);
  const bool leased = testByLease(descriptor, mode, refusal);
  syscall(SYS_setfsuid, previous);
  return leased;
}

/// Said once per run, when a process that may stamp files of others can take no lease on them:
/// there only another program's lock holds such a file.
std::atomic<bool> leaselessSaid{false};

void sayLeaseless() {
  if (leaselessSaid.exchange(true))
    return;
  static const char text[] =
      "mervik: without CAP_LEASE or CAP_SETUID no lease can be taken on files of other owners: "
      "such a file is held only while another program locks it\n";
  // Standard error as the system has it: a worker must not use the stream of the main thread.
  ssize_t written = 0;
  do
    written = write(STDERR_FILENO, text, sizeof text - 1);
  while (written < 0 && errno == EINTR);
}

/// The same file opened again for writing, through the calling thread's own link to the
/// descriptor: the very file, whatever became of its name since. The thread's, not the
/// process's (/proc/self/fd): a worker has a table of descriptors of its own, in which the same
/// number names another file than in the main thread's. Below zero on failure, errno set.
int reopenForWriting(int descriptor) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/task/%ld/fd/%d", syscall(SYS_gettid), descriptor);
  return open(link, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

/// The sharing test where no lease can be had: a flock, and no other open file description's or
/// process's record lock on any byte. 0, or the errno value of the refusal. A file stamped may
/// come back opened for writing, in place of `descriptor`.
int lockInstead(int &descriptor, AccessMode mode) {
  int locked = flock(descriptor, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
  // A share that makes flock of byte-range locks takes an exclusive one only on a descriptor
  // open for writing (NFS answers EBADF). A read there takes the shared one it allows, which
  // every writer's lock still refuses; a file stamped there is opened for writing to keep its
  // exclusive lock, which also refuses it while it runs as a program.
  if (locked == EBADF && mode == AccessMode::Read) {
    locked = flock(descriptor, LOCK_SH | LOCK_NB) != 0 ? errno : 0;
  } else if (locked == EBADF) {
    const int writable = reopenForWriting(descriptor);
    if (writable < 0)
      return errno;
    close(descriptor);
    descriptor = writable;
    locked = flock(descriptor, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
  }
  // A file system without a lock manager (ENOLCK) has no lock to give: the probe's answer stands.
  if (locked != 0 && locked != ENOLCK)
    return locked;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  // A file system that cannot tell (no lock manager) is taken at its flock's word.
  if (fcntl(descriptor, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
    return EAGAIN;
  return 0;
}

/// The sharing test of one attempt: 0 when no other open or lock of the file was found, the
/// errno value of the refusal otherwise. A file stamped may come back opened again, in place of
/// `descriptor`. `leaseKept`: the test passed holding a lease, which the kernel may take away
/// meanwhile (a stamp's, kept until the close; a read keeps a flock in its place).
int shareNothing(int &descriptor, AccessMode mode, bool &leaseKept) {
  leaseKept = false;
  int refusal = 0;
  if (testByLease(descriptor, mode, refusal)) {
    leaseKept = refusal == 0 && mode == AccessMode::ReadWrite;
    return refusal;
  }
  const Credentials &own = credentials();
  if (refusal == EACCES && !own.leasesAnyFile) {
    // A file of another owner. One this user may not write is refused at once; for one it may
    // stamp, the lease is taken as its owner where the process may take the owner's id.
    struct stat status {};
    if (fstat(descriptor, &status) != 0)
      return errno;
    const int lasting = refusalOf(status, mode);
    if (lasting != 0)
      return lasting;
    if (status.st_uid != own.user) {
      if (own.becomesAnyUser) {
        if (testByLeaseAsOwner(descriptor, mode, status.st_uid, refusal)) {
          leaseKept = refusal == 0 && mode == AccessMode::ReadWrite;
          return refusal;
        }
      } else if (own.stampsAnyFile) {
        sayLeaseless();
      }
    }
  }
  if (refusal == EAGAIN && leaseRefusalMeansOpen(descriptor))
    return EAGAIN;
  return lockInstead(descriptor, mode);
}

/// The last device asked about and its answer, for every thread of the process: its number
/// times two plus the answer, plus two, in one word, so that no thread can read one device's
/// answer for another's; 0 while none was asked about.
std::atomic<std::uint64_t> lastDeviceAnswer{0};
std::mutex askingDevice;

/// Whether a stamp set on this file system may leave the access time to the system
/// (posix::keepsAStampThatLeavesAccessTime); where not, the access time the open read goes back
/// with the stamp. Asked once per device for the whole process, not once per worker: a run
/// mostly stamps files of one file system, and on a share each question is a round trip.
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
  leaves =
      fstatfs(descriptor, &fileSystem) != 0 || posix::keepsAStampThatLeavesAccessTime(fileSystem);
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
  // changes nothing else. Opened for reading alone, whatever the mode (above).
  int descriptor = openEntry(path, words, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    // Another's lease refuses the open.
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
  bool held = refusal != 0 && isPassing(refusal);
  if (held) {
    const int lasting = lastingRefusal(descriptor, mode);
    if (lasting != 0) {
      refusal = lasting;
      held = false;
    }
  }
  if (refusal == 0)
    refusal = fstat(descriptor, &status) != 0 ? errno : refusalOf(status, mode);
  if (refusal != 0) {
    close(descriptor);
    return refuse(refusal, held);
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
