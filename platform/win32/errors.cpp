// The reason for the last failure, and the conversions every Windows service needs.
#include "platform/win32/windows_support.h"

namespace platform {
namespace {

std::string &lastError() {
  static std::string text;
  return text;
}

} // namespace

const char *lastErrorText() {
  return lastError().c_str();
}

namespace win32 {

int failWith(const char *reason) {
  lastError() = reason;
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
  lastError() = text;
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
