// The program's arguments on Windows. The system keeps the command line in UTF-16, and the
// arguments are rebuilt from it into the UTF-8 of every other text of the program: the vector
// main is handed passes through the ANSI code page, and where the system does not honour the
// manifest's UTF-8 (before Windows 10 1903) a name outside that code page would reach the
// program as a look-alike ("a" for alpha) or as "?", a wildcard.
#include "platform/win32/windows_support.h"

namespace {

/// The C runtime's start-up record, of which the split reads the allocation mode alone.
struct StartupRecord {
  int newMode;
};

} // namespace

// The C runtime's own split of the UTF-16 command line, the one a wide entry point is handed.
// It is used rather than the shell's CommandLineToArgvW, which reads a doubled quote inside a
// quoted run otherwise ("a""b" c is one argument to it and two to the runtime).
extern "C" int __cdecl __wgetmainargs(int *count, wchar_t ***arguments, wchar_t ***environment,
                                      int expandWildcards, StartupRecord *startup);

namespace platform {

std::vector<std::string> programArguments(int count, char **arguments) {
  int wideCount = 0;
  wchar_t **wide = nullptr;
  wchar_t **environment = nullptr;
  StartupRecord startup{0};
  // No wildcard is expanded: the program matches its patterns itself, with DOS's rules.
  // Only when memory runs out is there no split: main's vector is still the command line.
  if (__wgetmainargs(&wideCount, &wide, &environment, 0, &startup) != 0 || wide == nullptr)
    return std::vector<std::string>(arguments, arguments + count);
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(wideCount));
  for (int i = 0; i < wideCount; ++i)
    texts.push_back(win32::narrowReplacing(wide[i]));
  return texts;
}

} // namespace platform
