// How paths reach the system: the "\\?\" forms, typed names made full by the system's rules,
// found names kept as stored, devices refused, long paths, and shares told from local drives.
#include "platform/platform.h"
#include "platform/win32/system_path.h"
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::win32::driveRoot;
using platform::win32::extendedPath;
using platform::win32::foundPath;
using platform::win32::isOnShare;
using platform::win32::isUncPath;
using platform::win32::typedPath;
using win32_testing::TempFolder;
using win32_testing::utf8;
using win32_testing::wide;

TEST(SystemPathTest, FullPathsTakeTheFormWin32HandsOnUnchanged) {
  // Columns: full path, its "\\?\" form, whether it is on a server's share, its drive root.
  const struct {
    const wchar_t *full;
    const wchar_t *extended;
    bool unc;
    const wchar_t *root;
  } cases[] = {
      {L"C:\\A\\B.TXT", L"\\\\?\\C:\\A\\B.TXT", false, L"C:\\"},
      {L"d:\\", L"\\\\?\\d:\\", false, L"d:\\"},
      {L"\\\\SERVER\\SHARE\\A.TXT", L"\\\\?\\UNC\\SERVER\\SHARE\\A.TXT", true, L""},
      {L"//SERVER/SHARE/A.TXT", L"\\\\?\\UNC\\SERVER/SHARE/A.TXT", true, L""},
      {L"\\\\?\\C:\\FOO.", L"\\\\?\\C:\\FOO.", false, L"C:\\"},
      {L"\\\\?\\UNC\\SERVER\\SHARE\\A", L"\\\\?\\UNC\\SERVER\\SHARE\\A", true, L""},
      {L"\\\\.\\COM1", L"\\\\.\\COM1", false, L""},
      {L"\\\\.\\C:\\A.TXT", L"\\\\?\\C:\\A.TXT", false, L""},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(utf8(row.full));
    EXPECT_EQ(extendedPath(row.full), row.extended);
    EXPECT_EQ(isUncPath(row.full), row.unc);
    EXPECT_EQ(isUncPath(extendedPath(row.full)), row.unc);
    EXPECT_EQ(driveRoot(row.full), row.root);
  }
  EXPECT_TRUE(platform::win32::isDevicePath(L"\\\\.\\NUL"));
  EXPECT_TRUE(platform::win32::isDevicePath(L"\\\\.\\PIPE\\NAME"));
  EXPECT_FALSE(platform::win32::isDevicePath(L"\\\\.\\C:\\A.TXT"));
  EXPECT_FALSE(platform::win32::isDevicePath(L"C:\\NUL.TXT"));
}

TEST(SystemPathTest, AFoundNameIsReachedExactlyAsStored) {
  // Win32 would trim "FOO." and "BAR " and read "CON.TXT" as a device; after "\\?\" nothing
  // is rewritten.
  const std::wstring folder = L"\\\\?\\C:\\DATA";
  for (const wchar_t *name : {L"FOO.", L"BAR ", L"CON.TXT", L"NUL", L"A.TXT..."}) {
    SCOPED_TRACE(utf8(name));
    EXPECT_EQ(foundPath(folder, name), folder + L"\\" + name);
    EXPECT_EQ(foundPath(folder + L"\\", name), folder + L"\\" + name);
  }
}

TEST(SystemPathTest, TypedNamesFollowTheSystemsRulesAndDevicesNameNoFile) {
  const TempFolder folder;
  const std::wstring full = L"\\\\?\\" + wide(folder.path);
  // Columns: path as typed, its full form ("" where it names no file).
  const struct {
    std::string typed;
    std::wstring full;
  } cases[] = {
      {folder.path + "\\A.TXT", full + L"\\A.TXT"},
      {folder.path + "/SUB/../A.TXT", full + L"\\A.TXT"},
      {folder.path + "\\FOO.", full + L"\\FOO"}, // typed, the trailing dot means nothing
      {folder.path + "\\BAR ", full + L"\\BAR"},
      {"\\\\?\\" + folder.path + "\\FOO.", full + L"\\FOO."},
      {"NUL", L""},
      {"CON", L""},
      {"COM1", L""},
      {"nul", L""},
      {"", L""},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.typed);
    std::wstring result;
    EXPECT_EQ(typedPath(row.typed.c_str(), result), row.full.empty() ? 1 : 0);
    EXPECT_EQ(result, row.full);
  }
}

TEST(SystemPathTest, APathOfMoreThan260CharactersReachesItsFile) {
  const TempFolder folder;
  // Four folders of 80 characters: the file's full path is well past 260.
  std::string path = folder.path;
  for (char letter : {'a', 'b', 'c', 'd'}) {
    path += "\\" + std::string(80, letter);
    std::wstring full;
    ASSERT_EQ(typedPath(path.c_str(), full), 0);
    ASSERT_TRUE(CreateDirectoryW(full.c_str(), nullptr)) << GetLastError();
  }
  path += "\\long.txt";
  ASSERT_GT(path.size(), 360u);
  std::wstring full;
  ASSERT_EQ(typedPath(path.c_str(), full), 0);
  EXPECT_EQ(full.rfind(L"\\\\?\\", 0), 0u);
  EXPECT_EQ(full.substr(4), wide(path));
  HANDLE file = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);

  // Found, its attributes read, opened and stamped by the long path.
  platform::FindRecord record;
  ASSERT_EQ(platform::findFirst((path.substr(0, path.size() - 8) + "L*.TXT").c_str(), record), 0);
  EXPECT_EQ(record.name, "long.txt");
  const std::string found = record.directory + record.name;
  ASSERT_EQ(platform::findFirst(path.c_str(), record), 0);
  EXPECT_EQ(record.directory + record.name, found);
  platform::FileAttributes attributes;
  EXPECT_EQ(platform::getFileAttributes(found.c_str(), attributes), 0);
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll(path.c_str(), platform::AccessMode::ReadWrite, handle), 0);
  EXPECT_EQ(platform::setFileDateTime(handle, (12 << 11), (44 << 9) | (1 << 5) | 1), 0);
  EXPECT_EQ(platform::closeFile(handle), 0);
  // The tree is removed through the long form too.
  std::wstring remove = full;
  DeleteFileW(remove.c_str());
  for (int level = 0; level < 4; ++level) {
    remove.erase(remove.find_last_of(L'\\'));
    RemoveDirectoryW(remove.c_str());
  }
}

TEST(SystemPathTest, ALocalDriveIsNoShareAndAServersPathIs) {
  const TempFolder folder;
  std::wstring full;
  ASSERT_EQ(typedPath(folder.path.c_str(), full), 0);
  EXPECT_FALSE(isOnShare(full));
  EXPECT_TRUE(isOnShare(L"\\\\SERVER\\SHARE\\A.TXT"));
  EXPECT_TRUE(isOnShare(L"\\\\?\\UNC\\SERVER\\SHARE\\A.TXT"));
}

} // namespace
