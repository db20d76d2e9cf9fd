// File attributes and universal last-write times for the Windows platform's tests.
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace win32_testing {

// Moves a file's last-write time between the disk and SYSTEMTIME values in UTC, and prepares text
// for the tests to compare or print. A time read back has milliseconds and weekday zeroed,
// matching one built by systemTime.
SYSTEMTIME lastWriteUniversal(const std::string &path) {
  SYSTEMTIME result{};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
    ADD_FAILURE() << "cannot read the times of " << path;
    return result;
  }
  FileTimeToSystemTime(&data.ftLastWriteTime, &result);
  result.wMilliseconds = 0;
  result.wDayOfWeek = 0;
  return result;
}

void setLastWriteUniversal(const std::string &path, const SYSTEMTIME &universal) {
  FILETIME time;
  ASSERT_TRUE(SystemTimeToFileTime(&universal, &time)) << describe(universal);
  // Changing a file's times needs only the right to write attributes, so no access to its data is
  // requested.
  HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  const BOOL done = SetFileTime(file, nullptr, nullptr, &time);
  // Closed before the check, because a failed ASSERT_TRUE returns at once and would leave the
  // handle open.
  CloseHandle(file);
  ASSERT_TRUE(done) << path;
}

std::string describe(const SYSTEMTIME &time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute, time.wSecond);
  return text;
}

std::string reportStart() {
  std::string text;
  for (char c : testing_support::reportStart()) {
    // "a\n" becomes "a\r\n".
    if (c == '\n')
      text += '\r';
    text += c;
  }
  return text;
}

} // namespace win32_testing
