// Open with deny-all sharing, Read File and Close File on a real file system: only ordinary
// files open, nothing ever waits, and a second open of a held file fails at once, whoever holds it.
#include "platform/platform.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace posix_testing;
using platform::AccessMode;
using testing_support::makeFolder;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

int openFile(const char *path, AccessMode mode, platform::FileHandle &handle) {
  return platform::openDenyAll(path, mode, handle);
}

/// Long enough for any loaded machine, short enough that a test gone wrong ends on its own.
constexpr int waitLimitMilliseconds = 10000;

/// Reads one byte, waiting at most the limit: 1 when a byte came, 0 at the end of the pipe
/// (every copy of its write end is closed), -1 when nothing came in time or the read failed.
int readByteWithin(int descriptor, char &byte) {
  pollfd waiting{descriptor, POLLIN, 0};
  int ready = 0;
  do
    ready = poll(&waiting, 1, waitLimitMilliseconds);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0)
    return -1;
  const ssize_t got = read(descriptor, &byte, 1);
  return got == 1 ? 1 : got == 0 ? 0 : -1;
}

void closeDescriptor(int &descriptor) {
  if (descriptor >= 0)
    close(descriptor);
  descriptor = -1;
}

/// A child process that holds an exclusive lock on a file until it is released: until the write
/// end of its release pipe closes. Whatever the test does meanwhile, the child never outlives
/// it: each of its waits is bounded, it holds no copy of that write end, and the destructor
/// kills and reaps it when release was never reached (a failed assertion returns early).
class LockHolder {
public:
  explicit LockHolder(const char *path) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0)
      return;
    if (pipe(release) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    child = fork();
    if (child == 0) {
      // Only the ends it uses: the parent's end of the release pipe kept here would keep the
      // pipe open after the parent is gone, and the child waiting on it.
      close(ready[0]);
      close(release[1]);
      const int descriptor = open(path, O_RDONLY);
      const char held = descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      char unused = 0;
      if (write(ready[1], &held, 1) != 1 || readByteWithin(release[0], unused) < 0)
        _exit(2);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    readyEnd = ready[0];
    releaseEnd = release[1];
    char held = 0;
    holding = child > 0 && readByteWithin(readyEnd, held) == 1 && held == 'y';
  }

  ~LockHolder() {
    closeDescriptor(readyEnd);
    closeDescriptor(releaseEnd);
    if (child > 0) {
      kill(child, SIGKILL);
      reap();
    }
  }

  LockHolder(const LockHolder &) = delete;
  LockHolder &operator=(const LockHolder &) = delete;

  bool isHolding() const { return holding; }

  /// Lets the child drop the lock and end; its exit status: 0 when it held the lock until now,
  /// 2 when its wait for the release ran out first. Closing the pipe rather than writing to it
  /// cannot raise SIGPIPE in the test when the child has already gone.
  int release() {
    closeDescriptor(releaseEnd);
    // The child's own waits are bounded, so this one is too.
    return reap();
  }

private:
  pid_t child = -1;
  int readyEnd = -1;
  int releaseEnd = -1;
  bool holding = false;

  int reap() {
    if (child <= 0)
      return -1;
    int status = 0;
    pid_t waited = 0;
    do
      waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    child = -1;
    if (waited < 0)
      return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
};

TEST(OpenTest, OnlyOrdinaryFilesOpen) {
  WorkingFolder working;
  writeFile("plain", "plain");
  writeFile("locked", "read-only");
  setMode("locked", 0444);
  makeFolder("folder");
  makeFifo("fifo");
  makeSocket("socket");
  makeLink("plain", "to-plain");
  makeLink("nowhere", "dangling");
  makeLink("/dev/zero", "to-zero");
  writeFile(".hidden", "hidden files open like any other");
  // A device refuses the open because it is no ordinary file, unless the system already refuses
  // this user to open it at all.
  const int deviceReason = access("/dev/zero", R_OK | W_OK) == 0 ? ENXIO : EACCES;
  const int nullReason = access("/dev/null", R_OK | W_OK) == 0 ? ENXIO : EACCES;
  // Columns: path, mode, whether it opens, the reason when it does not (0 when it opens).
  const struct {
    const char *path;
    AccessMode mode;
    bool opens;
    int reason;
  } cases[] = {
      {"PLAIN", AccessMode::Read, true, 0},
      {"PLAIN", AccessMode::ReadWrite, true, 0},
      {"TO-PLAIN", AccessMode::ReadWrite, true, 0},
      {".HIDDEN", AccessMode::Read, true, 0},
      {"LOCKED", AccessMode::Read, true, 0},
      {"LOCKED", AccessMode::ReadWrite, false, EACCES}, // even for root
      {"FOLDER", AccessMode::Read, false, EISDIR},
      {"FOLDER", AccessMode::ReadWrite, false, EISDIR},
      {"FIFO", AccessMode::Read, false, ENXIO}, // would wait for a writer if the open blocked
      {"FIFO", AccessMode::ReadWrite, false, ENXIO},
      {"SOCKET", AccessMode::Read, false, ENXIO},
      {"TO-ZERO", AccessMode::Read, false, deviceReason},
      {"/dev/null", AccessMode::ReadWrite, false, nullReason},
      {"/dev/zero", AccessMode::Read, false, deviceReason},
      {"DANGLING", AccessMode::Read, false, ENOENT},
      {"MISSING", AccessMode::ReadWrite, false, ENOENT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.mode == AccessMode::Read ? " read" : " read/write"));
    platform::FileHandle handle;
    ASSERT_EQ(openFile(c.path, c.mode, handle), c.opens ? 0 : 1);
    if (c.opens) {
      EXPECT_EQ(platform::closeFile(handle), 0);
    } else {
      EXPECT_EQ(lastError(), std::strerror(c.reason));
      EXPECT_FALSE(platform::lastFailureIsHeld()) << "no wait changes this refusal";
    }
  }
  EXPECT_EQ(readFile("plain"), "plain");
}

