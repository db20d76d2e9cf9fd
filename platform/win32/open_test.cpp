// Open File with deny-all sharing on real files: a second open of a held file meets a real
// sharing violation at once, only files on disk open, and a stamp's open has no right to write
// the file's data.
#include "platform/platform.h"
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>
#include <winternl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::AccessMode;
using win32_testing::TempFolder;

// The text only labels the table rows in failure messages, so a failing pair of modes can be told
// from the others.
const char *modeName(AccessMode mode) {
  return mode == AccessMode::Read ? "read" : "read/write";
}

/// Another program's open: the rights it asks for and what it shares.
struct OtherOpen {
  DWORD access;
  DWORD share;
};

std::string describe(const OtherOpen &open) {
  char text[48];
  std::snprintf(text, sizeof text, "access %08lX, share %lu",
                static_cast<unsigned long>(open.access), static_cast<unsigned long>(open.share));
  return text;
}

/// Every open of another program that reads, writes, appends to, runs or deletes the file, with
/// every share mode: each takes part in the sharing check, so each meets ours.
std::vector<OtherOpen> dataOpens() {
  std::vector<OtherOpen> opens;
  for (DWORD access :
       {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}, DWORD{GENERIC_READ | GENERIC_WRITE},
        DWORD{FILE_READ_DATA}, DWORD{FILE_WRITE_DATA}, DWORD{FILE_APPEND_DATA}, DWORD{FILE_EXECUTE},
        DWORD{DELETE}})
    for (DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_WRITE},
                        DWORD{FILE_SHARE_DELETE}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE},
                        DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}})
      opens.push_back({access, share});
  return opens;
}

/// Opens that only ask about the file or set its attributes take no part in the sharing check:
/// no open refuses them and they refuse none, whatever either shares.
std::vector<OtherOpen> attributeOpens() {
  std::vector<OtherOpen> opens;
  for (DWORD access :
       {DWORD{0}, DWORD{FILE_READ_ATTRIBUTES}, DWORD{FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES}})
    for (DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}})
      opens.push_back({access, share});
  return opens;
}

HANDLE openAsAnotherProgram(const std::string &path, const OtherOpen &open) {
  return CreateFileW(win32_testing::wide(path).c_str(), open.access, open.share, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// For each of the opens, another program holds the file with it while `tryOurs` opens the file
/// in each mode of ours.
void whileAnotherProgramHasItOpen(
    const std::string &path, const std::vector<OtherOpen> &opens,
    const std::function<void(const OtherOpen &, AccessMode)> &tryOurs) {
  for (const OtherOpen &open : opens) {
    SCOPED_TRACE(describe(open));
    HANDLE other = openAsAnotherProgram(path, open);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    for (AccessMode mode : {AccessMode::Read, AccessMode::ReadWrite}) {
      SCOPED_TRACE(modeName(mode));
      tryOurs(open, mode);
    }
    CloseHandle(other);
  }
}

HANDLE systemHandle(platform::FileHandle handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle.value));
}

/// The rights the system granted a handle, as it keeps them for the handle itself.
ACCESS_MASK grantedAccess(HANDLE handle) {
  using QueryObject = NTSTATUS(NTAPI *)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  PUBLIC_OBJECT_BASIC_INFORMATION information{};
  if (query == nullptr ||
      query(handle, ObjectBasicInformation, &information, sizeof information, nullptr) != 0)
    return 0;
  return information.GrantedAccess;
}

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
    EXPECT_EQ(second.value, -1);
    EXPECT_STRNE(platform::lastErrorText(), "");
    // Another program's open of the data, however much it would share, is refused as well.
    for (const OtherOpen &open : dataOpens()) {
      SCOPED_TRACE(describe(open));
      HANDLE other = openAsAnotherProgram(path, open);
      EXPECT_EQ(other, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      if (other != INVALID_HANDLE_VALUE)
        CloseHandle(other);
    }
    ASSERT_EQ(platform::closeFile(holder), 0);
    // Once the holder has closed it, the file opens again.
    ASSERT_EQ(platform::openDenyAll(path.c_str(), row.second, second), 0);
    EXPECT_EQ(platform::closeFile(second), 0);
  }
}

TEST(OpenTest, AFileAnotherProgramHoldsDoesNotOpen) {
  const TempFolder folder;
  const std::string path = folder.at("shared.txt");
  win32_testing::writeFile(path, "content");
  // Even an open that shares everything keeps ours out: ours would deny it.
  whileAnotherProgramHasItOpen(path, dataOpens(), [&path](const OtherOpen &, AccessMode mode) {
    platform::FileHandle handle;
    EXPECT_EQ(platform::openDenyAll(path.c_str(), mode, handle), 1);
    EXPECT_TRUE(platform::lastFailureIsHeld()) << platform::lastErrorText();
  });
}

TEST(OpenTest, AnOpenThatOnlyAsksAboutTheFileHoldsItFromNoOneAndIsNotHeldOff) {
  const TempFolder folder;
  const std::string path = folder.at("asked.txt");
  win32_testing::writeFile(path, "content");
  // Such an open of another program's keeps no open of ours out...
  const auto opensBesideIt = [&path](const OtherOpen &open, AccessMode mode) {
    platform::FileHandle handle;
    ASSERT_EQ(platform::openDenyAll(path.c_str(), mode, handle), 0) << platform::lastErrorText();
    // ...and ours, which denies every open of the data, keeps out no such open either.
    HANDLE asking = openAsAnotherProgram(path, open);
    EXPECT_NE(asking, INVALID_HANDLE_VALUE) << GetLastError();
    if (asking != INVALID_HANDLE_VALUE)
      CloseHandle(asking);
    EXPECT_EQ(platform::closeFile(handle), 0);
  };
  whileAnotherProgramHasItOpen(path, attributeOpens(), opensBesideIt);
}

