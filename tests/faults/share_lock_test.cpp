// A share that makes flock of byte-range locks, as an NFS client does, imitated by the shim on
// the real program (tests/guest/nfs-held.sh runs the same under a real NFS mount): its exclusive
// lock needs a descriptor open for writing, and it refuses every lease. A list file and a master
// file are read there as on a local disk, a file stamped there keeps its exclusive lock, and
// another program's lock still holds any of them, on one worker or many. A lock manager that
// answers none (ENOLCK) leaves the record-lock probe's answer standing.
#include "tests/faults/fault_case.h"
#include "tests/support/holding_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

/// Another process holding a write record lock on the first byte of a file, from construction to
/// its end: the lock a writer on a share takes, which the share shows to every client.
struct RecordLockHolder {
  HoldingProcess child;
  bool holding = false;

  explicit RecordLockHolder(const std::string &path)
      : child([&path] {
          const int descriptor = open(path.c_str(), O_RDWR);
          return descriptor >= 0 && takeRecordLock(descriptor);
        }),
        holding(child.holding) {}
};

/// The environment of a run on the imitated share, with one worker or the default number.
std::vector<std::string> onShare(const std::string &counts, bool oneWorker,
                                 const std::string &fail = "") {
  std::vector<std::string> environment = {"LD_PRELOAD=" + faults::shimPath(), "MERVIK_FAKE_NFS=1",
                                          "MERVIK_FAIL_COUNTS=" + counts,
                                          faults::sanitizerOptions()};
  if (!fail.empty())
    environment.push_back("MERVIK_FAIL=" + fail);
  if (oneWorker)
    environment.push_back("MERVIK_JOBS=1");
  return environment;
}

/// The files of every case: a master file, a target, a list naming the target.
void makeFiles(const TempFolder &folder) {
  writeFile(folder.at("master.bin"), "m\n");
  setModified(folder.at("master.bin"), 2001, 2, 3, 4, 5, 6);
  writeFile(folder.at("a.txt"), "a\n");
  setModified(folder.at("a.txt"), 1999, 1, 2, 3, 4, 6);
  writeFile(folder.at("list.lst"), "a.txt\n");
}

TEST(ShareLockTest, ListAndMasterFilesAreReadAndAreHeldByAnotherProgramsLock) {
  // Columns: the command line, the file another program locks ("" for none), the report's
  // lines, the target's stamp afterwards.
  const struct {
    std::vector<std::string> arguments;
    const char *locked;
    const char *report;
    const char *stamp;
  } cases[] = {
      {{"/m:master.bin", "a.txt"}, "", "02/03/2001 04:05:06  a.txt\n", "02/03/2001 04:05:06"},
      {{"/t:10:20:30", "/d:01/02/2003", "@list.lst"},
       "",
       "01/02/2003 10:20:30  a.txt\n",
       "01/02/2003 10:20:30"},
      {{"/t:10:20:30", "/d:01/02/2003", "@list.lst"},
       "list.lst",
       "Could not open: list.lst\n",
       "01/02/1999 03:04:06"},
  };
  for (const auto &c : cases)
    for (bool oneWorker : {true, false}) {
      SCOPED_TRACE(c.arguments[0] + (*c.locked != '\0' ? std::string(", locked") : "") +
                   (oneWorker ? ", one worker" : ", default workers"));
      TempFolder folder;
      makeFiles(folder);
      std::unique_ptr<RecordLockHolder> holder;
      if (*c.locked != '\0') {
        holder = std::make_unique<RecordLockHolder>(folder.at(c.locked));
        ASSERT_TRUE(holder->holding);
      }
      const RunResult result =
          runProgram(c.arguments, folder.path, onShare(folder.at("counts"), oneWorker));
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.output, reportStart() + c.report);
      EXPECT_EQ(modified(folder.at("a.txt")), c.stamp);
      EXPECT_EQ(faults::readCallCounts(folder.at("counts"))["futimens"],
                std::string(c.report).find("Could not") == 0 ? 0UL : 1UL);
    }
}

