// The real program on several workers: the same report and the same stamps as with one, for a
// run with every kind of target and failure, and a locked file that holds up no other file.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

std::string fileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "f%03d.dat", number);
  return name;
}

struct RunOutcome {
  RunResult result;
  std::map<std::string, std::string> stamps;
};

/// One run in a fresh folder of 300 files (two read-only, a folder of 100 more, a list naming
/// files again and itself) with MERVIK_JOBS as given.
RunOutcome runEverything(const std::string &jobs) {
  TempFolder folder;
  makeFolder(folder.at("sub"));
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back(fileName(i));
    writeFile(folder.at(names.back()), names.back());
    setModified(folder.at(names.back()), 1990 + i % 20, 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                2 * (i % 30));
  }
  for (int i = 0; i < 100; ++i) {
    names.push_back("sub/" + fileName(i));
    writeFile(folder.at(names.back()), names.back());
    setModified(folder.at(names.back()), 2001, 2, 3, 4, 5, 6);
  }
  makeReadOnly(folder.at(fileName(7)));
  makeReadOnly(folder.at(fileName(250)));
  std::string list;
  for (int i = 0; i < 300; i += 3)
    list += fileName(i) + (i % 2 == 0 ? "\n" : " ; again\r\n");
  list += "missing.dat\nsub/F0?0.DAT\nlist.lst\nf2*.dat ;/X excluded\n";
  writeFile(folder.at("list.lst"), list);
  setModified(folder.at("list.lst"), 2001, 2, 3, 4, 5, 6);
  names.push_back("list.lst");
  RunOutcome outcome;
  outcome.result = runProgram({"/t:10:20:30", "F0*.DAT", "nothing.*", "@list.lst", "SUB\\*.*",
                               "f1*.dat", "@", "f0*.dat", "@gone.lst"},
                              folder.path, {"MERVIK_JOBS=" + jobs});
  for (const std::string &name : names)
    outcome.stamps[name] = modified(folder.at(name));
  return outcome;
}

TEST(WorkersTest, ManyWorkersGiveTheReportAndStampsOfOne) {
  const RunOutcome one = runEverything("1");
  ASSERT_EQ(one.result.exitCode, 0);
  ASSERT_NE(one.result.output.find("Could not open: f007.dat\n"), std::string::npos);
  ASSERT_NE(one.result.output.find("Could not open: list.lst\n"), std::string::npos)
      << "a line naming its own list is refused";
  ASSERT_NE(one.result.output.find("Could not find: NOTHING.*\n"), std::string::npos);
  for (const char *jobs : {"2", "16", "64"}) {
    SCOPED_TRACE(std::string("MERVIK_JOBS=") + jobs);
    const RunOutcome many = runEverything(jobs);
    EXPECT_EQ(many.result.exitCode, 0);
    EXPECT_EQ(many.result.output, one.result.output);
    EXPECT_EQ(many.result.errors, "");
    EXPECT_EQ(many.stamps, one.stamps);
  }
}

#ifndef _WIN32
// Eight files held locked by another process for the whole run: each is tried for its 0.75 s in
// its own worker, so the run takes about as long as one of them, not eight, and reports them in
// their places.
TEST(WorkersTest, LockedFilesAreTriedWhileOtherFilesGoOn) {
  TempFolder folder;
  std::vector<int> held;
  for (int i = 0; i < 200; ++i) {
    writeFile(folder.at(fileName(i)), "x");
    if (i % 25 == 3) {
      const int descriptor = open(folder.at(fileName(i)).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(descriptor, 0);
      ASSERT_EQ(flock(descriptor, LOCK_EX), 0);
      held.push_back(descriptor);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const RunResult result =
      runProgram({"/t:10:20:30", "/d:01/02/2003", "*.dat"}, folder.path, {"MERVIK_JOBS=8"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  for (int descriptor : held)
    close(descriptor);
  std::string expected = reportStart();
  for (int i = 0; i < 200; ++i)
    expected += i % 25 == 3 ? "Could not open: " + fileName(i) + "\n"
                            : "01/02/2003 10:20:30  " + fileName(i) + "\n";
  EXPECT_EQ(result.output, expected);
  // One after another, the eight take six seconds; a bound well above one file's 0.75 s and
  // well below that tells the two apart on a loaded machine.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 4000);
}
#endif

} // namespace
