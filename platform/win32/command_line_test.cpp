// The command line reaches the program whole, whatever the system's ANSI code page: names
// outside it are neither look-alikes nor "?".
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using win32_testing::TempFolder;

TEST(CommandLineTest, NamesOutsideTheAnsiCodePageReachTheProgramWhole) {
  // The program as built, and one without the manifest that makes UTF-8 its code page, as a
  // system before Windows 10 1903 runs it.
  for (const std::string &program :
       {std::string(MERVIK_BINARY), std::string(MERVIK_WITHOUT_MANIFEST)}) {
    SCOPED_TRACE(program);
    const TempFolder folder;
    for (const char *name : {"a.txt", "b.txt", "\xCE\xB1.txt", "\xE4\xB8\xAD.txt"})
      win32_testing::writeFile(folder.at(name), name);
    const testing_support::RunResult run = testing_support::runOtherProgram(
        program, {"/t:12:00:00", "/d:01/01/2000", "\xCE\xB1.txt", "\xE4\xB8\xAD.txt"}, folder.path);
    const std::string line = "01/01/2000 12:00:00  ";
    EXPECT_EQ(run.output, testing_support::reportStart() + line + "\xCE\xB1.txt\n" + line +
                              "\xE4\xB8\xAD.txt\n");
    // The look-alikes keep their time.
    for (const char *name : {"a.txt", "b.txt"})
      EXPECT_NE(win32_testing::lastWriteUniversal(folder.at(name)).wYear, 2000) << name;
  }
}

} // namespace
