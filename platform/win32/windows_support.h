// What the Windows variant's files share: failures recorded in the system's words, each
// thread's record of its failures, the conversion between the program's UTF-8 texts and the
// system's UTF-16 ones, and the handle behind a FileHandle.
#pragma once

#include "platform/platform.h"

#include <windows.h>

#include <string>

namespace platform {
namespace win32 {

/// Records the reason for a failure; returns 1, so that `return failWith(...)` reads well.
int failWith(const char *reason);

/// Records the system's text for an error code (GetLastError's kind); returns 1.
int failWithSystemError(DWORD code);

/// failWithSystemError(GetLastError()).
int failWithLastError();

/// What a thread keeps of its last failures. Each part is written and read by the service it
/// belongs to; one record holds them all, so that a thread takes one slot of the system's
/// fiber-local storage, not one per service.
struct ThreadFailure {
  std::string text;          ///< the reason, for lastErrorText (errors.cpp)
  bool openHeld = false;     ///< the last failed open met another program's hold (open.cpp)
  StampRefusal stampRefusal; ///< what the last refused stamp left on the file (file_time.cpp)
  bool wantOfMemory = false; ///< the last failure was the system's want of memory (errors.cpp)
};

/// The calling thread's record; nullptr before its first failure, unless `create`.
ThreadFailure *threadFailure(bool create);

/// What the system keeps of the file a full path leads to, links followed: read through an open
/// without any access right, which no other open refuses, so a file another program holds still
/// tells. ERROR_SUCCESS, or the system's error code.
DWORD readFileInformation(const std::wstring &fullPath, BY_HANDLE_FILE_INFORMATION &information);

/// 0: `wide` holds the UTF-8 text in UTF-16. 1: the text is not valid UTF-8 (recorded).
int widen(const char *text, std::wstring &wide);

/// 0: `text` holds the UTF-16 text in UTF-8. 1: the text holds an unpaired surrogate, which no
/// UTF-8 text can name (recorded).
int narrow(const wchar_t *wide, std::string &text);

/// The UTF-16 text in UTF-8, with U+FFFD for each unpaired surrogate.
std::string narrowReplacing(const std::wstring &wide);

/// A FileHandle keeps the system's handle in an int: handles fit in 32 bits, so that 32-bit and
/// 64-bit programs can share them, and INVALID_HANDLE_VALUE is -1 in both.
HANDLE systemHandle(FileHandle handle);
FileHandle fileHandle(HANDLE handle);

/// Writes bytes to standard error as they are, without the text stream's line-end translation,
/// after whatever the stream holds. The console falls back to it when there is no console.
void writeStandardErrorBytes(const char *text, std::size_t length);

} // namespace win32
} // namespace platform