TEST(OpenTest, NothingIsEverCreated) {
  WorkingFolder working;
  platform::FileHandle handle;
  EXPECT_EQ(openFile("NEW.TXT", AccessMode::ReadWrite, handle), 1);
  EXPECT_EQ(findAll("*"), std::vector<std::string>{});
  EXPECT_NE(access("NEW.TXT", F_OK), 0);
  EXPECT_NE(access("new.txt", F_OK), 0);
}

TEST(OpenTest, ASecondOpenOfAHeldFileFailsAtOnce) {
  WorkingFolder working;
  writeFile("shared.txt", "s");
  // Columns: the first open's mode, the second's.
  const struct {
    AccessMode first;
    AccessMode second;
  } cases[] = {
      {AccessMode::Read, AccessMode::Read},
      {AccessMode::Read, AccessMode::ReadWrite},
      {AccessMode::ReadWrite, AccessMode::Read},
      {AccessMode::ReadWrite, AccessMode::ReadWrite},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + " then " +
                 std::to_string(static_cast<int>(c.second)));
    platform::FileHandle first;
    platform::FileHandle second;
    ASSERT_EQ(openFile("SHARED.TXT", c.first, first), 0);
    EXPECT_EQ(openFile("shared.txt", c.second, second), 1);
    EXPECT_EQ(lastError(), std::strerror(EWOULDBLOCK));
    EXPECT_TRUE(platform::lastFailureIsHeld());
    ASSERT_EQ(platform::closeFile(first), 0);
    ASSERT_EQ(openFile("SHARED.TXT", c.second, second), 0);
    EXPECT_EQ(platform::closeFile(second), 0);
  }
}

TEST(OpenTest, AFileThroughALinkIsTheSameFile) {
  WorkingFolder working;
  writeFile("target", "t");
  makeLink("target", "link");
  platform::FileHandle first;
  platform::FileHandle second;
  ASSERT_EQ(openFile("TARGET", AccessMode::Read, first), 0);
  EXPECT_EQ(openFile("LINK", AccessMode::Read, second), 1);
  EXPECT_EQ(platform::closeFile(first), 0);
}

