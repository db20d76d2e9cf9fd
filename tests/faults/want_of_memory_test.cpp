// The system refusing a call for want of memory (ENOMEM, as a container at its memory limit
// answers), made by the shim on the real program: a list file, a master file or a search it
// meets ends the run as the program ends for want of memory, after every line of a file already
// stamped, and never reads as a file that is missing or cannot be opened.
#include "tests/faults/fault_case.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

const std::string abnormalEnd = "Abnormal program termination\n";
const std::string oldStamp = "02/03/2001 04:05:06";

std::vector<std::string> shimEnvironment(const std::string &rules, const std::string &counts,
                                         const std::string &log = "") {
  std::vector<std::string> environment = {"LD_PRELOAD=" + faults::shimPath(),
                                          faults::sanitizerOptions()};
  if (!rules.empty())
    environment.push_back("MERVIK_FAIL=" + rules);
  if (!counts.empty())
    environment.push_back("MERVIK_FAIL_COUNTS=" + counts);
  if (!log.empty())
    environment.push_back("MERVIK_FAIL_LOG=" + log);
  return environment;
}

/// How many calls of each function the shim saw in a run without failures, with `more` set too.
std::map<std::string, unsigned long> callsOf(const std::vector<std::string> &arguments,
                                             const TempFolder &folder,
                                             const std::vector<std::string> &more = {}) {
  const std::string counts = folder.at("counts.txt");
  std::vector<std::string> environment = shimEnvironment("", counts);
  environment.insert(environment.end(), more.begin(), more.end());
  runProgram(arguments, folder.path, environment);
  return faults::readCallCounts(counts);
}

class WantOfMemoryTest : public ::testing::Test {
protected:
  TempFolder folder;

  // The later target's files lie in a folder of their own, which no earlier search has read.
  const std::vector<std::string> files = {"a.txt", "master.ref", "sub/b1.txt", "sub/b2.txt"};

  void SetUp() override {
    makeFolder(folder.at("sub"));
    for (const std::string &name : files)
      writeFile(folder.at(name), name);
    writeFile(folder.at("sub/list.lst"), "sub/b1.txt\nsub/b2.txt\n");
    resetStamps();
  }

  void resetStamps() {
    for (const std::string &name : files)
      setModified(folder.at(name), 2001, 2, 3, 4, 5, 6);
  }

  void expectKept(const std::vector<std::string> &names) {
    for (const std::string &name : names)
      EXPECT_EQ(modified(folder.at(name)), oldStamp) << name;
  }

  /// Runs "/t:10:20:30 a.txt TARGET", with `more` in the environment, while `function` fails for
  /// want of memory at the first call TARGET makes (and every later one when `fromThenOn`),
  /// a.txt back at its old stamp first. `failed`: whether any call met that failure (the shim
  /// logs a line for each); a run that needs no such call is whole.
  RunResult runWithTargetFailing(const char *target, const char *function, bool fromThenOn,
                                 const std::vector<std::string> &more, bool &failed) {
    const std::vector<std::string> before = {"/t:10:20:30", "a.txt"};
    const std::map<std::string, unsigned long> calls = callsOf(before, folder, more);
    resetStamps();
    std::vector<std::string> arguments = before;
    arguments.push_back(target);
    const std::string rule = std::string(function) + ":" + std::to_string(calls.at(function) + 1) +
                             (fromThenOn ? "+=12" : "=12");
    const std::string log = folder.at("failures.txt");
    std::remove(log.c_str());
    std::vector<std::string> environment = shimEnvironment(rule, "", log);
    environment.insert(environment.end(), more.begin(), more.end());
    const RunResult result = runProgram(arguments, folder.path, environment);
    failed = !readFile(log).empty();
    if (!failed) {
      EXPECT_EQ(result.exitCode, 0) << result.errors;
    }
    return result;
  }
};

