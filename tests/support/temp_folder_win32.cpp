// Temporary folders and stamped files for tests on Windows, through the system's own calls.
// Paths are UTF-8 and are handed to the system in their long form ("\\?\C:\..."), so that a
// test's deep folders are made, stamped and removed whatever their length.
#include "tests/support/temp_folder.h"

#include "tests/support/windows_shared.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace testing_support {
namespace {

/// The path's long form: absolute, backslashes only, with the "\\?\" prefix that lifts the
/// MAX_PATH limit. The prefix also turns off the system's clean-up of "." and "..", so the full
/// path is asked for first.
std::wstring longForm(const std::string &path) {
  const std::wstring given = wide(path);
  const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0)
    return given;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(given.c_str(), size, &full[0], nullptr);
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0)
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

/// The zone's rule for the year: offsets and change dates differ between years.
TIME_ZONE_INFORMATION zoneOfYear(WORD year) {
  TIME_ZONE_INFORMATION zone{};
  if (!GetTimeZoneInformationForYear(year, nullptr, &zone))
    throw std::runtime_error("cannot read the time zone of " + std::to_string(year));
  return zone;
}

bool readLastWrite(const std::string &path, FILETIME &lastWrite) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(longForm(path).c_str(), GetFileExInfoStandard, &data))
    return false;
  lastWrite = data.ftLastWriteTime;
  return true;
}

} // namespace

TempFolder::TempFolder() {
  // Tests may make folders from several threads at once.
  static std::atomic<unsigned> counter{0};
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH)
    throw std::runtime_error("cannot read the temporary folder");
  std::wstring base(temporary, length);
  if (base.back() == L'\\')
    base.pop_back();
  for (;;) {
    const std::wstring candidate = base + L"\\mervik-test-" +
                                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(++counter);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path = utf8(candidate);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::runtime_error("cannot create a folder under " + utf8(base));
  }
}

TempFolder::~TempFolder() {
  removeTree(longForm(path));
}

std::string TempFolder::at(const std::string &name) const {
  return path + "\\" + name;
}

void writeFile(const std::string &path, const std::string &content) {
  HANDLE file = CreateFileW(longForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot create " + path);
  DWORD written = 0;
  const BOOL done =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  if (!done || written != content.size())
    throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string &path) {
  HANDLE file = CreateFileW(longForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::string();
  std::string content;
  char buffer[65536];
  DWORD count = 0;
  while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0)
    content.append(buffer, count);
  CloseHandle(file);
  return content;
}

void makeFolder(const std::string &path) {
  if (!CreateDirectoryW(longForm(path).c_str(), nullptr))
    throw std::runtime_error("cannot create " + path);
}

void addAttributes(const std::string &path, unsigned long attributes) {
  const std::wstring name = longForm(path);
  const DWORD current = GetFileAttributesW(name.c_str());
  if (current == INVALID_FILE_ATTRIBUTES ||
      !SetFileAttributesW(name.c_str(), current | static_cast<DWORD>(attributes)))
    throw std::runtime_error("cannot set the attributes of " + path);
}

void makeReadOnly(const std::string &path) {
  addAttributes(path, FILE_ATTRIBUTE_READONLY);
}

void makeHidden(const std::string &path) {
  addAttributes(path, FILE_ATTRIBUTE_HIDDEN);
}

void setModified(const std::string &path, int year, int month, int day, int hours, int minutes,
                 int seconds) {
  const SYSTEMTIME local = systemTime(year, month, day, hours, minutes, seconds);
  const TIME_ZONE_INFORMATION zone = zoneOfYear(local.wYear);
  SYSTEMTIME universal;
  FILETIME lastWrite;
  if (!TzSpecificLocalTimeToSystemTime(&zone, &local, &universal) ||
      !SystemTimeToFileTime(&universal, &lastWrite))
    throw std::runtime_error("cannot convert the stamp for " + path);
  HANDLE file =
      CreateFileW(longForm(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot open " + path);
  const BOOL done = SetFileTime(file, nullptr, nullptr, &lastWrite);
  CloseHandle(file);
  if (!done)
    throw std::runtime_error("cannot stamp " + path);
}

std::string modified(const std::string &path) {
  FILETIME lastWrite;
  if (!readLastWrite(path, lastWrite))
    return "missing";
  SYSTEMTIME universal;
  SYSTEMTIME local;
  if (!FileTimeToSystemTime(&lastWrite, &universal))
    return "unreadable";
  TIME_ZONE_INFORMATION zone = zoneOfYear(universal.wYear);
  if (!SystemTimeToTzSpecificLocalTime(&zone, &universal, &local))
    return "unreadable";
  // Around New Year the local date may fall in the year next to the universal one.
  if (local.wYear != universal.wYear) {
    zone = zoneOfYear(local.wYear);
    if (!SystemTimeToTzSpecificLocalTime(&zone, &universal, &local))
      return "unreadable";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u %02u:%02u:%02u", local.wMonth, local.wDay,
                local.wYear, local.wHour, local.wMinute, local.wSecond);
  return text;
}

long long modifiedSeconds(const std::string &path) {
  FILETIME lastWrite;
  if (!readLastWrite(path, lastWrite))
    return -1;
  // The system counts 100 ns intervals since 1601-01-01, 11644473600 seconds before the epoch.
  const unsigned long long intervals =
      (static_cast<unsigned long long>(lastWrite.dwHighDateTime) << 32) | lastWrite.dwLowDateTime;
  return static_cast<long long>(intervals / 10000000ULL) - 11644473600LL;
}

} // namespace testing_support
