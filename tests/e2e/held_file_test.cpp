// Files another program holds, end to end on the real binary: open for reading or writing,
// mapped, running, under flock, under a record lock, under a lease. Each is stamped once the
// holder lets it go and refused after every attempt while it holds on; a file that no wait can
// change is refused at once.
#include "tests/support/holding_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;

enum class Hold { Reading, Writing, Mapped, Running, Flock, RecordLock, Lease };

const char *nameOf(Hold hold) {
  switch (hold) {
  case Hold::Reading:
    return "open for reading";
  case Hold::Writing:
    return "open for writing";
  case Hold::Mapped:
    return "mapped, its descriptor closed";
  case Hold::Running:
    return "a running program";
  case Hold::Flock:
    return "flock";
  case Hold::RecordLock:
    return "fcntl record lock";
  case Hold::Lease:
    return "lease";
  }
  return "";
}

/// Takes the hold in this (child) process; false when it could not. A running program's hold is
/// this process become that program.
bool take(Hold hold, const std::string &path) {
  if (hold == Hold::Running) {
    // The file is a copy of a program, held by the system while that program runs.
    execl(path.c_str(), path.c_str(), "30", static_cast<char *>(nullptr));
    return false;
  }
  const int descriptor = open(path.c_str(), hold == Hold::Reading ? O_RDONLY : O_RDWR);
  if (descriptor < 0)
    return false;
  switch (hold) {
  case Hold::Reading:
  case Hold::Writing:
    return true;
  case Hold::Mapped:
    return mmap(nullptr, 1, PROT_READ, MAP_SHARED, descriptor, 0) != MAP_FAILED &&
           close(descriptor) == 0;
  case Hold::Flock:
    return flock(descriptor, LOCK_EX) == 0;
  case Hold::RecordLock:
    return takeRecordLock(descriptor);
  case Hold::Lease:
    // Each attempt of the program breaks the lease, which sends this process SIGIO.
    return signal(SIGIO, SIG_IGN) != SIG_ERR && fcntl(descriptor, F_SETLEASE, F_WRLCK) == 0;
  case Hold::Running:
    break;
  }
  return false;
}

