// Full paths in the "\\?\" form, for typed names and for names found in a folder.
#include "platform/win32/system_path.h"

#include "platform/win32/windows_support.h"

#include <cwchar>

namespace platform {
namespace win32 {
namespace {

bool startsWith(const std::wstring &text, const wchar_t *prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool isLetter(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

} // namespace

std::wstring extendedPath(const std::wstring &fullPath) {
  if (isDevicePath(fullPath) || startsWith(fullPath, L"\\\\?\\"))
    return fullPath;
  // "\\.\C:\A" names a file on drive C:, already made full by the system.
  if (startsWith(fullPath, L"\\\\.\\"))
    return L"\\\\?\\" + fullPath.substr(4);
  if (fullPath.size() >= 2 && isSeparator(fullPath[0]) && isSeparator(fullPath[1]))
    return L"\\\\?\\UNC\\" + fullPath.substr(2);
  return L"\\\\?\\" + fullPath;
}

bool isDevicePath(const std::wstring &fullPath) {
  // "\\.\NUL", "\\.\COM1", "\\.\PIPE\NAME"; not "\\.\C:\A", a file on drive C:.
  return startsWith(fullPath, L"\\\\.\\") && !(fullPath.size() >= 7 && isLetter(fullPath[4]) &&
                                               fullPath[5] == L':' && isSeparator(fullPath[6]));
}

bool isUncPath(const std::wstring &fullPath) {
  if (startsWith(fullPath, L"\\\\?\\"))
    return fullPath.compare(4, 4, L"UNC\\") == 0;
  return fullPath.size() >= 3 && isSeparator(fullPath[0]) && isSeparator(fullPath[1]) &&
         fullPath[2] != L'?' && fullPath[2] != L'.';
}

std::wstring driveRoot(const std::wstring &fullPath) {
  const std::size_t start = startsWith(fullPath, L"\\\\?\\") ? 4 : 0;
  if (fullPath.size() < start + 2 || !isLetter(fullPath[start]) || fullPath[start + 1] != L':')
    return std::wstring();
  return fullPath.substr(start, 2) + L"\\";
}

int typedPath(const char *path, std::wstring &result) {
  std::wstring wide;
  if (widen(path, wide) != 0)
    return 1;
  return typedPath(wide, result);
}

int typedPath(const std::wstring &path, std::wstring &result) {
  result.clear();
  if (path.empty())
    return failWithSystemError(ERROR_FILE_NOT_FOUND);
  // Already in the system's own form: every name in it is meant as written.
  if (startsWith(path, L"\\\\?\\")) {
    result = path;
    return 0;
  }
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0)
      return failWithLastError();
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.assign(length, L'\0'); // the size needed, its terminator included
  }
  // A device is no file: nothing of it is ever found, opened or stamped.
  if (isDevicePath(full))
    return failWithSystemError(ERROR_FILE_NOT_FOUND);
  result = extendedPath(full);
  return 0;
}

std::wstring foundPath(const std::wstring &folder, const std::wstring &name) {
  std::wstring path = folder;
  if (!path.empty() && !isSeparator(path.back()))
    path += L'\\';
  return path + name;
}

bool isOnShare(const std::wstring &fullPath) {
  if (isUncPath(fullPath))
    return true;
  const std::wstring root = driveRoot(fullPath);
  return !root.empty() && GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

} // namespace win32
} // namespace platform