TEST(OpenTest, ALockHeldByAnotherProcessRefusesTheOpen) {
  WorkingFolder working;
  writeFile("held.txt", "h");
  LockHolder holder("held.txt");
  ASSERT_TRUE(holder.isHolding());
  // Columns: the mode of an open the holder's lock refuses.
  for (AccessMode mode : {AccessMode::Read, AccessMode::ReadWrite}) {
    SCOPED_TRACE(mode == AccessMode::Read ? "read" : "read/write");
    platform::FileHandle handle;
    const int status = openFile("HELD.TXT", mode, handle);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(lastError(), std::strerror(EWOULDBLOCK));
    EXPECT_TRUE(platform::lastFailureIsHeld());
    // An open let through by mistake would hold the file against the rest of the test.
    if (status == 0)
      platform::closeFile(handle);
  }
  EXPECT_EQ(holder.release(), 0) << "the holder kept the lock until it was released";
  platform::FileHandle handle;
  ASSERT_EQ(openFile("HELD.TXT", AccessMode::ReadWrite, handle), 0);
  EXPECT_EQ(platform::closeFile(handle), 0);
}

TEST(OpenTest, AnOpenFileRefusesAnotherProcess) {
  WorkingFolder working;
  writeFile("mine.txt", "m");
  platform::FileHandle handle;
  ASSERT_EQ(openFile("MINE.TXT", AccessMode::Read, handle), 0);
  // Exit status 0: the child's non-blocking lock was refused as it should be.
  EXPECT_EQ(runInChild([] {
              const int descriptor = open("mine.txt", O_RDONLY);
              return descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) != 0 &&
                             errno == EWOULDBLOCK
                         ? 0
                         : 1;
            }),
            0);
  ASSERT_EQ(platform::closeFile(handle), 0);
  EXPECT_EQ(runInChild([] {
              const int descriptor = open("mine.txt", O_RDONLY);
              return descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
            }),
            0);
}