/// True once the program copied to `path` runs: writing it is then refused.
bool waitUntilBusy(const std::string &path) {
  for (int tries = 0; tries < 200; ++tries) {
    const int descriptor = open(path.c_str(), O_RDWR);
    if (descriptor < 0 && errno == ETXTBSY)
      return true;
    if (descriptor >= 0)
      close(descriptor);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

/// Another process holding the file, from construction until `release` or its end.
struct Holder {
  HoldingProcess child;
  bool holding = false;

  Holder(Hold hold, const std::string &path) : child([hold, &path] { return take(hold, path); }) {
    holding = hold == Hold::Running ? waitUntilBusy(path) : child.holding;
  }

  void release() { child.release(); }
};

/// The file's contents: a copy of a program for a running one, a line of text otherwise.
void makeFile(Hold hold, const std::string &path) {
  if (hold == Hold::Running) {
    writeFile(path, readFile("/bin/sleep"));
    chmod(path.c_str(), 0755);
  } else {
    writeFile(path, "held\n");
  }
  setModified(path, 1999, 1, 2, 3, 4, 6);
}

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Every pause is at least 50 ms of real time, so a run that makes 15 attempts takes at least
// 750 ms, and one that found the file held waited at least one pause: lower bounds, which a
// loaded machine cannot break.
constexpr long long everyAttempt = 15 * 50;

/// How a case runs the program: with the arguments, in the folder.
using Run = std::function<RunResult(const std::vector<std::string> &, const std::string &)>;

/// held.dat, which another process holds (`hold`) and lets go after 200 ms (`letGo`) or holds
/// throughout, beside free.dat, both owned by `owner` unless it is -1, while `run` stamps *.dat:
/// the held file is stamped once let go, refused after every attempt while held, and the free
/// one is stamped either way. `result`: what the run gave, for the case's own checks.
void expectStampedOnceLetGo(Hold hold, bool letGo, uid_t owner, const Run &run, RunResult &result) {
  TempFolder folder;
  const std::string path = folder.at("held.dat");
  makeFile(hold, path);
  writeFile(folder.at("free.dat"), "free\n");
  if (owner != static_cast<uid_t>(-1)) {
    for (const char *name : {"held.dat", "free.dat"})
      ASSERT_EQ(chown(folder.at(name).c_str(), owner, owner), 0);
  }
  Holder holder(hold, path);
  ASSERT_TRUE(holder.holding);
  const Clock::time_point start = Clock::now();
  std::thread letter;
  if (letGo)
    letter = std::thread([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      holder.release();
    });
  result = run({"/t:10:20:30", "/d:01/02/2003", "*.dat"}, folder.path);
  const long long elapsed = millisecondsSince(start);
  if (letter.joinable())
    letter.join();
  holder.release();
  const std::string free = "01/02/2003 10:20:30  free.dat\n";
  if (letGo) {
    EXPECT_EQ(result.output, reportStart() + free + "01/02/2003 10:20:30  held.dat\n");
    EXPECT_EQ(modified(path), "01/02/2003 10:20:30");
    EXPECT_GE(elapsed, 150) << "stamped before it was let go";
  } else {
    EXPECT_EQ(result.output, reportStart() + free + "Could not open: held.dat\n");
    EXPECT_EQ(modified(path), "01/02/1999 03:04:06");
    EXPECT_GE(elapsed, everyAttempt) << "given up before its last attempt";
  }
  EXPECT_EQ(modified(folder.at("free.dat")), "01/02/2003 10:20:30");
}

TEST(HeldFileTest, AHeldFileIsStampedOnceLetGoAndRefusedWhileHeld) {
  const Hold holds[] = {Hold::Reading, Hold::Writing,    Hold::Mapped, Hold::Running,
                        Hold::Flock,   Hold::RecordLock, Hold::Lease};
  const auto asUsual = [](const std::vector<std::string> &arguments, const std::string &folder) {
    return runProgram(arguments, folder);
  };
  for (Hold hold : holds) {
    for (bool letGo : {true, false}) {
      SCOPED_TRACE(std::string(nameOf(hold)) + (letGo ? ", let go" : ", held throughout"));
      RunResult result;
      expectStampedOnceLetGo(hold, letGo, static_cast<uid_t>(-1), asUsual, result);
    }
  }
}

// The report redirected into a file the run stamps: the run itself has it open, so it is held
// throughout, as it is wherever an open denies every other.
TEST(HeldFileTest, TheReportsOwnFileIsRefused) {
  TempFolder folder;
  writeFile(folder.at("a.txt"), "a\n");
  writeFile(folder.at("report.txt"), "");
  setModified(folder.at("report.txt"), 1999, 1, 2, 3, 4, 6);
  runProgramAs({"/t:10:20:30", "/d:01/02/2003", "*.txt"}, folder.path, {}, -1, "report.txt");
  EXPECT_EQ(readFile(folder.at("report.txt")),
            reportStart() + "01/02/2003 10:20:30  a.txt\nCould not open: report.txt\n");
  EXPECT_EQ(modified(folder.at("a.txt")), "01/02/2003 10:20:30");
}

// Refusals that no wait changes are given at once, next to a held file that is tried 15 times:
// a file the user may not write, one it may write but does not own (only the owner may set a
// time), one that has no write bit at all. The run is the program's as "nobody", in a folder
// of the test's own that nobody can reach (the temporary folder's, not root's own home). Were any
// of the three tried again, the run would take the held file's 750 ms more than once over, one file
// after another. The same holds for a file it may write but does not own while another program
// locks it or has it open: waiting for the other program would not let it set the time.
TEST(HeldFileTest, ARefusalNoWaitChangesIsNotRetried) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run the program as another user";
  const uid_t nobody = 65534;
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path.c_str(), 0777), 0);
  const struct {
    const char *name;
    mode_t mode;
    bool owned;
  } files[] = {
      {"others.txt", 0644, false},     {"shared.txt", 0666, false},
      {"readonly.txt", 0444, true},    {"lockedshared.txt", 0666, false},
      {"openshared.txt", 0666, false}, {"held.txt", 0644, true},
      {"mine.txt", 0644, true},
  };
  for (const auto &file : files) {
    const std::string path = folder.at(file.name);
    writeFile(path, "x\n");
    setModified(path, 1999, 1, 2, 3, 4, 6);
    ASSERT_EQ(chmod(path.c_str(), file.mode), 0);
    if (file.owned) {
      ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    }
  }
  Holder holder(Hold::Flock, folder.at("held.txt"));
  ASSERT_TRUE(holder.holding);
  // Files of another owner that another program holds: no wait lets this user stamp them.
  Holder lockedShared(Hold::Flock, folder.at("lockedshared.txt"));
  ASSERT_TRUE(lockedShared.holding);
  Holder openShared(Hold::Reading, folder.at("openshared.txt"));
  ASSERT_TRUE(openShared.holding);
  const Clock::time_point start = Clock::now();
  const std::string output =
      runProgramAs({"/t:10:20:30", "/d:01/02/2003", "others.txt", "shared.txt", "readonly.txt",
                    "lockedshared.txt", "openshared.txt", "held.txt", "mine.txt"},
                   folder.path, {}, nobody, "")
          .output;
  const long long elapsed = millisecondsSince(start);
  EXPECT_EQ(output, reportStart() + "Could not open: others.txt\nCould not open: shared.txt\n"
                                    "Could not open: readonly.txt\n"
                                    "Could not open: lockedshared.txt\n"
                                    "Could not open: openshared.txt\nCould not open: held.txt\n"
                                    "01/02/2003 10:20:30  mine.txt\n");
  EXPECT_GE(elapsed, everyAttempt);
  EXPECT_LT(elapsed, 2 * everyAttempt) << "a refusal was tried again";
  for (const char *name : {"others.txt", "shared.txt", "readonly.txt", "lockedshared.txt",
                           "openshared.txt", "held.txt"})
    EXPECT_EQ(modified(folder.at(name)), "01/02/1999 03:04:06") << name;
}

