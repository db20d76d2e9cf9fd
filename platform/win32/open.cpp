// Open File with the sharing mode that denies every other open of the file's data, Read File
// and Close File.
#include "platform/win32/system_path.h"
#include "platform/win32/windows_support.h"

#include <algorithm>

namespace platform {
namespace {

/// True for a system error code that only another program's hold of the file explains, which a
/// later attempt may find gone.
bool isHoldError(DWORD code) {
  switch (code) {
  case ERROR_SHARING_VIOLATION: // another open's sharing mode, or a running program's file
  case ERROR_LOCK_VIOLATION:    // another program's lock of a range of it
  case ERROR_DRIVE_LOCKED:      // its volume locked by a program that checks or formats it
    return true;
  default:
    return false;
  }
}

/// Records, for lastFailureIsHeld, whether the open that just failed met another program's hold.
void recordHeld(bool held) {
  win32::threadFailure(true)->openHeld = held;
}

/// A failed open: the reason, and whether another program's hold explains it.
int refuseOpen(DWORD code) {
  win32::failWithSystemError(code);
  recordHeld(isHoldError(code));
  return 1;
}

int refuseOpen(const char *reason) {
  win32::failWith(reason);
  recordHeld(false);
  return 1;
}

/// The rights an open asks for in each mode.
DWORD accessFor(AccessMode mode) {
  if (mode == AccessMode::Read)
    return GENERIC_READ;
  // A stamp reads the time, sets it and reads it back: the attributes' rights. It writes no
  // data, so the file is never closed after write access, which on-access scanners and
  // watchers take for a change of its content, and a running program's file, which refuses
  // write access to its data, can be stamped. Reading its data is one right of the sharing
  // check: with it, and share mode 0, every other open that reads, writes or deletes the file
  // meets a sharing violation, as it would meet one with write access; without any, the open
  // would take no part in the check and a held file would be stamped.
  return FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
}

} // namespace

// A name stored on Windows holds no "\", "/" or ":", so a found path reads as a typed one.
int openDenyAll(const char *path, AccessMode mode, FileHandle &handle, PathWords) {
  handle = FileHandle{};
  std::wstring fullPath;
  // A device (NUL, CON, COM1) is never opened: on a serial port the open alone resets boards.
  if (win32::typedPath(path, fullPath) != 0) {
    recordHeld(false);
    return 1;
  }
  // Share mode 0: while this handle is open every other open of the file that reads, writes or
  // deletes it fails at once with a sharing violation, and an open that meets another's handle
  // fails the same way instead of waiting.
  HANDLE file = CreateFileW(fullPath.c_str(), accessFor(mode), 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return refuseOpen(GetLastError());
  // Only files on disk: a pipe or another device reached by its system name would wait for
  // input or read nothing that is a file's.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return refuseOpen("Not a file on disk");
  }
  // The attribute stands for "may not be written". The open asks for no right that it would
  // refuse (Windows sets the times of a read-only file), and wine keeps it in the Unix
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

bool lastFailureIsHeld() {
  const win32::ThreadFailure *failure = win32::threadFailure(false);
  return failure != nullptr && failure->openHeld;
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
