// Runs under an address-space limit (ulimit -v, set in a child shell). At every limit where the
// program runs on one worker, many workers and the default number give one worker's report, with
// no abort and no line lost; below it, every run ends as the program ends for want of memory
// (exit 3 and its message) with every stamped file's line written, and never calls a file that
// exists missing. Every file stamped has its line, and every line its stamp on disk.
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace reliability;

namespace {

constexpr std::time_t oldStamp = 631249446; // 01/02/1990 03:04:06
constexpr std::time_t newStamp = 946728000; // 01/01/2000 12:00:00
const std::string abnormalEnd = "Abnormal program termination\n";

/// Files of one folder, reached through a descriptor: a folder deep below others has a path
/// longer than one system call takes.
struct FileSet {
  int folder = -1;
  std::vector<std::string> names;
};

/// Folders and files under a scratch folder, and the command line that stamps them.
struct MemoryCase {
  ScratchFolder scratch{"mervik-memory"};
  std::vector<FileSet> sets;
  std::vector<std::string> arguments;

  MemoryCase() = default;
  MemoryCase(const MemoryCase &) = delete;
  ~MemoryCase() {
    for (const FileSet &set : sets)
      close(set.folder);
  }

  /// A folder reached from the scratch folder through `folders` (created as needed), holding
  /// `count` empty files named `stem` and their number, each name `width` characters long.
  void addFiles(const std::vector<std::string> &folders, const std::string &stem, int count,
                std::size_t width) {
    int folder = open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string &name : folders) {
      mkdirat(folder, name.c_str(), 0755);
      const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
      close(folder);
      folder = next;
    }
    ASSERT_GE(folder, 0);
    FileSet set;
    set.folder = folder;
    for (int i = 0; i < count; ++i) {
      std::string name = stem + std::to_string(i);
      if (name.size() + 4 < width)
        name.append(width - name.size() - 4, 'x');
      name += ".txt";
      const int file = openat(folder, name.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(file, 0) << name;
      close(file);
      set.names.push_back(name);
    }
    sets.push_back(std::move(set));
  }

  std::size_t fileCount() const {
    std::size_t count = 0;
    for (const FileSet &set : sets)
      count += set.names.size();
    return count;
  }

  /// One run with every file's old stamp, under the limit (KiB), with MERVIK_JOBS as given
  /// (empty: not set).
  Outcome run(unsigned long limit, const std::string &jobs) {
    const timespec stamps[2] = {{oldStamp, 0}, {oldStamp, 0}};
    for (const FileSet &set : sets)
      for (const std::string &name : set.names)
        utimensat(set.folder, name.c_str(), stamps, 0);
    Command command;
    command.prefix = {"/bin/sh", "-c",
                      "ulimit -v " + std::to_string(limit) + " && exec \"$0\" \"$@\""};
    command.arguments = arguments;
    if (!jobs.empty())
      command.environment = {"MERVIK_JOBS=" + jobs};
    command.folder = scratch.path;
    return runCommand(command, 120);
  }

  /// Every file reported carries the new stamp, and every other file its old one; no file is
  /// reported missing. The names of a case's files differ, so a line's last name tells its file.
  void expectStampsAsReported(const Outcome &outcome) {
    std::map<std::string, int> reported;
    for (const std::string &line : linesOf(outcome.output)) {
      EXPECT_EQ(line.find("Could not"), std::string::npos) << line.substr(0, 200);
      if (!isReportLine(line))
        continue;
      const std::string shown = line.substr(line.find("  ") + 2);
      const std::size_t separator = shown.find_last_of("/\\");
      ++reported[separator == std::string::npos ? shown : shown.substr(separator + 1)];
    }
    int mismatched = 0;
    for (const FileSet &set : sets)
      for (const std::string &name : set.names) {
        struct stat status {};
        fstatat(set.folder, name.c_str(), &status, 0);
        const auto found = reported.find(name);
        const bool stamped = found != reported.end() && found->second == 1;
        mismatched += status.st_mtim.tv_sec != (stamped ? newStamp : oldStamp);
      }
    EXPECT_EQ(mismatched, 0) << reported.size() << " files reported";
  }

  bool ranWhole(const Outcome &outcome) const {
    return outcome.exitCode == 0 && outcome.signal == 0 && outcome.errors.empty() &&
           linesOf(outcome.output).size() == linesOf(reportStart()).size() + fileCount();
  }

  /// A run that did not finish ended as the program ends for want of memory, losing no line.
  /// One that never began its report found too little room to start at all (the loader's own
  /// failure), which no program can answer.
  void expectWholeOrAbnormalEnd(const Outcome &outcome) {
    if (outcome.output.compare(0, reportStart().size(), reportStart()) != 0)
      return;
    if (!ranWhole(outcome)) {
      EXPECT_EQ(outcome.signal, 0) << outcome.errors;
      EXPECT_EQ(outcome.exitCode, 3) << outcome.errors;
      EXPECT_EQ(outcome.errors, abnormalEnd);
    }
    expectStampsAsReported(outcome);
  }

