// The command line end to end: what the real binary prints and its exit code.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace testing_support;

namespace {

/// True when the text has the shape: "#" in the shape stands for any digit, every other
/// character for itself.
bool hasShape(const std::string &text, const std::string &shape) {
  // Equal lengths come first, since the loop uses one index for both strings.
  if (text.size() != shape.size())
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool isDigit = text[i] >= '0' && text[i] <= '9';
    // A "#" asks for a digit and anything else for itself: "1:07" has the shape "#:##", while
    // "1:x7" fails at its third character.
    if (shape[i] == '#' ? !isDigit : text[i] != shape[i])
      return false;
  }
  return true;
}

class CommandLineTest : public ::testing::Test {
protected:
  // Made and removed with the fixture object, so no test sees files or stamps left by another.
  TempFolder folder;
  void SetUp() override {
    writeFile(folder.at("file"), "content");
    writeFile(folder.at("master"), "m");
    // A fixed stamp for the /m rows to copy; its seconds are even, so the two-second resolution
    // leaves it whole.
    setModified(folder.at("master"), 1994, 10, 22, 15, 40, 0);
  }
};

// Columns: arguments, everything printed after the banner, exit code.
struct RefusalCase {
  std::vector<std::string> arguments;
  std::string message;
};

// The rows fix which complaint wins when several apply. Switches are judged from left to right, so
// "/x /s /s" is an unknown switch but "/s /s /x" a duplicate. A repeated switch is refused before
// its value is looked at, as "/t:s /t:bad" shows, and a bad value or a master that cannot be
// opened comes before a forbidden combination.
TEST_F(CommandLineTest, RefusedCommandLinesPrintOneMessageAfterTheBanner) {
  const RefusalCase cases[] = {
      {{"/s", "/s", "file"}, "Duplicate option: /s\n"},
      {{"/s", "/S", "file"}, "Duplicate option: /S\n"},
      {{"/t:12:00:00", "/t:13:00:00", "file"}, "Duplicate option: /t:13:00:00\n"},
      {{"/d:s", "/D:01/01/95", "file"}, "Duplicate option: /D:01/01/95\n"},
      {{"/m:master", "/m:missing", "file"}, "Duplicate option: /m:missing\n"},
      {{"/t:s", "/t:bad", "file"}, "Duplicate option: /t:bad\n"},
      {{"/s", "/t:s", "file"}, "That combination of switches is not allowed\n"},
      {{"/s", "/m:master", "file"}, "That combination of switches is not allowed\n"},
      {{"/m:master", "/d:s", "file"}, "That combination of switches is not allowed\n"},
      {{"/s", "/t:s", "/d:s", "file"}, "That combination of switches is not allowed\n"},
      {{"/m:A", "/s", "file"}, "Could not open A\n"},
      {{"/m:", "file"}, "Could not open \n"},
      {{"/t:s", "/d:s"}, "Nothing to do!\n"},
      {{"/t:12:00:00", "/d:01/01/95"}, "Nothing to do!\n"},
      {{"file", "file2"}, "Time/date option was not specified\n"},
      {{"/x", "file"}, "Unknown switch: /x\n"},
      {{"/", "file"}, "Unknown switch: /\n"},
      {{"/S:", "file"}, "Unknown switch: /S:\n"},
      {{"/?", "file"}, "Unknown switch: /?\n"},
      {{"/d:13/01/94", "file"}, "Invalid date string: 13/01/94\n"},
      {{"/d:", "file"}, "Invalid date string: \n"},
      {{"/t:", "file"}, "Invalid time string \n"},
      {{"/t:24:00:00", "file"}, "Invalid time string 24:00:00\n"},
      {{"/T:7:00:00", "file"}, "Invalid time string 7:00:00\n"},
      {{"/x", "/s", "/s"}, "Unknown switch: /x\n"},
      {{"/s", "/s", "/x"}, "Duplicate option: /s\n"},
      {{"/t:bad", "/s"}, "Invalid time string bad\n"},
  };
  for (const RefusalCase &row : cases) {
    std::string joined;
    for (const std::string &argument : row.arguments)
      joined += argument + " ";
    SCOPED_TRACE(joined);
    const RunResult run = runProgram(row.arguments, folder.path);
    // The whole output is compared, so a second message or the start of a report would fail the
    // row.
    EXPECT_EQ(run.output, banner() + row.message);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(readFile(folder.at("file")), "content");
  }
}

