// A report that cannot be written: standard output closed, a full device, or a pipe whose reader
// has gone. The stamps already
// applied stay applied, standard error says why the report was lost, and the exit code is 1, so
// that a script never takes a lost report for success. With descriptors 0 and 1 both closed the
// files the run opens take their numbers; their contents must not change either.
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace reliability;

namespace {

constexpr std::time_t oldStamp = 631249446; // 01/02/1990 03:04:06
constexpr std::time_t newStamp = 946728000; // 01/01/2000 12:00:00

TEST(OutputFailureTest, ALostReportKeepsTheStampsAndSaysWhyOnStandardError) {
  // Columns: where standard output goes, whether standard input is closed too, the reason.
  const struct {
    OutputTarget output;
    bool closeInput;
    const char *reason;
  } cases[] = {
      {OutputTarget::Closed, false, "Bad file descriptor"},
      {OutputTarget::Closed, true, "Bad file descriptor"},
      {OutputTarget::DevFull, false, "No space left on device"},
      {OutputTarget::DevFull, true, "No space left on device"},
      {OutputTarget::BrokenPipe, false, "Broken pipe"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(std::string(row.reason) + (row.closeInput ? ", input closed" : ""));
    ScratchFolder folder;
    // 300 files through a list: more report than one output block, so that writes fail while
    // the list file is open.
    std::string list;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file-%03d.txt", i);
      names.emplace_back(name);
      writeFile(folder.at(name), std::string("content ") + name);
      setModified(folder.at(name), oldStamp);
      list += std::string(name) + "\n";
    }
    writeFile(folder.at("names.lst"), list);
    writeFile(folder.at("direct.txt"), "direct");
    Command command;
    command.arguments = {"/t:12:00:00", "/d:01/01/2000", "@names.lst", "direct.txt"};
    command.folder = folder.path;
    command.output = row.output;
    if (row.closeInput)
      command.input.clear();
    const Outcome outcome = runCommand(command);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.errors, std::string("mervik: write error: ") + row.reason + "\n");
    int stamped = 0;
    int unchanged = 0;
    for (const std::string &name : names) {
      stamped += modified(folder.at(name)).tv_sec == newStamp;
      unchanged += readFile(folder.at(name)) == "content " + name;
    }
    EXPECT_EQ(stamped, 300);
    EXPECT_EQ(unchanged, 300);
    EXPECT_EQ(modified(folder.at("direct.txt")).tv_sec, newStamp);
    EXPECT_EQ(readFile(folder.at("direct.txt")), "direct");
    EXPECT_EQ(readFile(folder.at("names.lst")), list);
  }
}

// Started with its output and input closed, the program must not let a file it opens take
// their numbers: a report written there would go into a file being stamped, by one worker while
// another holds it open.
TEST(OutputFailureTest, AClosedOutputNeverWritesIntoAFile) {
  ScratchFolder folder;
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%04d.txt", i);
    names.emplace_back(name);
    writeFile(folder.at(name), std::string("content ") + name);
  }
  Command command;
  command.arguments = {"/t:12:00:00", "/d:01/01/2000", "file-*.txt"};
  command.folder = folder.path;
  command.output = OutputTarget::Closed;
  command.input.clear();
  const Outcome outcome = runCommand(command);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.errors, "mervik: write error: Bad file descriptor\n");
  std::vector<std::string> changed;
  int stamped = 0;
  for (const std::string &name : names) {
    if (readFile(folder.at(name)) != "content " + name)
      changed.push_back(name);
    stamped += modified(folder.at(name)).tv_sec == newStamp;
  }
  EXPECT_EQ(changed, std::vector<std::string>{}) << "files whose content the run changed";
  EXPECT_EQ(stamped, 2000);
}

TEST(OutputFailureTest, ARefusedCommandLineWithALostOutputStillEndsWithOne) {
  ScratchFolder folder;
  Command command;
  command.arguments = {"/x", "a.txt"};
  command.folder = folder.path;
  command.output = OutputTarget::DevFull;
  const Outcome outcome = runCommand(command);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.errors, "mervik: write error: No space left on device\n");
}

TEST(OutputFailureTest, TheHelpScreenNeverWritesToStandardOutput) {
  // Without a terminal the help goes to standard error; a full standard output loses nothing.
  ScratchFolder folder;
  Command command;
  command.folder = folder.path;
  command.output = OutputTarget::DevFull;
  const Outcome outcome = runCommand(command);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.errors.find("write error"), std::string::npos);
  EXPECT_EQ(outcome.errors.compare(0, 24, "MERVIK.EXE 04-05-95 1.32"), 0);
}

} // namespace
