// Fault injection on the real binary, a bounded selection for every build: each failure point
// once at its first, a middle and its last call, every call of each function, random failures at
// several probabilities, and libfiu's own random failures. Some cases use a folder wide enough
// that the run starts workers (unless MERVIK_JOBS=1). tests/faults/run-fault-sweep.sh runs every
// call of every point and many more seeds.
#include "tests/faults/fault_case.h"

#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace faults;
using namespace reliability;

namespace {

std::string preload() {
  return "LD_PRELOAD=" + shimPath();
}

/// The failures the shim reports having made in the case; -1 when it cannot tell (libfiu).
int expectHeld(const FaultCase &faultCase, bool mustInject = true) {
  const Verdict verdict = runFaultCase(faultCase);
  EXPECT_TRUE(verdict.held) << describe(verdict) << "\n" << verdict.output;
  if (mustInject) {
    EXPECT_GT(verdict.injected, 0) << "the case made no failure, so it proves nothing";
  }
  return verdict.injected;
}

TEST(FaultTest, TheCaseItselfRunsCleanWithoutFailures) {
  const Verdict verdict = runFaultCase({Mode::TimeAndDate, {preload()}, {}});
  EXPECT_TRUE(verdict.held) << describe(verdict) << "\n" << verdict.output;
  EXPECT_EQ(verdict.exitCode, 0);
  EXPECT_EQ(verdict.reported, 10) << "every file of the folder is stamped";
  EXPECT_EQ(verdict.kept, 0);
  EXPECT_EQ(verdict.injected, 0);
}

// On a share each question is a round trip: a folder searched is asked for its file system once,
// whichever the folder (the current one, asked by name, or one opened for the search). The one
// worker stamping asks once more, at its first file, whether the file system takes a stamp that
// leaves the access time alone; no further file of that file system asks again.
TEST(FaultTest, AFolderSearchedIsAskedForItsFileSystemOnce) {
  ScratchFolder folder("mervik-fault-statfs");
  makeFolder(folder.at("sub"));
  for (const char *name : {"a.dat", "b.dat", "sub/c.dat"})
    writeFile(folder.at(name), name);
  for (const char *target : {"*.dat", "sub/*.dat"}) {
    SCOPED_TRACE(target);
    ScratchFolder countFolder("mervik-fault-count");
    Command command;
    command.arguments = {"/s", target};
    command.environment = {preload(), "MERVIK_FAIL_COUNTS=" + countFolder.at("counts"),
                           sanitizerOptions(), "MERVIK_JOBS=1"};
    command.folder = folder.path;
    EXPECT_EQ(runCommand(command, 60).exitCode, 0);
    std::map<std::string, unsigned long> counts = readCallCounts(countFolder.at("counts"));
    EXPECT_GT(counts["futimens"], 0UL) << "the shim saw none of the program's calls";
    EXPECT_EQ(counts["statfs"] + counts["fstatfs"], 2UL);
  }
}

TEST(FaultTest, EachFailurePointAtItsFirstMiddleAndLastCall) {
  // On workers, a numbered call falls on whichever file's call comes at that number.
  for (int matches : {fewMatches, matchesForWorkers}) {
    const std::map<std::string, unsigned long> counts = countCalls(Mode::TimeAndDate, matches);
    ASSERT_GT(counts.at("futimens"), 0UL) << "the shim saw none of the program's calls";
    // Rows: every function the shim covers; columns: the call numbers failed, one case each.
    for (const std::string &name : shimFunctions()) {
      const unsigned long calls = counts.at(name);
      for (unsigned long call : std::set<unsigned long>{1UL, (calls + 1) / 2, calls}) {
        if (call == 0 || call > calls)
          continue;
        const std::string fail = name + ":" + std::to_string(call);
        SCOPED_TRACE(fail + " among " + std::to_string(matches) + " matches");
        expectHeld({Mode::TimeAndDate, {preload(), "MERVIK_FAIL=" + fail}, {}, matches});
      }
    }
  }
}

TEST(FaultTest, EveryCallOfOneFunctionFails) {
  // Columns: mode, the function whose every call fails, plain files the wildcard matches. Only
  // calls that are not tried again fail among the many: every file's 15 attempts would take
  // seconds (the sweep has them).
  const struct {
    Mode mode;
    const char *function;
    int matches;
  } cases[] = {
      {Mode::TimeAndDate, "openat", fewMatches},
      {Mode::TimeAndDate, "read", fewMatches},
      {Mode::TimeAndDate, "write", fewMatches},
      {Mode::TimeAndDate, "fstat", fewMatches},
      {Mode::TimeAndDate, "fstatat", fewMatches},
      {Mode::TimeAndDate, "fcntl", fewMatches},
      {Mode::TimeAndDate, "futimens", fewMatches},
      {Mode::TimeAndDate, "readdir", fewMatches},
      {Mode::TimeAndDate, "fdopendir", fewMatches},
      {Mode::Master, "fstat", fewMatches},
      {Mode::Master, "flock", fewMatches},
      {Mode::TimeOnly, "fstat", fewMatches},
      {Mode::TimeOnly, "futimens", fewMatches},
      {Mode::TimeAndDate, "fcntl", matchesForWorkers},
      {Mode::TimeOnly, "futimens", matchesForWorkers},
  };
  for (const auto &row : cases) {
    const std::string fail = std::string(row.function) + ":*";
    SCOPED_TRACE(std::string(modeName(row.mode)) + " " + fail + " among " +
                 std::to_string(row.matches) + " matches");
    expectHeld({row.mode, {preload(), "MERVIK_FAIL=" + fail}, {}, row.matches});
  }
}

TEST(FaultTest, RandomFailuresOfEveryCoveredFunction) {
  // Columns: mode, probability of each call failing, seeds tried, plain files the wildcard
  // matches.
  const struct {
    Mode mode;
    const char *probability;
    int seeds;
    int matches;
  } cases[] = {
      {Mode::TimeAndDate, "0.05", 4, fewMatches},
      {Mode::TimeAndDate, "0.2", 4, fewMatches},
      {Mode::TimeAndDate, "0.5", 2, fewMatches},
      {Mode::Master, "0.1", 3, fewMatches},
      {Mode::TimeOnly, "0.1", 3, fewMatches},
      {Mode::TimeAndDate, "0.02", 4, matchesForWorkers},
      {Mode::Master, "0.05", 3, matchesForWorkers},
  };
  for (const auto &row : cases) {
    const std::string rowName = std::string(modeName(row.mode)) + " p=" + row.probability +
                                " among " + std::to_string(row.matches) + " matches";
    int injected = 0;
    for (int seed = 1; seed <= row.seeds; ++seed) {
      SCOPED_TRACE(rowName + " seed=" + std::to_string(seed));
      // A low probability may happen to fail nothing in a short run; the case still must hold.
      injected += expectHeld({row.mode,
                              {preload(), std::string("MERVIK_FAIL_PROBABILITY=") + row.probability,
                               "MERVIK_FAIL_SEED=" + std::to_string(seed)},
                              {},
                              row.matches},
                             false);
    }
    // A probability the shim does not act on would leave only clean runs, which hold trivially.
    EXPECT_GT(injected, 0) << rowName << ": no seed made a failure, so the row proves nothing";
  }
}

TEST(FaultTest, LibfiuRandomFailuresOfPosixInputOutput) {
  if (!reliability::hasProgram("fiu-run"))
    GTEST_SKIP() << "fiu-run is not installed (Debian package fiu-utils)";
  if (!libfiuRunsHere())
    GTEST_SKIP() << "the binary does not run under libfiu's preload at all (a sanitizer build)";
  // Columns: probability of each posix/io call failing, runs.
  const struct {
    const char *probability;
    int runs;
  } cases[] = {{"0.1", 4}, {"0.3", 3}, {"0.6", 2}};
  for (const auto &row : cases)
    for (int run = 1; run <= row.runs; ++run) {
      SCOPED_TRACE(std::string("p=") + row.probability + " run " + std::to_string(run));
      expectHeld({Mode::TimeAndDate,
                  {},
                  {"fiu-run", "-x", "-f", "", "-c",
                   std::string("enable_random name=posix/io/*,probability=") + row.probability}},
                 false);
    }
}

TEST(FaultTest, AReadErrorPartWayThroughAListFileIsReported) {
  // The list's first read succeeds, its second fails: the names after the failure are not
  // stamped, and the list file's message says so instead of a silent end.
  reliability::ScratchFolder folder;
  reliability::writeFile(folder.at("a.txt"), "a");
  reliability::writeFile(folder.at("b.txt"), "b");
  reliability::setModified(folder.at("b.txt"), 631249446);
  std::string list = "a.txt\n";
  while (list.size() < 5000)
    list += "pad ;/X an excluded line that only makes the list longer\n";
  list += "b.txt\n";
  reliability::writeFile(folder.at("names.lst"), list);
  reliability::Command command;
  command.arguments = {"/t:12:00:00", "/d:01/01/2000", "@names.lst"};
  command.environment = {preload(), "MERVIK_FAIL=read:2", sanitizerOptions()};
  command.folder = folder.path;
  const reliability::Outcome outcome = reliability::runCommand(command);
  EXPECT_EQ(outcome.output, reliability::reportStart() + "01/01/2000 12:00:00  a.txt\n"
                                                         "Could not open: names.lst\n");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(reliability::modified(folder.at("b.txt")).tv_sec, 631249446);
}

TEST(FaultTest, AFailedStatOfALinkAmongTheMatchesIsNeverSilent) {
  // Whether a link found by a wildcard leads to an ordinary file takes a stat of its target.
  // When that stat fails for a reason other than a missing target, the link must not drop out
  // of the matches unreported: it is either stamped or named by a message. The link's stat is
  // among the run's first ones.
  // Columns: the fstatat calls failed.
  for (const char *fail : {"fstatat:1", "fstatat:2", "fstatat:3", "fstatat:*"}) {
    SCOPED_TRACE(fail);
    expectHeld({Mode::TimeAndDate, {preload(), std::string("MERVIK_FAIL=") + fail}, {}});
  }
}

} // namespace
