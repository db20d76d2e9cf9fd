// What the Windows test support shares.
#include "tests/support/windows_shared.h"

#include <windows.h>

namespace testing_support {

// Converts text between UTF-8 and UTF-16, builds command-line arguments, starts processes and
// deletes folder trees for the tests. Each conversion calls the system twice, first for the length
// and then for the text. A caller quotes arguments one by one, joins them into a command line and
// hands that to startProcess.
std::wstring wide(const std::string &text) {
  if (text.empty())
    return std::wstring();
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length);
  return result;
}

std::string utf8(const std::wstring &text) {
  if (text.empty())
    return std::string();
  // The size is passed explicitly, so the length counts no terminator and a null character inside
  // the text is converted like any other.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length,
                      nullptr, nullptr);
  return result;
}

std::wstring quotedArgument(const std::wstring &argument) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
    return argument;
  std::wstring result = L"\"";
  // Counts the backslashes held back until the next character shows whether they must be doubled.
  // For a\"b one is pending at the quote, so 1 * 2 + 1 = 3 are written before it.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself escaped.
    result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  // Trailing backslashes meet the closing quote, so they are doubled to keep it from being
  // escaped.
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

// The command line is taken by non-const reference because CreateProcessW may write into its
// buffer.
bool startProcess(const wchar_t *program, std::wstring &commandLine, bool inheritHandles,
                  DWORD flags, void *environment, const wchar_t *folder, STARTUPINFOW &startup,
                  PROCESS_INFORMATION &process) {
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(program, &commandLine[0], nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                       flags, environment, folder, &startup, &process))
      return true;
    const DWORD reason = GetLastError();
    // Ten attempts at most, with nine pauses of 50 ms between them. Returning directly keeps the
    // error code for the caller.
    if (reason != ERROR_INTERNAL_ERROR || attempt == 10)
      return false;
    Sleep(50);
  }
}

SYSTEMTIME systemTime(int year, int month, int day, int hours, int minutes, int seconds) {
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(year);
  time.wMonth = static_cast<WORD>(month);
  time.wDay = static_cast<WORD>(day);
  time.wHour = static_cast<WORD>(hours);
  time.wMinute = static_cast<WORD>(minutes);
  time.wSecond = static_cast<WORD>(seconds);
  return time;
}

void removeTree(const std::wstring &folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Following "." would recurse into the same folder without end, and ".." would climb out of
      // it.
      if (name == L"." || name == L"..")
        continue;
      const std::wstring path = folder + L"\\" + name;
      // A read-only file or folder would refuse to go.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        removeTree(path);
      else
        DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &entry));
    // The search handle is closed before the folder is removed, since an open one can hold the
    // folder in place.
    FindClose(search);
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(folder.c_str());
}

} // namespace testing_support
