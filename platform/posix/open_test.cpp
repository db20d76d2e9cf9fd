// Open with deny-all sharing, Read File and Close File on a real file system: only ordinary
// files open, nothing ever waits, and a second open of a held file fails at once, whoever holds it.
#include "platform/platform.h"
#include "platform/posix/posix_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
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
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int descriptor = open("held.txt", O_RDONLY);
    const char held = descriptor >= 0 && flock(descriptor, LOCK_EX) == 0 ? 'y' : 'n';
    char go = 0;
    if (write(ready[1], &held, 1) != 1 || read(release[0], &go, 1) < 0)
      _exit(2);
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  platform::FileHandle handle;
  EXPECT_EQ(openFile("HELD.TXT", AccessMode::Read, handle), 1);
  EXPECT_EQ(lastError(), std::strerror(EWOULDBLOCK));
  EXPECT_EQ(openFile("HELD.TXT", AccessMode::ReadWrite, handle), 1);
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(openFile("HELD.TXT", AccessMode::ReadWrite, handle), 0);
  EXPECT_EQ(platform::closeFile(handle), 0);
  for (int descriptor : {ready[0], ready[1], release[0], release[1]})
    close(descriptor);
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

} // namespace