// Every call of one function fails for want of memory from the first one the second target
// makes: a.txt, before it, is stamped with its line or left alone (a list waits for the lines
// before it, so there it is stamped); the target's files are neither stamped nor called
// missing. A function the target needs no call of fails nothing, and the run is whole; each
// target meets at least one failure. Columns: the second target, the functions.
TEST_F(WantOfMemoryTest, AListOrASearchTheSystemHasNoMemoryForEndsTheRun) {
  for (const char *target : {"@sub/list.lst", "sub/b*.txt", "sub/b1.txt"}) {
    std::size_t failedFunctions = 0;
    for (const char *function : {"fstatat", "openat", "read"}) {
      SCOPED_TRACE(std::string(target) + ", " + function);
      bool failed = false;
      const RunResult result = runWithTargetFailing(target, function, true, {}, failed);
      if (!failed)
        continue;
      ++failedFunctions;
      // a.txt may still wait to be handed to a worker when the search fails: the end then
      // leaves it as it was, without a line.
      const std::string aLine = "02/03/2001 10:20:30  a.txt\n";
      if (target[0] == '@' || result.output != reportStart()) {
        EXPECT_EQ(result.output, reportStart() + aLine);
      } else {
        expectKept({"a.txt"});
      }
      EXPECT_EQ(result.errors, abnormalEnd);
      EXPECT_EQ(result.exitCode, 3);
      expectKept({"sub/b1.txt", "sub/b2.txt"});
    }
    EXPECT_GT(failedFunctions, 0u) << target << ": no failure was made, so it proves nothing";
  }
}

// One call refused for want of memory where a list is opened or read: a run with workers has
// taken their room by then (the walk waits for the earlier files before it opens a list), gives
// it up and tries once more, as one worker would have had that room, and reports every file; one
// worker has nothing to give up, and its run ends as above.
TEST_F(WantOfMemoryTest, AListRefusedOnceIsTriedAgainInOneWorkersRoom) {
  const std::string line = "02/03/2001 10:20:30  ";
  std::size_t failedFunctions = 0;
  for (const char *function : {"fstatat", "openat", "read"}) {
    for (const char *jobs : {"MERVIK_JOBS=8", "MERVIK_JOBS=1"}) {
      SCOPED_TRACE(std::string(function) + ", " + jobs);
      bool failed = false;
      const RunResult result =
          runWithTargetFailing("@sub/list.lst", function, false, {jobs}, failed);
      if (!failed)
        continue;
      ++failedFunctions;
      const std::string aLine = line + "a.txt\n";
      if (std::string(jobs) == "MERVIK_JOBS=1") {
        EXPECT_EQ(result.output, reportStart() + aLine);
        EXPECT_EQ(result.errors, abnormalEnd);
        EXPECT_EQ(result.exitCode, 3);
        expectKept({"sub/b1.txt", "sub/b2.txt"});
        continue;
      }
      EXPECT_EQ(result.output,
                reportStart() + aLine + line + "SUB/b1.txt\n" + line + "SUB/b2.txt\n");
      EXPECT_EQ(result.errors, "");
      EXPECT_EQ(result.exitCode, 0);
    }
  }
  EXPECT_EQ(failedFunctions, 6u) << "each run must meet its failure, or it proves nothing";
}

// The master file's stamp cannot be read for want of memory: the run ends before its report,
// not with "Could not open master.ref" as for a master file that is not there.
TEST_F(WantOfMemoryTest, AMasterFileTheSystemHasNoMemoryForEndsTheRun) {
  for (const char *rule : {"fstatat:1+=12", "openat:1+=12"}) {
    SCOPED_TRACE(rule);
    const RunResult result =
        runProgram({"/m:master.ref", "a.txt"}, folder.path, shimEnvironment(rule, ""));
    EXPECT_EQ(result.output, reportStart().substr(0, reportStart().find("Date ")));
    EXPECT_EQ(result.errors, abnormalEnd);
    EXPECT_EQ(result.exitCode, 3);
    expectKept({"a.txt"});
  }
}

} // namespace