// Another program's open of a file held for a stamp waits for the close; breaking the lease
// sends this process SIGIO, which neither ends it nor cuts the stamp short.
TEST(OpenTest, AnotherOpenWaitsForTheStampAndTheBreakIsHarmless) {
  WorkingFolder working;
  writeFile("mine.txt", "m");
  platform::FileHandle handle;
  ASSERT_EQ(openFile("MINE.TXT", AccessMode::ReadWrite, handle), 0);
  int opened[2];
  ASSERT_EQ(pipe(opened), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The copy of the held descriptor would hold the lease on after the parent's close.
    close(handle.value);
    close(opened[0]);
    const int descriptor = open("mine.txt", O_RDONLY);
    const char done = descriptor >= 0 ? 'y' : 'n';
    _exit(write(opened[1], &done, 1) == 1 ? 0 : 1);
  }
  close(opened[1]);
  pollfd waiting{opened[0], POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 200), 0) << "the other open went ahead while the file was held";
  EXPECT_EQ(platform::setFileDateTime(handle, packedTime(12, 0, 0), packedDate(2001, 2, 3)), 0);
  ASSERT_EQ(platform::closeFile(handle), 0);
  char done = 'n';
  EXPECT_EQ(readByteWithin(opened[0], done), 1);
  EXPECT_EQ(done, 'y');
  close(opened[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
}

TEST(OpenTest, TheHandleIsNotInheritedByPrograms) {
  WorkingFolder working;
  writeFile("file", "f");
  platform::FileHandle handle;
  ASSERT_EQ(openFile("FILE", AccessMode::Read, handle), 0);
  EXPECT_NE(fcntl(handle.value, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(platform::closeFile(handle), 0);
}

TEST(OpenTest, ReadFileReadsInPiecesUntilTheEnd) {
  WorkingFolder working;
  writeFile("text", "hello world");
  platform::FileHandle handle;
  ASSERT_EQ(openFile("TEXT", AccessMode::Read, handle), 0);
  // Columns: bytes asked for, bytes expected.
  const struct {
    std::size_t size;
    const char *piece;
  } cases[] = {{4, "hell"}, {0, ""}, {5, "o wor"}, {100, "ld"}, {100, ""}, {1, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.piece);
    char buffer[100];
    std::size_t count = 99;
    ASSERT_EQ(platform::readFile(handle, buffer, c.size, count), 0);
    EXPECT_EQ(std::string(buffer, count), c.piece);
  }
  EXPECT_EQ(platform::closeFile(handle), 0);
}

TEST(OpenTest, AClosedHandleNeitherReadsNorClosesAgain) {
  WorkingFolder working;
  writeFile("file", "f");
  platform::FileHandle handle;
  ASSERT_EQ(openFile("FILE", AccessMode::Read, handle), 0);
  ASSERT_EQ(platform::closeFile(handle), 0);
  char buffer[4];
  std::size_t count = 7;
  EXPECT_EQ(platform::readFile(handle, buffer, sizeof buffer, count), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(lastError(), std::strerror(EBADF));
  EXPECT_EQ(platform::closeFile(handle), 1);
  EXPECT_EQ(lastError(), std::strerror(EBADF));
}

// A stamp needs the file's ownership, not write access: the file is opened for reading alone,
// so that watchers that act on a close after writing (deploy hooks, sync clients) see none, and
// see no change but the time's.
TEST(OpenTest, AStampIsMadeThroughADescriptorOpenForReading) {
  WorkingFolder working;
  writeFile("watched.txt", "w");
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(inotify_add_watch(watcher, ".", IN_ALL_EVENTS), 0);
  platform::FileHandle handle;
  ASSERT_EQ(openFile("WATCHED.TXT", AccessMode::ReadWrite, handle), 0);
  EXPECT_EQ(fcntl(handle.value, F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(platform::setFileDateTime(handle, packedTime(12, 0, 0), packedDate(2001, 2, 3)), 0);
  ASSERT_EQ(platform::closeFile(handle), 0);
  alignas(inotify_event) char events[4096];
  const ssize_t got = read(watcher, events, sizeof events);
  close(watcher);
  ASSERT_GT(got, 0);
  std::uint32_t seen = 0;
  for (ssize_t at = 0; at < got;) {
    const auto *event = reinterpret_cast<const inotify_event *>(events + at);
    // The folder's own events (read for the name's letter case) are not the file's.
    if (event->len > 0 && std::strcmp(event->name, "watched.txt") == 0)
      seen |= event->mask;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  EXPECT_EQ(seen & IN_CLOSE_WRITE, 0u) << "closed after writing";
  EXPECT_NE(seen & IN_CLOSE_NOWRITE, 0u) << "the file's close was not seen at all";
  // Setting the last-write time alone is reported as a modification, as touch -m is; nothing else.
  EXPECT_EQ(seen & ~(IN_OPEN | IN_MODIFY | IN_CLOSE_NOWRITE | IN_ACCESS), 0u);
  EXPECT_EQ(readFile("watched.txt"), "w");
}

// Opened for reading, a file of a read-only mount opens; its stamp is refused by the system, and
// while another open holds it, it is refused at once: no wait makes the mount writable. The
// mount is a read-only bind of the working folder onto itself, in a mount namespace of the
// child's own, so nothing outside the test sees it.
TEST(OpenTest, AFileOfAReadOnlyMountIsNeverStamped) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to mount";
  WorkingFolder working;
  writeFile("kept.txt", "k");
  struct stat before {};
  ASSERT_EQ(stat("kept.txt", &before), 0);
  // Exit status: 0 when every check held, 20 when no read-only mount could be made, else the
  // number of the first check that failed.
  const int status = runInChild([] {
    // The working folder's own descriptor reaches the folder below the new mount: the mount is
    // made and entered by its full path.
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(here, here, nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, here, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0 ||
        chdir(here) != 0)
      return 20;
    platform::FileHandle handle;
    if (platform::openDenyAll("KEPT.TXT", AccessMode::ReadWrite, handle) != 0)
      return 1;
    const int set = platform::setFileDateTime(handle, packedTime(12, 0, 0), packedDate(2001, 2, 3));
    const bool refused = set == 1 && lastError() == std::strerror(EROFS);
    platform::closeFile(handle);
    if (!refused)
      return 2;
    const int other = open("kept.txt", O_RDONLY);
    if (other < 0)
      return 3;
    const bool atOnce = platform::openDenyAll("KEPT.TXT", AccessMode::ReadWrite, handle) == 1 &&
                        lastError() == std::strerror(EROFS) && !platform::lastFailureIsHeld();
    close(other);
    return atOnce ? 0 : 4;
  });
  if (status == 20)
    GTEST_SKIP() << "no read-only bind mount could be made here";
  EXPECT_EQ(status, 0);
  struct stat after {};
  ASSERT_EQ(stat("kept.txt", &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Whether a stamp may write the file is weighed from its status, not by an open for writing:
// the answer must be the system's own (the owner's bits for the owner, the group's for a member,
// the others' for the rest), except that a file without any write bit is read-only for
// everyone. Checked as root and as "nobody" against faccessat, over files of either owner and
// group with each class's write bit set or not.
TEST(OpenTest, WhoMayWriteIsTheSystemsAnswer) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to make files of other owners and to act as another user";
  const uid_t nobody = 65534;
  const gid_t nogroup = 65534;
  WorkingFolder working;
  setMode(working.folder.path, 0755);
  std::vector<std::string> names;
  // Columns: owner, group, then every mode of the write bits over a readable base.
  for (uid_t owner : {uid_t{0}, nobody})
    for (gid_t group : {gid_t{0}, nogroup})
      for (unsigned writeBits : {0u, 0200u, 0020u, 0002u, 0220u, 0202u, 0022u, 0222u}) {
        const std::string name = "f" + std::to_string(owner) + "-" + std::to_string(group) + "-" +
                                 std::to_string(writeBits);
        writeFile(name, "x");
        ASSERT_EQ(chown(name.c_str(), owner, group), 0);
        setMode(name, 0444 | writeBits);
        names.push_back(name);
      }
  // Exit status: 0 when the open agreed with the system on every file, else 1 + the index of
  // the first it did not (the names' order above); 200 when the user could not be taken.
  const auto agreeing = [&names] {
    for (std::size_t i = 0; i < names.size(); ++i) {
      struct stat status {};
      if (stat(names[i].c_str(), &status) != 0)
        return static_cast<int>(i) + 1;
      const bool writable = (status.st_mode & 0222) != 0 &&
                            faccessat(AT_FDCWD, names[i].c_str(), W_OK, AT_EACCESS) == 0;
      platform::FileHandle handle;
      const int opened = platform::openDenyAll(names[i].c_str(), AccessMode::ReadWrite, handle);
      if (opened == 0)
        platform::closeFile(handle);
      const bool agrees = writable ? opened == 0
                                   : opened == 1 && lastError() == std::strerror(EACCES) &&
                                         !platform::lastFailureIsHeld();
      if (!agrees)
        return static_cast<int>(i) + 1;
    }
    return 0;
  };
  // Columns: act as nobody, in the group nogroup alone.
  for (bool asNobody : {false, true}) {
    SCOPED_TRACE(asNobody ? "as nobody" : "as root");
    const int status = runInChild([&agreeing, asNobody] {
      if (asNobody && (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0))
        return 200;
      return agreeing();
    });
    ASSERT_NE(status, 200) << "could not act as nobody";
    EXPECT_EQ(status, 0) << (status > 0 ? names[static_cast<std::size_t>(status) - 1] : "");
  }
}

} // namespace
