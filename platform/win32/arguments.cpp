// The program's arguments on Windows. The system keeps the command line in UTF-16, and the
// arguments are rebuilt from it into the UTF-8 of every other text of the program: the vector
// main is handed passes through the ANSI code page, and where the system does not honour the
// manifest's UTF-8 (before Windows 10 1903) a name outside that code page would reach the
// program as a look-alike ("a" for alpha) or as "?", a wildcard.
#include "platform/win32/windows_support.h"

#include <shellapi.h>

namespace platform {

std::vector<std::string> programArguments(int count, char **arguments) {
  int wideCount = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  // Only when memory runs out: the vector the C runtime built is still the command line.
  if (wide == nullptr)
    return std::vector<std::string>(arguments, arguments + count);
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(wideCount));
  for (int i = 0; i < wideCount; ++i)
    texts.push_back(win32::narrowReplacing(wide[i]));
  LocalFree(wide);
  return texts;
}

} // namespace platform
