// Open File with the sharing mode that denies every other open, Read File and Close File.
#include "platform/win32/windows_support.h"

#include <algorithm>

namespace platform {

// A name stored on Windows holds no "\", "/" or ":", so a found path reads as a typed one.
int openDenyAll(const char *path, AccessMode mode, FileHandle &handle, PathWords) {
  handle = FileHandle{};
  std::wstring widePath;
  if (win32::widen(path, widePath) != 0)
    return 1;
  // Share mode 0: while this handle is open every other open of the file fails at once with a
  // sharing violation, and an open that meets another's handle fails the same way instead of
  // waiting. Read/write access includes the right to set the file's times.
  const DWORD access = mode == AccessMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // Windows refuses to write a read-only file, but wine keeps the attribute in the Unix
  // permissions, which do not stop a program run by root; asked here, it holds for everyone.
  if (mode == AccessMode::ReadWrite) {
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      return win32::failWithSystemError(ERROR_ACCESS_DENIED);
  }
  HANDLE file = CreateFileW(widePath.c_str(), access, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return win32::failWithLastError();
  // Only files on disk: a device such as CON, NUL or a pipe opens too, but a list file or master
  // file named so would wait for input or read nothing that is a file's.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return win32::failWith("Not a file on disk");
  }
  handle = win32::fileHandle(file);
  return 0;
}

int readFile(FileHandle handle, char *buffer, std::size_t size, std::size_t &count) {
  count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD read = 0;
  if (!ReadFile(win32::systemHandle(handle), buffer, wanted, &read, nullptr))
    return win32::failWithLastError();
  count = read;
  return 0;
}

int closeFile(FileHandle handle) {
  if (!CloseHandle(win32::systemHandle(handle)))
    return win32::failWithLastError();
  return 0;
}

} // namespace platform
