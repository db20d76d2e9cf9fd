// The reason for the last failure, each thread's record of its failures, and the conversions
// every Windows service needs.
#include "platform/win32/windows_support.h"

#include <utility>

namespace platform {
namespace win32 {
namespace {

// Each thread keeps its own failures, so that a worker's failure never changes the text another
// thread is about to report. The system's fiber-local storage holds them rather than thread_local:
// the compiler's emulation of thread_local starts the threads library in a thread on its first
// use, which opens a handle of its own and may take the number of one the caller just closed.

void deleteFailure(void *failure) {
  delete static_cast<ThreadFailure *>(failure);
}

/// Where the thread keeps its failures should the system have no slot left for them: the
/// emulation then, quirk and all.
ThreadFailure &fallbackFailure() {
  thread_local ThreadFailure failure;
  return failure;
}

void recordText(std::string text, bool wantOfMemory = false) {
  ThreadFailure *failure = threadFailure(true);
  failure->text = std::move(text);
  failure->wantOfMemory = wantOfMemory;
}

} // namespace

ThreadFailure *threadFailure(bool create) {
  static const DWORD index = FlsAlloc(deleteFailure);
  if (index == FLS_OUT_OF_INDEXES)
    return &fallbackFailure();
  auto *failure = static_cast<ThreadFailure *>(FlsGetValue(index));
  if (failure != nullptr || !create)
    return failure;
  failure = new ThreadFailure;
  if (!FlsSetValue(index, failure)) {
    delete failure;
    return &fallbackFailure();
  }
  return failure;
}

} // namespace win32

const char *lastErrorText() {
  const win32::ThreadFailure *failure = win32::threadFailure(false);
  return failure == nullptr ? "" : failure->text.c_str();
}

bool lastFailureForWantOfMemory() {
  const win32::ThreadFailure *failure = win32::threadFailure(false);
  return failure != nullptr && failure->wantOfMemory;
}

namespace win32 {

int failWith(const char *reason) {
  recordText(reason);
  return 1;
}

int failWithSystemError(DWORD code) {
  wchar_t *message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  std::string text;
  if (length == 0 || narrow(message, text) != 0)
    text = "Windows error " + std::to_string(code);
  if (message != nullptr)
    LocalFree(message);
  // The system's messages end in a full stop and a line end; callers put the text inside a line.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  recordText(std::move(text), code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY);
  return 1;
}

int failWithLastError() {
  return failWithSystemError(GetLastError());
}

int widen(const char *text, std::wstring &wide) {
  wide.clear();
  if (*text == '\0')
    return 0;
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (length <= 0)
    return failWithLastError();
  wide.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &wide[0], length);
  wide.pop_back(); // the terminator, counted by the -1 length
  return 0;
}

int narrow(const wchar_t *wide, std::string &text) {
  text.clear();
  if (*wide == L'\0')
    return 0;
  const int length =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0)
    return failWith("The name is not valid Unicode");
  text.resize(static_cast<std::size_t>(length));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, &text[0], length, nullptr, nullptr);
  text.pop_back();
  return 0;
}

std::string narrowReplacing(const std::wstring &wide) {
  if (wide.empty())
    return std::string();
  const auto wideLength = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0)
    return std::string();
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &text[0], length, nullptr, nullptr);
  return text;
}

HANDLE systemHandle(FileHandle handle) {
  return LongToHandle(handle.value);
}

FileHandle fileHandle(HANDLE handle) {
  FileHandle result;
  result.value = HandleToLong(handle);
  return result;
}

} // namespace win32
} // namespace platform
