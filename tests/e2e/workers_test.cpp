// The real program on several workers: the same report and the same stamps as with one, for a
// run with every kind of target and failure, locked files that hold up no other file, one file
// under several names, a process cap that lets no worker start, and long paths.
#include "tests/support/program_for_every_user.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

/// Holds an exclusive flock on each named file of the folder until it goes out of scope, as
/// another program that has the file open would.
struct HeldFiles {
  std::vector<int> descriptors;
  HeldFiles(const TempFolder &folder, const std::vector<std::string> &names) {
    for (const std::string &name : names) {
      const int descriptor = open(folder.at(name).c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor >= 0 && flock(descriptor, LOCK_EX) == 0)
        descriptors.push_back(descriptor);
    }
  }
  ~HeldFiles() {
    for (int descriptor : descriptors)
      close(descriptor);
  }
};

/// The stamps of the named files of the folder.
std::map<std::string, std::string> stampsOf(const TempFolder &folder,
                                            const std::vector<std::string> &names) {
  std::map<std::string, std::string> stamps;
  for (const std::string &name : names)
    stamps[name] = modified(folder.at(name));
  return stamps;
}

// Locked files among few files, among many, and next to each other: the report and the stamps
// are those of one worker, with each locked file refused in its place. Columns: files, the
// numbers of the locked ones.
TEST(WorkersTest, LockedFilesGiveTheReportAndStampsOfOneWorker) {
  const struct {
    int files;
    std::vector<int> locked;
  } cases[] = {
      {3, {0, 1, 2}},      // every file of the run
      {100, {40, 41, 42}}, // adjacent, taken by one worker together
      {400, {7, 390}},     // few among many
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files");
    std::map<std::string, RunOutcome> outcomes;
    for (const char *jobs : {"1", "8", "64"}) {
      TempFolder folder;
      std::vector<std::string> names;
      for (int i = 0; i < c.files; ++i) {
        names.push_back(fileName(i));
        writeFile(folder.at(names.back()), "x");
        setModified(folder.at(names.back()), 1999, 1, 2, 3, 4, 6);
      }
      std::vector<std::string> lockedNames;
      for (int i : c.locked)
        lockedNames.push_back(fileName(i));
      HeldFiles held(folder, lockedNames);
      ASSERT_EQ(held.descriptors.size(), lockedNames.size());
      RunOutcome &outcome = outcomes[jobs];
      outcome.result =
          runProgram({"/t:10:20:30", "*.dat"}, folder.path, {std::string("MERVIK_JOBS=") + jobs});
      outcome.stamps = stampsOf(folder, names);
    }
    const RunOutcome &one = outcomes["1"];
    for (int i : c.locked)
      EXPECT_NE(one.result.output.find("Could not open: " + fileName(i) + "\n"), std::string::npos);
    for (const char *jobs : {"8", "64"}) {
      SCOPED_TRACE(std::string("MERVIK_JOBS=") + jobs);
      EXPECT_EQ(outcomes[jobs].result.output, one.result.output);
      EXPECT_EQ(outcomes[jobs].result.exitCode, one.result.exitCode);
      EXPECT_EQ(outcomes[jobs].stamps, one.stamps);
    }
  }
}

/// The runs on 16 and 64 workers gave the report and stamps of the one on one worker, which
/// refused no file.
void expectEveryFileStampedAsByOneWorker(std::map<std::string, RunOutcome> &outcomes) {
  const RunOutcome &one = outcomes["1"];
  EXPECT_EQ(one.result.output.find("Could not"), std::string::npos) << one.result.output;
  for (const char *jobs : {"16", "64"}) {
    SCOPED_TRACE(std::string("MERVIK_JOBS=") + jobs);
    EXPECT_EQ(outcomes[jobs].result.output, one.result.output);
    EXPECT_EQ(outcomes[jobs].stamps, one.stamps);
  }
}

