// Standard output as a text stream on Windows, seen in the real program's bytes: every line end
// is carriage return plus line feed, names are UTF-8, and the help screen without a console is
// plain text on standard error.
#include "platform/platform.h"
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using win32_testing::TempFolder;

/// True when every line feed has a carriage return before it.
bool hasOnlyCrLfLineEnds(const std::string &text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      return false;
  return true;
}

TEST(StandardOutputTest, TheReportEndsItsLinesInCarriageReturnAndLineFeed) {
  const TempFolder folder;
  win32_testing::writeFile(folder.at("a.txt"), "a");
  win32_testing::writeFile(folder.at("\xC3\xA9t\xC3\xA9.txt"), "e");
  const testing_support::RunResult run = testing_support::runProgramAsWritten(
      {"/t:15:40:00", "/d:10-22-94", "a.txt", "missing.txt", "\xC3\xA9t\xC3\xA9.txt"}, folder.path);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, win32_testing::reportStart() + "10/22/1994 15:40:00  a.txt\r\n" +
                            "Could not find: MISSING.TXT\r\n" +
                            "10/22/1994 15:40:00  \xC3\xA9t\xC3\xA9.txt\r\n");
  EXPECT_TRUE(hasOnlyCrLfLineEnds(run.output));
  EXPECT_EQ(run.errors, "");
}

TEST(StandardOutputTest, ARefusedCommandLineEndsItsLinesTheSameWay) {
  const TempFolder folder;
  const testing_support::RunResult run =
      testing_support::runProgramAsWritten({"/s", "/s"}, folder.path);
  const std::string start = win32_testing::reportStart();
  const std::string banner = start.substr(0, start.find("Date"));
  EXPECT_EQ(run.exitCode, 1);
  // The banner, then the parser's one message; no report header.
  EXPECT_EQ(run.output.rfind(banner, 0), 0u) << run.output;
  EXPECT_GT(run.output.size(), banner.size() + 2);
  EXPECT_EQ(run.output.find("Date       Time"), std::string::npos);
  EXPECT_EQ(run.output.substr(run.output.size() - 2), "\r\n");
  EXPECT_TRUE(hasOnlyCrLfLineEnds(run.output)) << run.output;
}

TEST(StandardOutputTest, WithoutAConsoleTheHelpIsPlainTextOnStandardError) {
  const TempFolder folder;
  // Columns: arguments, whether the closing message follows the help text.
  const struct {
    std::vector<std::string> arguments;
    bool incomplete;
  } cases[] = {
      {{}, false},
      {{"/?"}, false},
      {{"/s"}, true},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.arguments.empty() ? std::string("no argument") : row.arguments[0]);
    const testing_support::RunResult run =
        testing_support::runProgramAsWritten(row.arguments, folder.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find("Sets a file's time/date.\r\n"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("wildcards in filenames. Examples:\r\n"), std::string::npos);
    EXPECT_EQ(run.errors.find("Incomplete command line arguments\r\n") != std::string::npos,
              row.incomplete);
    EXPECT_EQ(run.errors.find("-- More --"), std::string::npos);
    EXPECT_TRUE(hasOnlyCrLfLineEnds(run.errors));
    for (char c : run.errors)
      EXPECT_FALSE(static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xA4)
          << "a colour or paging code reached the text";
  }
}

TEST(StandardOutputTest, ALostWriteIsReportedWhenTheOutputIsFinished) {
  const TempFolder folder;
  const std::string path = folder.at("readonly.txt");
  win32_testing::writeFile(path, "");
  // A handle that may not be written stands in for a full disk or a closed pipe.
  HANDLE unwritable = CreateFileW(win32_testing::wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(unwritable, INVALID_HANDLE_VALUE);
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, unwritable);
  platform::standardOutput() << "a line\n";
  const int status = platform::finishStandardOutput();
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(unwritable);
  EXPECT_EQ(status, 1);
  EXPECT_STRNE(platform::lastErrorText(), "");
}

} // namespace
