// What the Windows test support shares: UTF-8 and UTF-16 texts, a command line the C runtime
// splits back into the same arguments, and removing a test's folder.
#pragma once

#include <string>

namespace testing_support {

std::wstring wide(const std::string &text);
std::string utf8(const std::wstring &text);

/// Quotes one argument so that the C runtime's splitting gives it back unchanged.
std::wstring quotedArgument(const std::wstring &argument);

/// Removes the folder with everything inside, read-only entries included.
void removeTree(const std::wstring &folder);

} // namespace testing_support