TEST(OpenTest, AStampsOpenMayNotWriteTheData) {
  const TempFolder folder;
  const std::string path = folder.at("stamped.txt");
  win32_testing::writeFile(path, "content");
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll(path.c_str(), AccessMode::ReadWrite, handle), 0);
  const ACCESS_MASK granted = grantedAccess(systemHandle(handle));
  // What a stamp needs: the time read, set and read back, and one right of the data, which puts
  // the open in the sharing check.
  const ACCESS_MASK needed = FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  EXPECT_EQ(granted & needed, needed) << std::hex << granted;
  // Nothing that changes the data or anything else of the file but its attributes.
  const ACCESS_MASK changing =
      FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | DELETE | WRITE_DAC | WRITE_OWNER;
  EXPECT_EQ(granted & changing, 0u) << std::hex << granted;
  // The system holds the handle to it: no byte is written through it.
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(systemHandle(handle), "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The stamp itself works through it, read back included.
  const std::uint16_t time = (15 << 11) | (40 << 5);
  const std::uint16_t date = (14 << 9) | (10 << 5) | 22;
  EXPECT_EQ(platform::setFileDateTime(handle, time, date), 0) << platform::lastErrorText();
  EXPECT_EQ(platform::closeFile(handle), 0);
  EXPECT_EQ(win32_testing::readFile(path), "content");
  // A list file is only read.
  ASSERT_EQ(platform::openDenyAll(path.c_str(), AccessMode::Read, handle), 0);
  EXPECT_EQ(grantedAccess(systemHandle(handle)) & changing, 0u);
  std::uint16_t readTime = 0;
  std::uint16_t readDate = 0;
  EXPECT_EQ(platform::getFileDateTime(handle, readTime, readDate), 0);
  EXPECT_EQ(platform::closeFile(handle), 0);
  EXPECT_EQ(readTime, time);
  EXPECT_EQ(readDate, date);
}

TEST(OpenTest, ARunningProgramsFileIsStampedThoughItsDataMayNotBeWritten) {
  const TempFolder folder;
  // A copy of this test program, started but never run: the system maps its file as the
  // program's image, which refuses every open with write access to the data and no other.
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::string program = folder.at("running.exe");
  ASSERT_TRUE(CopyFileW(self, win32_testing::wide(program).c_str(), TRUE));
  std::wstring commandLine = L"running.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(win32_testing::wide(program).c_str(), &commandLine[0], nullptr,
                             nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                             &process));
  HANDLE writer = openAsAnotherProgram(program, {GENERIC_WRITE, FILE_SHARE_READ});
  const DWORD writeRefusal = GetLastError();
  const testing_support::RunResult run =
      testing_support::runProgram({"/t:15:40:00", "/d:10/22/1994", "running.exe"}, folder.path);
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (writer != INVALID_HANDLE_VALUE)
    CloseHandle(writer);
  // Read once the program has gone: a system may keep its file from an open that denies all.
  platform::FileHandle handle;
  const int opened = platform::openDenyAll(program.c_str(), AccessMode::Read, handle);
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  if (opened == 0) {
    platform::getFileDateTime(handle, time, date);
    platform::closeFile(handle);
  }
  // An open that asked to write the data would have been refused as a hold.
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(writeRefusal, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, testing_support::reportStart() + "10/22/1994 15:40:00  running.exe\n");
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(time, (15 << 11) | (40 << 5));
  EXPECT_EQ(date, (14 << 9) | (10 << 5) | 22);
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

TEST(OpenTest, OnlyAnotherProgramsHoldIsTriedAgain) {
  const TempFolder folder;
  win32_testing::writeFile(folder.at("held.txt"), "held");
  win32_testing::writeFile(folder.at("locked.txt"), "x");
  win32_testing::addAttributes(folder.at("locked.txt"), FILE_ATTRIBUTE_READONLY);
  win32_testing::makeFolder(folder.at("sub"));
  HANDLE holder = CreateFileW(win32_testing::wide(folder.at("held.txt")).c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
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
      {"\xE9.txt", AccessMode::Read, false}, // no UTF-8: names no file
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.path + " for " + modeName(row.mode));
    platform::FileHandle handle;
    ASSERT_EQ(platform::openDenyAll(row.path.c_str(), row.mode, handle), 1);
    EXPECT_EQ(platform::lastFailureIsHeld(), row.held) << platform::lastErrorText();
  }
  // Each thread keeps its own answer.
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll(folder.at("held.txt").c_str(), AccessMode::Read, handle), 1);
  bool otherHeld = true;
  std::thread other([&folder, &otherHeld] {
    platform::FileHandle missing;
    platform::openDenyAll(folder.at("missing.txt").c_str(), AccessMode::Read, missing);
    otherHeld = platform::lastFailureIsHeld();
  });
  other.join();
  EXPECT_FALSE(otherHeld);
  EXPECT_TRUE(platform::lastFailureIsHeld());
  CloseHandle(holder);
}

} // namespace