TEST(ShareLockTest, AMasterFileHeldByAnotherProgramsLockIsRefused) {
  TempFolder folder;
  makeFiles(folder);
  RecordLockHolder holder(folder.at("master.bin"));
  ASSERT_TRUE(holder.holding);
  const RunResult result =
      runProgram({"/m:master.bin", "a.txt"}, folder.path, onShare(folder.at("counts"), true));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("Could not open master.bin"), std::string::npos) << result.output;
  EXPECT_EQ(modified(folder.at("a.txt")), "01/02/1999 03:04:06");
}

// A file stamped on the share is opened again for writing, once per attempt, for its exclusive
// lock: a free one at its first attempt, a locked one at every attempt. Without a lock manager
// (ENOLCK from every flock) no lock is had, and the probe alone finds another program's lock.
TEST(ShareLockTest, ATargetKeepsItsExclusiveLock) {
  // Columns: the shim's failures, whether another program locks the target, its line, the
  // writable opens (for the exclusive lock) and flock calls the run makes.
  const std::string noLockManager = "flock:*=" + std::to_string(ENOLCK);
  const struct {
    std::string fail;
    bool locked;
    const char *line;
    unsigned long opens;
    unsigned long flocks;
  } cases[] = {
      {"", false, "01/02/2003 10:20:30  a.txt\n", 1, 2},
      {"", true, "Could not open: a.txt\n", 15, 30},
      {noLockManager, false, "01/02/2003 10:20:30  a.txt\n", 0, 1},
      {noLockManager, true, "Could not open: a.txt\n", 0, 15},
  };
  for (const auto &c : cases)
    for (bool oneWorker : {true, false}) {
      SCOPED_TRACE((c.fail.empty() ? std::string("lock manager") : c.fail) +
                   (c.locked ? ", locked" : ", free") +
                   (oneWorker ? ", one worker" : ", default workers"));
      TempFolder folder;
      makeFiles(folder);
      std::unique_ptr<RecordLockHolder> holder;
      if (c.locked) {
        holder = std::make_unique<RecordLockHolder>(folder.at("a.txt"));
        ASSERT_TRUE(holder->holding);
      }
      const RunResult result = runProgram({"/t:10:20:30", "/d:01/02/2003", "a.txt"}, folder.path,
                                          onShare(folder.at("counts"), oneWorker, c.fail));
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.output, reportStart() + c.line);
      EXPECT_EQ(modified(folder.at("a.txt")),
                c.locked ? "01/02/1999 03:04:06" : "01/02/2003 10:20:30");
      std::map<std::string, unsigned long> counts = faults::readCallCounts(folder.at("counts"));
      EXPECT_EQ(counts["open"], c.opens);
      EXPECT_EQ(counts["flock"], c.flocks);
    }
}

// Enough files that the run stamps them on workers, each with a table of descriptors of its
// own: every file is opened again for writing as itself, never as the file that another
// thread's descriptor of the same number names, so every line's file, and only it, carries the
// stamp. Columns: MERVIK_JOBS (empty: the default).
TEST(ShareLockTest, FilesStampedOnWorkersAreEachOpenedAgainAsThemselves) {
  for (const char *jobs : {"", "16"}) {
    SCOPED_TRACE(std::string("MERVIK_JOBS=") + jobs);
    TempFolder folder;
    std::string expected = reportStart();
    for (int i = 0; i < 300; ++i) {
      const std::string name = "f" + std::to_string(1000 + i) + ".txt";
      writeFile(folder.at(name), name);
      setModified(folder.at(name), 1999, 1, 2, 3, 4, 6);
      expected += "01/02/2003 10:20:30  " + name + "\n";
    }
    std::vector<std::string> environment = onShare(folder.at("counts"), false);
    if (*jobs != '\0')
      environment.push_back(std::string("MERVIK_JOBS=") + jobs);
    const RunResult result =
        runProgram({"/t:10:20:30", "/d:01/02/2003", "f*.txt"}, folder.path, environment);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, expected);
    int unstamped = 0;
    for (int i = 0; i < 300; ++i) {
      const std::string name = "f" + std::to_string(1000 + i) + ".txt";
      unstamped += modified(folder.at(name)) != "01/02/2003 10:20:30";
      EXPECT_EQ(readFile(folder.at(name)), name);
    }
    EXPECT_EQ(unstamped, 0);
    EXPECT_EQ(faults::readCallCounts(folder.at("counts"))["open"], 300u);
  }
}

} // namespace
