// Get File Attributes on a real file system: what exists, what is an ordinary file, and what
// carries the DOS read-only attribute, for root too.
#include "platform/platform.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

using namespace posix_testing;
using testing_support::makeFolder;
using testing_support::writeFile;

namespace {

TEST(AttributesTest, ExistenceAndReadOnlyOfEveryKind) {
  WorkingFolder working;
  writeFile("writable", "w");
  writeFile("locked", "l");
  setMode("locked", 0444);
  writeFile("none", "n");
  setMode("none", 0000);
  writeFile("owner-write", "o");
  setMode("owner-write", 0200);
  writeFile("group-write", "g");
  setMode("group-write", 0424);
  makeFolder("folder");
  makeFolder("locked-folder");
  setMode("locked-folder", 0555);
  makeFifo("fifo");
  makeSocket("socket");
  makeLink("writable", "to-writable");
  makeLink("locked", "to-locked");
  makeLink("folder", "to-folder");
  makeLink("nowhere", "dangling");
  makeLink("loop", "loop");
  writeFile(".hidden", "h");
  // Columns: path, whether it exists, whether it is read-only (when it exists), whether it is an
  // ordinary file (when it exists or is a link that leads nowhere; left alone otherwise).
  const struct {
    const char *path;
    bool exists;
    bool readOnly;
    bool ordinaryFile;
  } cases[] = {
      {"WRITABLE", true, false, true},
      {"LOCKED", true, true, true},
      {"NONE", true, true, true},
      {"OWNER-WRITE", true, false, true},
      {"GROUP-WRITE", true, !(geteuid() == 0),
       true}, // only root may write through the group bit here
      {"FOLDER", true, false, false},
      {"FOLDER\\", true, false, false},
      {"WRITABLE\\", false, false, true},
      {"LOCKED-FOLDER", true, true, false},
      {"FIFO", true, false, false},
      {"SOCKET", true, false, false},
      {"TO-WRITABLE", true, false, true},
      {"TO-LOCKED", true, true, true},
      {"TO-FOLDER", true, false, false},
      {"DANGLING", false, false, false},
      {"LOOP", false, false, false},
      {".HIDDEN", true, false, true},
      {"MISSING", false, false, true},
      {"FOLDER\\MISSING", false, false, true},
      {"", false, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    platform::FileAttributes attributes;
    attributes.readOnly = !c.readOnly;
    ASSERT_EQ(platform::getFileAttributes(c.path, attributes), c.exists ? 0 : 1);
    EXPECT_EQ(attributes.ordinaryFile, c.ordinaryFile);
    if (c.exists) {
      EXPECT_EQ(attributes.readOnly, c.readOnly);
    } else {
      EXPECT_NE(lastError(), "");
    }
  }
}

// The kind of what a path reaches, links followed, and which file it is: every name of one file
// (a hard link, a symbolic link, a spelling in another case) has its identity.
TEST(AttributesTest, WhatKindOfEntryAndWhichFile) {
  WorkingFolder working;
  writeFile("file", "f");
  writeFile("other", "o");
  ASSERT_EQ(link("file", "hard"), 0);
  makeLink("file", "soft");
  makeFolder("folder");
  makeFifo("fifo");
  makeLink("folder", "to-folder");
  platform::FileAttributes first;
  ASSERT_EQ(platform::getFileAttributes("file", first), 0);
  ASSERT_TRUE(first.identity.known);
  // Columns: path, whether it is an ordinary file, whether it is the file "file".
  const struct {
    const char *path;
    bool ordinary;
    bool sameFile;
  } cases[] = {
      {"FILE", true, true},   {"./file", true, true},      {"HARD", true, true},
      {"SOFT", true, true},   {"OTHER", true, false},      {"FOLDER", false, false},
      {"FIFO", false, false}, {"TO-FOLDER", false, false}, {"/dev/null", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    platform::FileAttributes attributes;
    attributes.ordinaryFile = !c.ordinary;
    ASSERT_EQ(platform::getFileAttributes(c.path, attributes), 0);
    EXPECT_EQ(attributes.ordinaryFile, c.ordinary);
    EXPECT_TRUE(attributes.identity.known);
    EXPECT_EQ(platform::isSameFile(attributes.identity, first.identity), c.sameFile);
  }
}

TEST(AttributesTest, DevicesExist) {
  platform::FileAttributes attributes;
  EXPECT_EQ(platform::getFileAttributes("/dev/null", attributes), 0);
  EXPECT_EQ(platform::getFileAttributes("C:\\DEV\\NULL", attributes), 0);
}

TEST(AttributesTest, AMissingPathSaysWhy) {
  WorkingFolder working;
  writeFile("file", "");
  platform::FileAttributes attributes;
  EXPECT_EQ(platform::getFileAttributes("MISSING", attributes), 1);
  EXPECT_EQ(lastError(), std::strerror(ENOENT));
  EXPECT_EQ(platform::getFileAttributes("FILE\\INSIDE", attributes), 1);
  EXPECT_EQ(lastError(), std::strerror(ENOTDIR));
}

// A user other than the owner: a file the owner alone may write carries no read-only
// attribute, but its open for writing is refused at once, as no wait can change; a file it may
// write but does not own opens, without a lease (only the owner may take one), and refuses a
// new stamp.
TEST(AttributesTest, AnotherUserSeesTheOwnersRights) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  WorkingFolder working;
  setMode(working.folder.path, 0755);
  writeFile("owners", "only the owner writes");
  setMode("owners", 0644);
  writeFile("shared", "everybody writes");
  setMode("shared", 0666);
  const uid_t user = nobody->pw_uid;
  const gid_t group = nobody->pw_gid;
  // Exit status: 0 when every check held, else the number of the first that failed.
  const int status = runInChild([user, group] {
    if (setgid(group) != 0 || setuid(user) != 0)
      return 10;
    platform::FileAttributes attributes;
    if (platform::getFileAttributes("OWNERS", attributes) != 0 || attributes.readOnly)
      return 1;
    platform::FileHandle handle;
    if (platform::openDenyAll("OWNERS", platform::AccessMode::ReadWrite, handle) != 1 ||
        platform::lastFailureIsHeld() ||
        std::strcmp(platform::lastErrorText(), std::strerror(EACCES)) != 0)
      return 2;
    if (platform::openDenyAll("SHARED", platform::AccessMode::ReadWrite, handle) != 0)
      return 3;
    const int set = platform::setFileDateTime(handle, packedTime(12, 0, 0), packedDate(2001, 2, 3));
    const bool refused =
        set == 1 && std::strcmp(platform::lastErrorText(), std::strerror(EPERM)) == 0;
    platform::closeFile(handle);
    return refused ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
}

} // namespace
