// Open File with the sharing mode that denies every other open, Read File and Close File.
#include "platform/win32/system_path.h"
#include "platform/win32/windows_support.h"

#include <algorithm>

namespace platform {
namespace {

/// A failed open: the reason, and whether another program's hold explains it.
int refuseOpen(DWORD code) {
  win32::failWithSystemError(code);
  win32::recordHeld(win32::isHoldError(code));
  return 1;
}

int refuseOpen(const char *reason) {
  win32::failWith(reason);
  win32::recordHeld(false);
  return 1;
}

} // namespace

// A name stored on Windows holds no "\", "/" or ":", so a found path reads as a typed one.
int openDenyAll(const char *path, AccessMode mode, FileHandle &handle, PathWords) {
  handle = FileHandle{};
  std::wstring fullPath;
  // A device (NUL, CON, COM1) is never opened: on a serial port the open alone resets boards.
  if (win32::typedPath(path, fullPath) != 0) {
    win32::recordHeld(false);
    return 1;
  }
  // Share mode 0: while this handle is open every other open of the file fails at once with a
  // sharing violation, and an open that meets another's handle fails the same way instead of
  // waiting. Read/write access includes the right to set the file's times.
  const DWORD access = mode == AccessMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  HANDLE file = CreateFileW(fullPath.c_str(), access, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return refuseOpen(GetLastError());
  // Only files on disk: a pipe or another device reached by its system name would wait for
  // input or read nothing that is a file's.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return refuseOpen("Not a file on disk");
  }
  // Windows refuses to write a read-only file, but wine keeps the attribute in the Unix
  // permissions, which do not stop a program run by root; asked here, it holds for everyone.
  // The handle's file is the one a link leads to, whose attribute is the one that counts.
  if (mode == AccessMode::ReadWrite) {
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(file, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      CloseHandle(file);
      return refuseOpen(ERROR_ACCESS_DENIED);
    }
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