  /// The lowest limit, to a sixteenth, at which one worker stamps every file; 0 when the program
  /// does not run under a limit here (a sanitizer's shadow memory).
  unsigned long lowestWholeLimit() {
    unsigned long low = 1024;
    unsigned long high = 1024 * 1024;
    if (!ranWhole(run(high, "1")))
      return 0;
    while (high - low > high / 16) {
      const unsigned long middle = low + (high - low) / 2;
      (ranWhole(run(middle, "1")) ? high : low) = middle;
    }
    return high;
  }

  /// Below the lowest limit, every run ends whole or as the program ends for want of memory;
  /// from it on, wherever one worker stamps every file, the others give its report.
  void expectOneWorkersReport(const std::vector<unsigned long> &moreLimits) {
    const unsigned long lowest = lowestWholeLimit();
    if (lowest == 0)
      GTEST_SKIP() << "the program does not run under a limit here (a sanitizer's shadow memory)";
    for (unsigned long limit : {lowest / 2, lowest - lowest / 8, lowest - 1024}) {
      for (const char *jobs : {"1", "64", ""}) {
        SCOPED_TRACE(std::to_string(limit) + " KiB (below), MERVIK_JOBS=" + jobs);
        expectWholeOrAbnormalEnd(run(limit, jobs));
      }
    }
    // Just above the lowest limit, where the room kept besides workers and the walk's next
    // allocation meet; then further up, to where the system would start every worker with the
    // allocator's room of its own.
    std::vector<unsigned long> limits = {lowest,        lowest + 512,  lowest + 1024, lowest + 2048,
                                         lowest + 4096, lowest + 8192, lowest + 16384};
    limits.insert(limits.end(), moreLimits.begin(), moreLimits.end());
    for (unsigned long limit : limits) {
      const Outcome one = run(limit, "1");
      if (!ranWhole(one))
        continue;
      for (const char *jobs : {"64", ""}) {
        SCOPED_TRACE(std::to_string(limit) + " KiB, MERVIK_JOBS=" + jobs);
        const Outcome many = run(limit, jobs);
        EXPECT_EQ(many.exitCode, 0) << many.errors;
        EXPECT_EQ(many.signal, 0) << many.errors;
        EXPECT_EQ(many.errors, "");
        EXPECT_TRUE(many.output == one.output) << "the report differs from one worker's";
        expectStampsAsReported(many);
      }
    }
  }
};

/// Twenty folders of 250 characters, one below the other: a path through them is longer than
/// one system call takes, so it is walked one folder at a time. `typed` is that path, ending in
/// a separator.
struct LongFolders {
  std::vector<std::string> names;
  std::string typed;
  LongFolders() {
    for (int i = 0; i < 20; ++i) {
      names.push_back(std::string(250, static_cast<char>('a' + i)));
      typed += names.back() + "/";
    }
  }
};

TEST(MemoryLimitTest, ManyFilesInOneFolder) {
  MemoryCase files;
  files.addFiles({}, "f", 3000, 8);
  files.arguments = {"/t:12:00:00", "/d:01/01/2000", "*.txt"};
  files.expectOneWorkersReport({40000, 100000, 200000, 400000});
}

TEST(MemoryLimitTest, FilesBelowFoldersLongerThanOneCallTakes) {
  MemoryCase deep;
  const LongFolders folders;
  deep.addFiles(folders.names, "d", 200, 12);
  deep.arguments = {"/t:12:00:00", "/d:01/01/2000", folders.typed + "*.txt"};
  // 64 MiB of address space and a little more: one allocator's arena per worker found its limit
  // there.
  deep.expectOneWorkersReport({40000, 100000, 268928, 400000});
}

TEST(MemoryLimitTest, AHugeListingAfterASmallOne) {
  // The second listing needs more than the first left over: a run that keeps the first
  // folder's jobs and its workers' room while it reads the second must still find its files.
  MemoryCase folders;
  folders.addFiles({}, "s", 2000, 8);
  folders.addFiles({"big"}, "b", 20000, 210);
  folders.arguments = {"/t:12:00:00", "/d:01/01/2000", "*.txt", "big/*.txt"};
  folders.expectOneWorkersReport({100000, 268928});
}

TEST(MemoryLimitTest, AListFileBelowLongFoldersAfterManyFiles) {
  // The list is opened once the files before it are done, with the workers' room still taken:
  // its path is walked one folder at a time, which takes memory of its own.
  MemoryCase listed;
  listed.addFiles({}, "f", 3000, 200);
  listed.addFiles({}, "g", 300, 8);
  const LongFolders folders;
  listed.addFiles(folders.names, "l", 1, 8);
  const std::string listName = listed.sets.back().names.front();
  const int list = openat(listed.sets.back().folder, listName.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(list, 0);
  ASSERT_EQ(write(list, "g*.txt\n", 7), 7);
  close(list);
  // The list itself is no file to stamp.
  close(listed.sets.back().folder);
  listed.sets.pop_back();
  listed.arguments = {"/t:12:00:00", "/d:01/01/2000", "f*.txt", "@" + folders.typed + listName};
  listed.expectOneWorkersReport({40000, 100000, 268928});
}

} // namespace
