// The program's entry on Windows. The arguments come as the system keeps them, in UTF-16, and
// are turned into the UTF-8 of every other text of the program: the C runtime's own argument
// vector passes through the ANSI code page, and where the system does not honour the manifest's
// UTF-8 (before Windows 10 1903) a name outside that code page would reach the program as a
// look-alike ("a" for alpha) or as "?", a wildcard.
#include "front/entry.h"
#include "platform/win32/windows_support.h"

#include <string>
#include <vector>

int wmain(int count, wchar_t **wide) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    texts.push_back(platform::win32::narrowReplacing(wide[i]));
  // The walk upper-cases targets in place, so each argument is a writable string of its own.
  std::vector<char *> arguments;
  for (std::string &text : texts)
    arguments.push_back(&text[0]);
  arguments.push_back(nullptr);
  return runProgram(count, arguments.data());
}