TEST_F(CommandLineTest, RefusedCommandLineStampsNothing) {
  setModified(folder.at("file"), 2001, 2, 3, 4, 5, 6);
  // The file is named before the switch that spoils the line, so this passes only if the whole
  // line is judged before the first file is stamped.
  const RunResult run = runProgram({"/m:master", "file", "/t:s"}, folder.path);
  EXPECT_EQ(run.output, banner() + "That combination of switches is not allowed\n");
  EXPECT_EQ(modified(folder.at("file")), "02/03/2001 04:05:06");
}

// Columns: arguments, the report line for "file" ("#" for a digit that comes from the clock).
struct AcceptedCase {
  std::vector<std::string> arguments;
  std::string reportLine;
};

// One file serves all the rows, so their order counts: /t:12:30:45 keeps the date 10/22/1994 that
// the master row left, and its 45 seconds become 44. "FILE" is reported under its stored name,
// "soon" and "Sunday" take the clock, and "-s" is a file name, not a switch.
TEST_F(CommandLineTest, AcceptedCommandLinesStampAndReport) {
  setModified(folder.at("file"), 2001, 2, 3, 4, 5, 6);
  // The fixed "20" ties these rows to a clock in the years 2000 to 2099.
  const std::string clock = "##/##/20## ##:##:##";
  const AcceptedCase cases[] = {
      {{"/s", "file"}, clock + "  file\n"},
      {{"FILE", "/S"}, clock + "  file\n"},
      {{"/m:master", "file"}, "10/22/1994 15:40:00  file\n"},
      {{"/M:MASTER", "file"}, "10/22/1994 15:40:00  file\n"},
      // Each row starts from what the row before left on the file.
      {{"/t:12:30:45", "file"}, "10/22/1994 12:30:44  file\n"},
      {{"/d:10-22-94", "file"}, "10/22/1994 12:30:44  file\n"},
      {{"/D:12/31/2099", "/T:23:59:59", "file"}, "12/31/2099 23:59:58  file\n"},
      {{"/t:soon", "/d:02/02/2002", "file"}, "02/02/2002 ##:##:##  file\n"},
      {{"/t:01:21:00", "/d:Sunday", "file"}, "##/##/20## 01:21:00  file\n"},
      {{"/s", "-s"}, "Could not find: -S\n"},
  };
  for (const AcceptedCase &row : cases) {
    SCOPED_TRACE(row.arguments.front() + " " + row.arguments.back());
    const RunResult run = runProgram(row.arguments, folder.path);
    EXPECT_EQ(run.exitCode, 0);
    // This has to stop the test on a mismatch: with output shorter than the report's start, the
    // substr below would throw.
    ASSERT_EQ(run.output.substr(0, reportStart().size()), reportStart());
    EXPECT_TRUE(hasShape(run.output.substr(reportStart().size()), row.reportLine)) << run.output;
  }
}

TEST_F(CommandLineTest, SystemClockIsTheProgramsStart) {
  const std::time_t before = std::time(nullptr);
  // Naming the file twice gives two report lines to compare; the times taken around the run bound
  // the clock reading the program can have made.
  const RunResult run = runProgram({"/s", "file", "file"}, folder.path);
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(run.exitCode, 0);
  const std::string stamped = modified(folder.at("file"));
  // Both report lines carry the one clock reading, and the file carries it too.
  EXPECT_EQ(run.output.substr(reportStart().size()), stamped + "  file\n" + stamped + "  file\n");
  // Two-second resolution: the stamp is the start rounded down to an even second.
  EXPECT_GE(modifiedSeconds(folder.at("file")), before - 1);
  // Rounding goes down only, so the upper bound needs no allowance, while a start at second 5 is
  // stamped 4 and needs the one second given below.
  EXPECT_LE(modifiedSeconds(folder.at("file")), after);
}

// A name that matches nothing is reported in upper case after the normal start of a report, and
// unlike a refused command line it does not make the exit code 1.
TEST_F(CommandLineTest, NothingFoundStillExitsZero) {
  const RunResult run = runProgram({"/s", "nothing.here"}, folder.path);
  EXPECT_EQ(run.output, reportStart() + "Could not find: NOTHING.HERE\n");
  EXPECT_EQ(run.exitCode, 0);
}

} // namespace
