// Open File with deny-all sharing on real files: a second open of a held file meets a real
// sharing violation at once, and only files on disk open.
#include "platform/platform.h"
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using platform::AccessMode;
using win32_testing::TempFolder;

// The text only labels the table rows in failure messages, so a failing pair of modes can be told
// from the others.
const char *modeName(AccessMode mode) {
  return mode == AccessMode::Read ? "read" : "read/write";
}

// Runs the four pairs of modes on one file, because the share mode 0 of openDenyAll refuses a
// second open whatever access either side asks for. Each row closes everything it opened; a handle
// left over would make the next row's first open fail.
TEST(OpenTest, ASecondOpenOfAHeldFileFailsWithASharingViolation) {
  const TempFolder folder;
  const std::string path = folder.at("held.txt");
  win32_testing::writeFile(path, "content");
  // Columns: mode of the holding open, mode of the second open.
  const struct {
    AccessMode held;
    AccessMode second;
  } cases[] = {
      {AccessMode::Read, AccessMode::Read},
      {AccessMode::Read, AccessMode::ReadWrite},
      {AccessMode::ReadWrite, AccessMode::Read},
      {AccessMode::ReadWrite, AccessMode::ReadWrite},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(std::string(modeName(row.held)) + " then " + modeName(row.second));
    platform::FileHandle holder;
    ASSERT_EQ(platform::openDenyAll(path.c_str(), row.held, holder), 0);
    platform::FileHandle second;
    EXPECT_EQ(platform::openDenyAll(path.c_str(), row.second, second), 1);
    // openDenyAll resets the handle before it tries anything, so a refused open leaves -1 in it
    // and not a value from an earlier open.
    EXPECT_EQ(second.value, -1);
    EXPECT_STRNE(platform::lastErrorText(), "");
    // Another program's open, however much it would share, is refused as well.
    HANDLE other = CreateFileW(win32_testing::wide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Reached only when the expectation above has failed: the stray handle would otherwise hold
    // the file and spoil the reopening below and the later rows.
    if (other != INVALID_HANDLE_VALUE)
      CloseHandle(other);
    ASSERT_EQ(platform::closeFile(holder), 0);
    // Once the holder has closed it, the file opens again.
    ASSERT_EQ(platform::openDenyAll(path.c_str(), row.second, second), 0);
    EXPECT_EQ(platform::closeFile(second), 0);
  }
}

// The reverse order of the test above: here the sharing handle comes first, and the open with
// share mode 0 is the one refused, since it cannot deny access that is already granted.
TEST(OpenTest, AFileAnotherProgramHoldsDoesNotOpen) {
  const TempFolder folder;
  const std::string path = folder.at("shared.txt");
  win32_testing::writeFile(path, "content");
  // Even an open that shares everything keeps ours out: ours would deny it.
  HANDLE other = CreateFileW(win32_testing::wide(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  for (AccessMode mode : {AccessMode::Read, AccessMode::ReadWrite}) {
    SCOPED_TRACE(modeName(mode));
    platform::FileHandle handle;
    EXPECT_EQ(platform::openDenyAll(path.c_str(), mode, handle), 1);
  }
  CloseHandle(other);
}

// The refusals come from different places: OPEN_EXISTING turns away the missing file, CreateFileW
// opens no folder without backup semantics, and a device name is refused before any open is tried.
TEST(OpenTest, OpensOnlyExistingFilesOnDisk) {
  const TempFolder folder;
  win32_testing::makeFolder(folder.at("sub"));
  win32_testing::writeFile(folder.at("locked.txt"), "x");
  win32_testing::addAttributes(folder.at("locked.txt"), FILE_ATTRIBUTE_READONLY);
  // Columns: path, mode, opens.
  const struct {
    std::string path;
    AccessMode mode;
    bool opens;
  } cases[] = {
      {folder.at("missing.txt"), AccessMode::Read, false},
      {folder.at("missing.txt"), AccessMode::ReadWrite, false},
      {folder.at("sub"), AccessMode::Read, false},
      {"NUL", AccessMode::Read, false},
      {"NUL", AccessMode::ReadWrite, false},
      // Reading a read-only file is allowed; whether it may be written is the attribute's
      // question, asked before a file is opened for writing.
      {folder.at("locked.txt"), AccessMode::Read, true},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.path + " for " + modeName(row.mode));
    platform::FileHandle handle;
    EXPECT_EQ(platform::openDenyAll(row.path.c_str(), row.mode, handle), row.opens ? 0 : 1);
    if (row.opens) {
      EXPECT_EQ(platform::closeFile(handle), 0);
    }
  }
  // Opening never creates.
  EXPECT_EQ(GetFileAttributesW(win32_testing::wide(folder.at("missing.txt")).c_str()),
            INVALID_FILE_ATTRIBUTES);
}

TEST(OpenTest, ReadsTheBytesAsStoredToTheEnd) {
  const TempFolder folder;
  const std::string path = folder.at("list.lst");
  // The mixed line ends and the Ctrl-Z byte would be changed or taken for the end by a text-mode
  // read. The literal is split because "a" and "f" are hexadecimal digits and would be read as
  // part of the \x1A escape.
  const std::string content = "A.TXT\r\nB.TXT\n\x1A"
                              "after";
  win32_testing::writeFile(path, content);
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll(path.c_str(), AccessMode::Read, handle), 0);
  std::string read;
  // Smaller than the content, so the loop has to join several reads: the 19 bytes come as 5, 5, 5
  // and 4, and the next read gives 0 for the end.
  char buffer[5];
  std::size_t count = 0;
  // readFile sets the count to 0 before it reads, so a failed read also ends the loop with 0. The
  // comparison of the whole content tells a failure partway from the real end.
  while (platform::readFile(handle, buffer, sizeof buffer, count) == 0 && count > 0)
    read.append(buffer, count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(read, content);
  EXPECT_EQ(platform::closeFile(handle), 0);
}

// The pattern finds free.txt and held.txt in that order, and HELD.TXT finds the held file once
// more, hence two refusals in the output. A refused file neither stops the run nor changes its
// exit code of 0.
TEST(OpenTest, TheProgramReportsAHeldFileAndGoesOnWithTheNext) {
  const TempFolder folder;
  win32_testing::writeFile(folder.at("free.txt"), "free");
  win32_testing::writeFile(folder.at("held.txt"), "held");
  HANDLE holder = CreateFileW(win32_testing::wide(folder.at("held.txt")).c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const testing_support::RunResult run = testing_support::runProgramAsWritten(
      {"/t:15:40:00", "/d:10/22/1994", "*.txt", "HELD.TXT"}, folder.path);
  // The holder has to stay open until the program has ended, or held.txt would be stamped like the
  // other file.
  CloseHandle(holder);
  EXPECT_EQ(run.exitCode, 0);
  // Named plainly, the held file is still found: the look-up asks for no access to it.
  EXPECT_EQ(run.output, win32_testing::reportStart() + "10/22/1994 15:40:00  free.txt\r\n" +
                            "Could not open: held.txt\r\nCould not open: held.txt\r\n");
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll(folder.at("free.txt").c_str(), AccessMode::Read, handle), 0);
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  EXPECT_EQ(platform::getFileDateTime(handle, time, date), 0);
  platform::closeFile(handle);
  // Packed time: hours from bit 11, minutes from bit 5, seconds halved in the low five bits.
  // 15:40:00 gives 30720 + 1280 + 0 = 32000, or 7D00 in hexadecimal.
  EXPECT_EQ(time, (15 << 11) | (40 << 5));
  // Packed date: years since 1980 from bit 9, month from bit 5, day in the low bits. 10/22/1994
  // gives 7168 + 320 + 22 = 7510, or 1D56 in hexadecimal.
  EXPECT_EQ(date, (14 << 9) | (10 << 5) | 22);
}

// Checks the answer of lastFailureIsHeld after each kind of refused open. Rows that expect false
// follow rows that expect true, so an answer left over from an earlier failure would show.
TEST(OpenTest, OnlyAnotherProgramsHoldIsTriedAgain) {
  const TempFolder folder;
  win32_testing::writeFile(folder.at("held.txt"), "held");
  win32_testing::writeFile(folder.at("locked.txt"), "x");
  win32_testing::addAttributes(folder.at("locked.txt"), FILE_ATTRIBUTE_READONLY);
  win32_testing::makeFolder(folder.at("sub"));
  HANDLE holder = CreateFileW(win32_testing::wide(folder.at("held.txt")).c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // Columns: path, mode, whether the failure is a hold.
  const struct {
    std::string path;
    AccessMode mode;
    bool held;
  } cases[] = {
      {folder.at("held.txt"), AccessMode::Read, true},
      {folder.at("held.txt"), AccessMode::ReadWrite, true},
      {folder.at("missing.txt"), AccessMode::ReadWrite, false},
      {folder.at("locked.txt"), AccessMode::ReadWrite, false},
      {folder.at("sub"), AccessMode::ReadWrite, false},
      {folder.at("nowhere\\a.txt"), AccessMode::Read, false},
      {"NUL", AccessMode::ReadWrite, false},
      {win32_testing::utf8(self), AccessMode::ReadWrite, true}, // a running program's file
      {"\xE9.txt", AccessMode::Read, false},                    // no UTF-8: names no file
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.path + " for " + modeName(row.mode));
    platform::FileHandle handle;
    // Every row has to fail: openDenyAll records the answer only when it refuses, so after a
    // successful open the next check would read an older one.
    ASSERT_EQ(platform::openDenyAll(row.path.c_str(), row.mode, handle), 1);
    EXPECT_EQ(platform::lastFailureIsHeld(), row.held) << platform::lastErrorText();
  }
  // Each thread keeps its own answer.
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll(folder.at("held.txt").c_str(), AccessMode::Read, handle), 1);
  // Starts as true, so the check below passes only if the thread really stored false.
  bool otherHeld = true;
  std::thread other([&folder, &otherHeld] {
    platform::FileHandle missing;
    platform::openDenyAll(folder.at("missing.txt").c_str(), AccessMode::Read, missing);
    otherHeld = platform::lastFailureIsHeld();
  });
  // The join comes before both checks: the thread writes otherHeld by reference, and its failure
  // must be over before this thread's own answer is shown to be unchanged.
  other.join();
  EXPECT_FALSE(otherHeld);
  EXPECT_TRUE(platform::lastFailureIsHeld());
  CloseHandle(holder);
}

} // namespace