// One file under many names (hard links, a symbolic link, "./x", a spelling in another case):
// no name is refused because another job of the run held the file, on any number of workers.
TEST(WorkersTest, NamesOfOneFileAreNeverRefused) {
  std::map<std::string, RunOutcome> outcomes;
  for (const char *jobs : {"1", "16", "64"}) {
    TempFolder folder;
    writeFile(folder.at("a.dat"), "x");
    std::vector<std::string> names = {"a.dat"};
    for (int i = 0; i < 300; ++i) {
      names.push_back(fileName(i));
      ASSERT_EQ(link(folder.at("a.dat").c_str(), folder.at(names.back()).c_str()), 0);
    }
    ASSERT_EQ(symlink("a.dat", folder.at("s.dat").c_str()), 0);
    RunOutcome &outcome = outcomes[jobs];
    outcome.result = runProgram({"/t:10:20:30", "*.dat", "./a.dat", "A.DAT", "./F001.DAT", "s.dat"},
                                folder.path, {std::string("MERVIK_JOBS=") + jobs});
    outcome.stamps = stampsOf(folder, names);
  }
  expectEveryFileStampedAsByOneWorker(outcomes);
}

// One file named forty times among a thousand other files by a list, held by another program
// until after its first name has spent every attempt: the earliest name takes the file first, so
// it alone is refused and every later name is stamped, on any number of workers.
TEST(WorkersTest, TheNamesOfOneFileTakeItInTheWalksOrderOnceLetGo) {
  for (const char *jobs : {"1", "4", "16"}) {
    SCOPED_TRACE(std::string("MERVIK_JOBS=") + jobs);
    TempFolder folder;
    writeFile(folder.at("base.dat"), "x");
    std::string list;
    std::vector<std::string> links;
    for (int i = 0; i < 1040; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "n%04d.txt", i);
      // The names come once workers are at work, so that a thread checking a later name may
      // well come first.
      if (i >= 300 && (i - 300) % 17 == 0 && links.size() < 40) {
        ASSERT_EQ(link(folder.at("base.dat").c_str(), folder.at(name).c_str()), 0);
        links.push_back(name);
      } else {
        writeFile(folder.at(name), "x");
      }
      list += std::string(name) + "\n";
    }
    writeFile(folder.at("names.lst"), list);
    auto held = std::make_unique<HeldFiles>(folder, std::vector<std::string>{"base.dat"});
    ASSERT_EQ(held->descriptors.size(), 1u);
    // Let go after the first name's 0.75 s of attempts, within the second name's.
    std::thread letGo([&held] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      held.reset();
    });
    const RunResult result = runProgram({"/t:10:20:30", "@names.lst"}, folder.path,
                                        {std::string("MERVIK_JOBS=") + jobs});
    letGo.join();
    std::size_t refusals = 0;
    for (std::size_t at = result.output.find("Could not open: "); at != std::string::npos;
         at = result.output.find("Could not open: ", at + 1))
      ++refusals;
    EXPECT_EQ(refusals, 1u);
    EXPECT_NE(result.output.find("Could not open: " + links[0] + "\n"), std::string::npos)
        << "the first name must be the one refused";
    EXPECT_NE(result.output.find("10:20:30  " + links[1] + "\n"), std::string::npos);
    EXPECT_NE(result.output.find("10:20:30  " + links.back() + "\n"), std::string::npos);
  }
}

// A list file is let go of when its reading ends, though workers started while it was open: a
// later target stamps it, on any number of workers, as one worker does.
TEST(WorkersTest, AListFileReadWhileWorkersStartIsLetGoOfAfterwards) {
  std::map<std::string, RunOutcome> outcomes;
  for (const char *jobs : {"1", "16", "64"}) {
    TempFolder folder;
    std::vector<std::string> names = {"list.lst"};
    std::string list;
    for (int i = 0; i < 300; ++i) {
      names.push_back(fileName(i));
      writeFile(folder.at(names.back()), "x");
      list += names.back() + "\n";
    }
    writeFile(folder.at("list.lst"), list);
    RunOutcome &outcome = outcomes[jobs];
    outcome.result = runProgram({"/t:10:20:30", "@list.lst", "list.lst", "@list.lst"}, folder.path,
                                {std::string("MERVIK_JOBS=") + jobs});
    outcome.stamps = stampsOf(folder, names);
  }
  expectEveryFileStampedAsByOneWorker(outcomes);
}

