// Text conversions for the Windows test support.
#include "tests/support/windows_text.h"

#include <windows.h>

namespace testing_support {

// Converts text between UTF-8 and UTF-16 and quotes single command-line arguments. The functions
// share no state, and empty text returns early because the system calls reject a length of zero.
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
  // With a null buffer and size 0 the call only reports how many bytes are needed.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length,
                      nullptr, nullptr);
  return result;
}

std::wstring quotedArgument(const std::wstring &argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
    return argument;
  std::wstring result = L"\"";
  // Backslashes are literal unless a quote follows, so they wait here: a\b c keeps its one, while
  // a\"b gets three before the quote.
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
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

} // namespace testing_support
