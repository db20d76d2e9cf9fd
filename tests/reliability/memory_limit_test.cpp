// Runs under an address-space limit (ulimit -v, set in a child shell): at every limit where the
// program runs on one worker, many workers and the default number give no abort and lose no
// line. Every file stamped has its line, and every line its stamp on disk.
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace reliability;

namespace {

constexpr std::time_t oldStamp = 631249446; // 01/02/1990 03:04:06
constexpr std::time_t newStamp = 946728000; // 01/01/2000 12:00:00
constexpr int files = 3000;

std::string fileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "f%04d.dat", number);
  return name;
}

struct LimitedRuns {
  ScratchFolder folder{"mervik-memory"};

  LimitedRuns() {
    for (int i = 0; i < files; ++i)
      writeFile(folder.at(fileName(i)), "x");
  }

  /// One run with the files' old stamps, under the limit (KiB), with MERVIK_JOBS as given
  /// (empty: not set).
  Outcome run(unsigned long limit, const std::string &jobs) {
    for (int i = 0; i < files; ++i)
      setModified(folder.at(fileName(i)), oldStamp);
    Command command;
    command.prefix = {"/bin/sh", "-c",
                      "ulimit -v " + std::to_string(limit) + " && exec \"$0\" \"$@\""};
    command.arguments = {"/t:12:00:00", "/d:01/01/2000", "*.dat"};
    if (!jobs.empty())
      command.environment = {"MERVIK_JOBS=" + jobs};
    command.folder = folder.path;
    return runCommand(command, 120);
  }

  /// Every file reported carries the new stamp, and every other file its old one.
  void expectStampsAsReported(const Outcome &outcome) {
    std::set<std::string> reported;
    for (const std::string &line : linesOf(outcome.output))
      if (isReportLine(line))
        reported.insert(line.substr(line.find("  ") + 2));
    int mismatched = 0;
    for (int i = 0; i < files; ++i) {
      const std::time_t stamp = modified(folder.at(fileName(i))).tv_sec;
      mismatched += stamp != (reported.count(fileName(i)) != 0 ? newStamp : oldStamp);
    }
    EXPECT_EQ(mismatched, 0) << reported.size() << " files reported";
  }
};

bool ranWhole(const Outcome &outcome) {
  return outcome.exitCode == 0 && outcome.signal == 0 && outcome.errors.empty() &&
         linesOf(outcome.output).size() == linesOf(reportStart()).size() + files;
}

TEST(MemoryLimitTest, WhereOneWorkerRunsManyLoseNoLine) {
  LimitedRuns runs;
  // The lowest limit, to a sixteenth, at which one worker stamps every file.
  unsigned long low = 1024;
  unsigned long high = 1024 * 1024;
  if (!ranWhole(runs.run(high, "1")))
    GTEST_SKIP() << "the program does not run under a limit here (a sanitizer's shadow memory)";
  while (high - low > high / 16) {
    const unsigned long middle = low + (high - low) / 2;
    (ranWhole(runs.run(middle, "1")) ? high : low) = middle;
  }
  // From the lowest, where workers would take room the walk needs, to the limits where the
  // system would start every worker with stacks of its default size but not all of their memory.
  for (unsigned long limit :
       {high, high + 2048, high + 8192, high + 20000, high + 40000, 100000UL, 200000UL, 400000UL}) {
    const Outcome one = runs.run(limit, "1");
    if (!ranWhole(one))
      continue;
    for (const char *jobs : {"64", ""}) {
      SCOPED_TRACE(std::to_string(limit) + " KiB, MERVIK_JOBS=" + jobs);
      const Outcome many = runs.run(limit, jobs);
      EXPECT_EQ(many.exitCode, 0) << many.errors;
      EXPECT_EQ(many.signal, 0) << many.errors;
      EXPECT_EQ(many.errors, "");
      EXPECT_TRUE(many.output == one.output) << "the report differs from one worker's";
      runs.expectStampsAsReported(many);
    }
  }
}

} // namespace