/// Runs the program in the folder as an unprivileged user (root is bound by no process cap)
/// whose processes and threads may number at most `processes`; gives its output and status.
RunResult runUnderProcessCap(const std::string &program, const std::string &folder,
                             const std::vector<std::string> &arguments, rlim_t processes) {
  RunResult result;
  int output[2];
  if (pipe(output) != 0)
    return result;
  // The leak check of a sanitizer build stops the program's threads with a thread of its own at
  // exit, which the cap refuses too; it says nothing of the program, so it is left out here.
  std::vector<std::string> environment =
      runEnvironment({"MERVIK_JOBS=16", "ASAN_OPTIONS=detect_leaks=0"});
  std::vector<char *> envp;
  for (std::string &entry : environment)
    envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], 1);
    dup2(output[1], 2);
    close(output[0]);
    close(output[1]);
    // The cap is set after the user is dropped, so that the drop itself is not refused by it.
    const rlimit cap{processes, processes};
    if (chdir(folder.c_str()) != 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
        setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &cap) != 0)
      _exit(125);
    execve(argv[0], argv.data(), envp.data());
    const std::string failure = "cannot run " + program + " as user 65534: " + strerror(errno);
    (void)!write(1, failure.data(), failure.size());
    _exit(126);
  }
  close(output[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;)
    result.output.append(buffer, static_cast<std::size_t>(got));
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A process cap that lets no worker, or only one, start: the run goes on with what it has and
// gives the report, the exit status and the stamps of one worker, never an abort.
TEST(WorkersTest, AProcessCapLeavesTheRunWithFewerWorkers) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run the program as another user";
  const auto prepare = [](const TempFolder &folder, std::vector<std::string> &names) {
    ASSERT_EQ(chown(folder.path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
    for (int i = 0; i < 600; ++i) {
      names.push_back(fileName(i));
      writeFile(folder.at(names.back()), "x");
      ASSERT_EQ(chown(folder.at(names.back()).c_str(), 65534, 65534), 0);
    }
  };
  const std::vector<std::string> arguments = {"/t:10:20:30", "/d:01/02/2003", "*.dat", "gone.dat"};
  const ProgramForEveryUser program;
  ASSERT_FALSE(program.path.empty());
  std::string reference;
  for (rlim_t processes : {rlim_t{64}, rlim_t{1}, rlim_t{2}}) {
    SCOPED_TRACE(std::to_string(processes) + " processes");
    TempFolder folder;
    std::vector<std::string> names;
    prepare(folder, names);
    const RunResult result = runUnderProcessCap(program.path, folder.path, arguments, processes);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    if (reference.empty()) {
      reference = result.output;
      ASSERT_NE(reference.find("01/02/2003 10:20:30  f599.dat\nCould not find: GONE.DAT\n"),
                std::string::npos)
          << reference;
    }
    EXPECT_EQ(result.output, reference);
    const std::map<std::string, std::string> stamps = stampsOf(folder, names);
    for (const auto &stamp : stamps)
      EXPECT_EQ(stamp.second, modified(folder.at(fileName(0)))) << stamp.first;
  }
}

// Paths of 24,000 bytes, 100 folders deep, longer than the system takes in one call (they are
// built here one folder at a time): the same report and stamps on any number of workers.
TEST(WorkersTest, LongPathsGiveTheReportAndStampsOfOneWorker) {
  std::map<std::string, RunOutcome> outcomes;
  for (const char *jobs : {"1", "16"}) {
    TempFolder folder;
    std::string relative;
    int deep = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; depth < 100 && deep >= 0; ++depth) {
      const std::string component(240, static_cast<char>('a' + depth % 26));
      relative += component + "/";
      const int inner = mkdirat(deep, component.c_str(), 0755) == 0
                            ? openat(deep, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : -1;
      close(deep);
      deep = inner;
    }
    ASSERT_GE(deep, 0);
    for (int i = 0; i < 60; ++i)
      close(openat(deep, fileName(i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    RunOutcome &outcome = outcomes[jobs];
    outcome.result = runProgram({"/t:10:20:30", relative + "*.dat"}, folder.path,
                                {std::string("MERVIK_JOBS=") + jobs});
    for (int i = 0; i < 60; ++i) {
      struct stat status {};
      fstatat(deep, fileName(i).c_str(), &status, 0);
      outcome.stamps[fileName(i)] = std::to_string(status.st_mtime);
    }
    close(deep);
  }
  EXPECT_EQ(outcomes["1"].result.output.find("Could not"), std::string::npos);
  EXPECT_NE(outcomes["1"].result.output.find("f059.dat\n"), std::string::npos);
  EXPECT_EQ(outcomes["16"].result.output, outcomes["1"].result.output);
  EXPECT_EQ(outcomes["16"].stamps, outcomes["1"].stamps);
  // The time given, 10:20:30 UTC, on the day each file keeps.
  EXPECT_EQ(std::stoll(outcomes["1"].stamps["f000.dat"]) % 86400, 37230);
}

#endif

} // namespace
