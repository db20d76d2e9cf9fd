// The command line reaches the program whole, whatever the system's ANSI code page: names
// outside it are neither look-alikes nor "?".
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <windows.h>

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

// The command tail is split as the C runtime splits it for a wide entry point: a doubled quote
// in a quoted run is a quote and the run goes on to the next quote, so `"x""y" z.txt` is two
// arguments, the second a file to stamp (the shell's CommandLineToArgvW would read one).
TEST(CommandLineTest, TheCommandTailIsSplitAsTheCRuntimeSplitsIt) {
  for (const std::string &program :
       {std::string(MERVIK_BINARY), std::string(MERVIK_WITHOUT_MANIFEST)}) {
    SCOPED_TRACE(program);
    // The full path while the current folder is still the test's: under wine the build's path
    // is a Unix one, which the system would read on the current drive.
    wchar_t fullPath[MAX_PATH];
    ASSERT_NE(GetFullPathNameW(win32_testing::wide(program).c_str(), MAX_PATH, fullPath, nullptr),
              0u);
    const TempFolder folder;
    win32_testing::writeFile(folder.at("z.txt"), "z");
    std::wstring commandLine =
        win32_testing::quotedArgument(fullPath) + L" /t:12:00:00 /d:01/01/2000 \"x\"\"y\" z.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE null =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(null, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = null;
    PROCESS_INFORMATION process{};
    const bool started =
        testing_support::startProcess(fullPath, commandLine, true, DETACHED_PROCESS, nullptr,
                                      win32_testing::wide(folder.path).c_str(), startup, process);
    CloseHandle(null);
    ASSERT_TRUE(started) << "Windows error " << GetLastError();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(win32_testing::lastWriteUniversal(folder.at("z.txt")).wYear, 2000);
  }
}

} // namespace
