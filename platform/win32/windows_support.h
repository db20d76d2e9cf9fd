// What the Windows variant's files share: failures recorded in the system's words, the
// conversion between the program's UTF-8 texts and the system's UTF-16 ones, and the handle
// behind a FileHandle.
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

/// What the system keeps of the file a full path leads to, links followed: read through an open
/// without any access right, which no other open refuses, so a file another program holds still
/// tells. ERROR_SUCCESS, or the system's error code.
DWORD readFileInformation(const std::wstring &fullPath, BY_HANDLE_FILE_INFORMATION &information);

/// True for a system error code (GetLastError's kind) that only another program's hold of the
/// file explains, which a later attempt may find gone.
bool isHoldError(DWORD code);

/// Records, for lastFailureIsHeld, whether the open that just failed met another program's hold.
void recordHeld(bool held);

/// Records, for getStampRefusal, what the stamp that was just refused left on the file.
void recordStampRefusal(const StampRefusal &refusal);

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