/// Runs the program as root without the capabilities named (their numbers): a child process
/// drops them from its bounding set, which the program's own start then leaves out of its
/// permitted and effective sets, as a container's default set does. The program's report, its
/// errors after a line "--errors--", and 126 as the exit status when the drop failed.
RunResult runWithout(std::initializer_list<int> capabilities,
                     const std::vector<std::string> &arguments, const std::string &folder) {
  int report[2];
  RunResult result;
  if (pipe(report) != 0)
    return result;
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    for (int capability : capabilities)
      if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
        _exit(126);
    const RunResult run = runProgram(arguments, folder);
    const std::string text = run.output + "--errors--\n" + run.errors;
    if (write(report[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      _exit(125);
    _exit(run.exitCode);
  }
  close(report[1]);
  char buffer[4096];
  ssize_t got = 0;
  std::string text;
  while ((got = read(report[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0)
      text.append(buffer, static_cast<std::size_t>(got));
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::size_t split = text.find("--errors--\n");
  result.output = text.substr(0, split);
  result.errors = split == std::string::npos ? "" : text.substr(split + 11);
  return result;
}

// Root in a container without CAP_LEASE (Docker's default set leaves it out) on a file of
// another owner, as a workspace mounted from the host is: an open elsewhere still holds the file.
TEST(HeldFileTest, WithoutCapLeaseAFileOfAnotherOwnerIsHeldAsWithIt) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to hold a file of another owner and to drop capabilities";
  const uid_t nobody = 65534;
  const auto withoutCapLease = [](const std::vector<std::string> &arguments,
                                  const std::string &folder) {
    return runWithout({CAP_LEASE}, arguments, folder);
  };
  for (Hold hold : {Hold::Reading, Hold::Writing, Hold::Mapped}) {
    for (bool letGo : {true, false}) {
      SCOPED_TRACE(std::string(nameOf(hold)) + (letGo ? ", let go" : ", held throughout"));
      RunResult result;
      expectStampedOnceLetGo(hold, letGo, nobody, withoutCapLease, result);
      ASSERT_NE(result.exitCode, 126) << "CAP_LEASE could not be dropped";
      EXPECT_EQ(result.errors, "");
    }
  }
}

// With neither CAP_LEASE nor CAP_SETUID no lease can be had on a file of another owner: the run
// says so once, however many such files it meets, and a lock still holds such a file.
TEST(HeldFileTest, WithoutCapLeaseOrCapSetuidTheRunSaysSoOnce) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to hold a file of another owner and to drop capabilities";
  const uid_t nobody = 65534;
  TempFolder folder;
  for (const char *name : {"a.dat", "b.dat", "c.dat", "locked.dat"}) {
    makeFile(Hold::Flock, folder.at(name));
    ASSERT_EQ(chown(folder.at(name).c_str(), nobody, nobody), 0);
  }
  Holder holder(Hold::Flock, folder.at("locked.dat"));
  ASSERT_TRUE(holder.holding);
  const RunResult result =
      runWithout({CAP_LEASE, CAP_SETUID}, {"/t:10:20:30", "/d:01/02/2003", "*.dat"}, folder.path);
  ASSERT_NE(result.exitCode, 126) << "the capabilities could not be dropped";
  EXPECT_EQ(result.output, reportStart() + "01/02/2003 10:20:30  a.dat\n"
                                           "01/02/2003 10:20:30  b.dat\n"
                                           "01/02/2003 10:20:30  c.dat\n"
                                           "Could not open: locked.dat\n");
  EXPECT_EQ(result.errors,
            "mervik: without CAP_LEASE or CAP_SETUID no lease can be taken on files of other "
            "owners: such a file is held only while another program locks it\n");
  EXPECT_EQ(modified(folder.at("locked.dat")), "01/02/1999 03:04:06");
}

} // namespace
