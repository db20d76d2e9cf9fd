// What the Windows test support shares: UTF-8 and UTF-16 texts, a command line the C runtime
// splits back into the same arguments, starting a program, and removing a test's folder.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

std::wstring wide(const std::string &text);
std::string utf8(const std::wstring &text);

/// Quotes one argument so that the C runtime's splitting gives it back unchanged.
std::wstring quotedArgument(const std::wstring &argument);

/// CreateProcessW without security attributes of its own. Under load wine now and then fails to
/// start a process with an internal error, which says nothing about the program started, so
/// that error alone is tried again a few times. False: the last attempt's error in
/// GetLastError().
bool startProcess(const wchar_t *program, std::wstring &commandLine, bool inheritHandles,
                  DWORD flags, void *environment, const wchar_t *folder, STARTUPINFOW &startup,
                  PROCESS_INFORMATION &process);

/// The date and time as the system's record of one, in whatever zone the caller means.
SYSTEMTIME systemTime(int year, int month, int day, int hours, int minutes, int seconds);

/// Removes the folder with everything inside, read-only entries included.
void removeTree(const std::wstring &folder);

} // namespace testing_support
