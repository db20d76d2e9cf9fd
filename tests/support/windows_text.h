// Test support on Windows: UTF-8 and UTF-16 texts, and a command line the C runtime splits back
// into the same arguments.
#pragma once

#include <string>

namespace testing_support {

std::wstring wide(const std::string &text);
std::string utf8(const std::wstring &text);

/// Quotes one argument so that the C runtime's splitting gives it back unchanged.
std::wstring quotedArgument(const std::wstring &argument);

} // namespace testing_support
