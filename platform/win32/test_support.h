// What the Windows platform's tests share: a fresh folder per test, files in it with chosen
// attributes and times, and runs of the real program with its output captured byte for byte.
#pragma once

#include "tests/support/windows_shared.h"

#include <windows.h>

#include <string>
#include <vector>

namespace win32_testing {

/// A unique folder under the system's temporary folder, removed with everything inside.
struct TestFolder {
  std::string path; ///< UTF-8, without a trailing backslash
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder &) = delete;
  TestFolder &operator=(const TestFolder &) = delete;

  /// The folder's path, a backslash and the name.
  std::string at(const std::string &name) const;
};

using testing_support::quotedArgument;
using testing_support::removeTree;
using testing_support::utf8;
using testing_support::wide;

void writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);
void makeFolder(const std::string &path);
void addAttributes(const std::string &path, DWORD attributes);

/// The file's last-write time in universal time, to the second.
SYSTEMTIME lastWriteUniversal(const std::string &path);
void setLastWriteUniversal(const std::string &path, const SYSTEMTIME &universal);
SYSTEMTIME universalTime(int year, int month, int day, int hours, int minutes, int seconds);
std::string describe(const SYSTEMTIME &time); ///< YYYY-MM-DD HH:MM:SS, for failure messages

struct RunResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output; ///< standard output, bytes as written
  std::string errors; ///< standard error, bytes as written
};

/// Runs the program built by this tree in the folder, without a console (so its help goes to
/// standard error) and with standard input at the null device.
RunResult runProgram(const std::vector<std::string> &arguments, const std::string &folder);

/// The opening lines of every stamping run: banner and report header.
std::string reportStart();

} // namespace win32_testing
