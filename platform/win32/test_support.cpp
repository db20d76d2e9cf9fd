// Test support for the Windows platform: temporary folders, files and runs of the real program.
#include "platform/win32/test_support.h"

#include "support/help_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace win32_testing {
namespace {

/// The program's path with its drive: under wine the build's path is a Unix one ("/home/..."),
/// which Windows reads as a path on the current drive, and the runs change the current folder.
std::wstring programPath() {
  // Resolved once, on the first call, so every later run starts the same path.
  static const std::wstring path = [] {
    const std::wstring built = wide(MERVIK_BINARY);
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(built.c_str(), MAX_PATH, full, nullptr);
    // A length of 0 means the call failed. One of MAX_PATH or more is the size it would need, with
    // nothing usable in `full`. Either way the built path is used as it stands.
    return length == 0 || length >= MAX_PATH ? built : std::wstring(full, length);
  }();
  return path;
}

/// An inheritable handle of a fresh file for one of the child's standard handles.
HANDLE captureFile(const std::wstring &path) {
  // TRUE makes the handle inheritable. Without it the child would receive a handle value that
  // means nothing in its own process.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
}

} // namespace

TestFolder::TestFolder() {
  // Tests may make folders from several threads at once.
  static std::atomic<unsigned> counter{0};
  wchar_t temporary[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, temporary);
  std::wstring base(temporary, length);
  // The system's temporary path ends in a backslash. It is dropped here because the loop adds its
  // own.
  if (!base.empty() && base.back() == L'\\')
    base.pop_back();
  for (;;) {
    // The process id keeps test programs running side by side apart, the counter the folders
    // within one: process 1234 starts with "mervik-1234-1". If an earlier process left that name
    // behind, the loop moves on to "mervik-1234-2".
    const std::wstring candidate = base + L"\\mervik-" + std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(++counter);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path = utf8(candidate);
      return;
    }
    // Any other error would come back for every number, so the loop ends here with `path` still
    // empty.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot create a folder under " << utf8(base);
      return;
    }
  }
}

TestFolder::~TestFolder() {
  // An empty path means the constructor made no folder, so there is nothing to remove.
  if (!path.empty())
    removeTree(wide(path));
}

std::string TestFolder::at(const std::string &name) const {
  return path + "\\" + name;
}

void writeFile(const std::string &path, const std::string &content) {
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create " << path;
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  // Closed before the check, because a failing ASSERT returns from the function at once.
  CloseHandle(file);
  ASSERT_EQ(written, content.size()) << "cannot write " << path;
}

std::string readFile(const std::string &path) {
  // Sharing for reading only makes this open fail while anyone still holds the file open for
  // writing, so writers must close their handles first.
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << path;
    return std::string();
  }
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  // The end of the file is a successful read of 0 bytes: 5000 bytes arrive as 4096, then 904, then
  // 0.
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    content.append(buffer, read);
  CloseHandle(file);
  return content;
}

void makeFolder(const std::string &path) {
  ASSERT_TRUE(CreateDirectoryW(wide(path).c_str(), nullptr)) << "cannot create " << path;
}

void addAttributes(const std::string &path, DWORD attributes) {
  const DWORD current = GetFileAttributesW(wide(path).c_str());
  // The failure value has all bits set, so it must be caught before it is combined with the new
  // attributes.
  ASSERT_NE(current, INVALID_FILE_ATTRIBUTES) << path;
  ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), current | attributes)) << path;
}

SYSTEMTIME lastWriteUniversal(const std::string &path) {
  SYSTEMTIME result{};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
    ADD_FAILURE() << "cannot read the times of " << path;
    return result;
  }
  FileTimeToSystemTime(&data.ftLastWriteTime, &result);
  // universalTime leaves these two fields at zero, so clearing them lets the results be compared
  // field by field.
  result.wMilliseconds = 0;
  result.wDayOfWeek = 0;
  return result;
}

void setLastWriteUniversal(const std::string &path, const SYSTEMTIME &universal) {
  FILETIME time;
  // Fails for a date that does not exist, such as 30 February. The day of the week is ignored, so
  // it may stay zero.
  ASSERT_TRUE(SystemTimeToFileTime(&universal, &time)) << describe(universal);
  // The right to write attributes is enough to set times, and it is granted on a read-only file
  // too.
  HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  // The null pointers leave the creation and last-access times as they are.
  const BOOL done = SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
  ASSERT_TRUE(done) << path;
}

SYSTEMTIME universalTime(int year, int month, int day, int hours, int minutes, int seconds) {
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(year);
  time.wMonth = static_cast<WORD>(month);
  time.wDay = static_cast<WORD>(day);
  time.wHour = static_cast<WORD>(hours);
  time.wMinute = static_cast<WORD>(minutes);
  time.wSecond = static_cast<WORD>(seconds);
  return time;
}

std::string describe(const SYSTEMTIME &time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute, time.wSecond);
  return text;
}

RunResult runProgram(const std::vector<std::string> &arguments, const std::string &folder) {
  RunResult result;
  std::wstring commandLine = quotedArgument(programPath());
  for (const std::string &argument : arguments)
    commandLine += L" " + quotedArgument(wide(argument));

  // A folder of its own keeps the captures out of `folder`, where a wildcard in the arguments
  // could match them. It lasts until this function returns, after both files are read.
  const TestFolder captures;
  const std::wstring outputPath = wide(captures.at("stdout"));
  const std::wstring errorPath = wide(captures.at("stderr"));
  HANDLE output = captureFile(outputPath);
  HANDLE errors = captureFile(errorPath);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below are ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  // DETACHED_PROCESS: no console, whether or not the test itself has one.
  const bool started =
      testing_support::startProcess(programPath().c_str(), commandLine, true, DETACHED_PROCESS,
                                    nullptr, wide(folder).c_str(), startup, process);
  // This process's copies are closed whether or not the start succeeded. While they are open for
  // writing, readFile cannot open the captures.
  CloseHandle(input);
  CloseHandle(output);
  CloseHandle(errors);
  if (!started) {
    ADD_FAILURE() << "cannot start " << utf8(programPath()) << ": error " << GetLastError();
    return result;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  // Read only after the wait, since a process still running reports STILL_ACTIVE (259) instead of
  // its own code.
  GetExitCodeProcess(process.hProcess, &result.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.output = readFile(utf8(outputPath));
  result.errors = readFile(utf8(errorPath));
  return result;
}

std::string reportStart() {
  // Line ends are spelled out as carriage return and line feed because the captured bytes are
  // compared untranslated.
  return std::string("\r\n") + titleLine + "\r\nSets a file's time/date.\r\n\r\n" +
         "Date       Time      Filename\r\n";
}

} // namespace win32_testing
