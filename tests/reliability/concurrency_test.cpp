// Several runs stamping the same 1,000 files at once, each with a stamp of its own. The
// exclusive open makes them take turns file by file; a run that finds a file held too long
// gives its message. Afterwards every run has exited 0 with one line per file, every file was
// stamped by at least one run and carries the stamp of a run that reported it, and no content
// changed. The last open of a file meets nobody holding it, and it is an open to stamp (a run
// that opened to read opens again to write), so however the runs interleave, no file is left to
// every run's message.
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

using namespace reliability;

namespace {

constexpr std::time_t oldStamp = 631249446; // 01/02/1990 03:04:06

std::string fileName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "shared-%04d.dat", index);
  return name;
}

void runAtOnce(int runs) {
  ScratchFolder folder;
  const int files = 1000;
  for (int i = 0; i < files; ++i) {
    writeFile(folder.at(fileName(i)), "content " + std::to_string(i));
    setModified(folder.at(fileName(i)), oldStamp, 3);
  }
  // Run r stamps 01/(r+1)/2001 10:00:(2r).
  std::vector<std::time_t> stamps;
  std::vector<Running> running;
  for (int run = 0; run < runs; ++run) {
    char time[32];
    char date[32];
    std::snprintf(time, sizeof time, "/t:10:00:%02d", 2 * run);
    std::snprintf(date, sizeof date, "/d:01/%02d/2001", run + 1);
    stamps.push_back(stampSeconds(std::string(date + 3) + " " + (time + 3)));
    Command command;
    command.arguments = {time, date, "*.dat"};
    command.folder = folder.path;
    running.push_back(startRun(command));
  }
  // file -> the stamps of the runs that reported it
  std::vector<std::set<std::time_t>> reportedStamps(files);
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Outcome outcome = finishRun(running[static_cast<std::size_t>(run)], 600);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errors, "");
    ASSERT_EQ(outcome.output.compare(0, reportStart().size(), reportStart()), 0);
    const std::vector<std::string> lines = linesOf(outcome.output.substr(reportStart().size()));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(files)) << "one line per file";
    for (int i = 0; i < files; ++i) {
      const std::string &line = lines[static_cast<std::size_t>(i)];
      if (line == "Could not open: " + fileName(i))
        continue;
      ASSERT_TRUE(isReportLine(line) && line.substr(21) == fileName(i)) << line;
      EXPECT_EQ(stampSeconds(line.substr(0, 19)), stamps[static_cast<std::size_t>(run)]);
      reportedStamps[static_cast<std::size_t>(i)].insert(stamps[static_cast<std::size_t>(run)]);
    }
  }
  int unstamped = 0;
  int wrong = 0;
  for (int i = 0; i < files; ++i) {
    const timespec now = modified(folder.at(fileName(i)));
    const std::set<std::time_t> &candidates = reportedStamps[static_cast<std::size_t>(i)];
    unstamped += candidates.empty() ? 1 : 0;
    const bool fits = candidates.count(now.tv_sec) == 1 && now.tv_nsec == 0;
    const bool sameContent = readFile(folder.at(fileName(i))) == "content " + std::to_string(i);
    wrong += fits && sameContent ? 0 : 1;
  }
  EXPECT_EQ(unstamped, 0) << "files that no run stamped";
  EXPECT_EQ(wrong, 0) << "files whose stamp no run reported, or whose content changed";
}

TEST(ConcurrencyTest, TwoRunsAtOnce) {
  runAtOnce(2);
}

TEST(ConcurrencyTest, EightRunsAtOnce) {
  runAtOnce(8);
}

} // namespace
