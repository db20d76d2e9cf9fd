// The real program on a FUSE file system: bindfs shows a folder of the test's own at another
// place, and hands every request to its own process, which may answer it in its own way. Every
// file the report names must carry its stamp in the folder underneath, and keep its access time.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

/// Runs the command with its output thrown away and waits for it: its exit status, or -1 when it
/// could not be started.
int runCommand(const std::vector<std::string> &command) {
  std::vector<char *> argv;
  for (const std::string &word : command)
    argv.push_back(const_cast<char *>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0)
    return -1;
  if (child == 0) {
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, 0);
    dup2(nothing, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// A bindfs mount of one folder at another, both inside the test's temporary folder, taken down
/// however the test ends, before the temporary folder is removed.
struct BindMount {
  std::string point;
  bool mounted = false;

  BindMount(const std::string &source, const std::string &target) : point(target) {
    // Only the test's own user looks at the mount: allow_other, which bindfs adds unless told
    // not to, is refused to a user other than root where /etc/fuse.conf does not allow it.
    mounted = runCommand({BINDFS_EXECUTABLE, "--no-allow-other", source, target}) == 0;
  }

  ~BindMount() {
    if (!mounted)
      return;
    // The file system may stay busy for a moment after the program that used it has ended.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (runCommand({FUSERMOUNT_EXECUTABLE, "-u", point}) == 0)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Detached at least, so that removing the temporary folder cannot go through the mount.
    runCommand({FUSERMOUNT_EXECUTABLE, "-u", "-z", point});
  }

  BindMount(const BindMount &) = delete;
  BindMount &operator=(const BindMount &) = delete;
};

dev_t deviceOf(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

timespec accessedAt(const std::string &path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_atim;
}

std::string fileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "f%03d.dat", number);
  return name;
}

constexpr int fileCount = 200;

TEST(BindfsTest, EveryReportedFileCarriesItsStampAndKeepsItsAccessTime) {
  // Columns: arguments, the stamp every file gets ("" for each file's own date with the time
  // given, 12:34:56).
  const struct {
    std::vector<std::string> arguments;
    const char *stamp;
  } cases[] = {
      {{"/t:12:34:56", "/d:01/02/2003", "*.*"}, "01/02/2003 12:34:56"},
      {{"/t:12:34:56", "*.*"}, ""},
      {{"/d:01/02/2003", "F1*.DAT"}, "01/02/2003 01:02:04"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    TempFolder folder;
    const std::string disk = folder.at("disk");
    makeFolder(disk);
    makeFolder(folder.at("mount"));
    std::map<std::string, std::string> ownDates;
    std::map<std::string, timespec> accessed;
    for (int i = 0; i < fileCount; ++i) {
      const std::string path = disk + "/" + fileName(i);
      writeFile(path, fileName(i));
      setModified(path, 1990 + i % 20, 1 + i % 12, 1 + i % 28, 1, 2, 4);
      // A known access time of each file's own, long before its modification time, so that no
      // rule of the system's for refreshing it could bring back the same value by chance.
      char known[32];
      std::snprintf(known, sizeof known, "1985-06-07 08:%02d:%02d", i / 60, i % 60);
      ASSERT_EQ(runCommand({"/usr/bin/touch", "-a", "-d", known, path}), 0);
      ownDates[fileName(i)] = modified(path).substr(0, 10);
      accessed[fileName(i)] = accessedAt(path);
    }
    BindMount mount(disk, folder.at("mount"));
    ASSERT_TRUE(mount.mounted) << "bindfs could not mount " << disk;
    ASSERT_NE(deviceOf(folder.at("mount")), deviceOf(disk)) << "nothing is mounted";

    const RunResult result = runProgram(c.arguments, folder.at("mount"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    ASSERT_EQ(result.output.compare(0, reportStart().size(), reportStart()), 0) << result.output;

    std::istringstream lines(result.output.substr(reportStart().size()));
    std::string line;
    int reported = 0;
    while (std::getline(lines, line)) {
      SCOPED_TRACE(line);
      ASSERT_GT(line.size(), 21u);
      const std::string stamp = line.substr(0, 19);
      const std::string name = line.substr(21);
      ASSERT_EQ(ownDates.count(name), 1u);
      ++reported;
      EXPECT_EQ(stamp, *c.stamp != '\0' ? std::string(c.stamp) : ownDates[name] + " 12:34:56");
      const std::string path = disk + "/" + name;
      EXPECT_EQ(modified(path), stamp);
      const timespec after = accessedAt(path);
      EXPECT_EQ(after.tv_sec, accessed[name].tv_sec);
      EXPECT_EQ(after.tv_nsec, accessed[name].tv_nsec);
    }
    // F1*.DAT: f100.dat to f199.dat.
    EXPECT_EQ(reported, c.arguments.back() == "*.*" ? fileCount : 100);
  }
}

} // namespace

namespace {

// On the mount, a free file is stamped at its first attempt and one that another process holds
// under flock through the mount is refused after every attempt; the run names both in order.
TEST(BindfsTest, AFileHeldThroughTheMountIsRefusedAndAFreeOneStamped) {
  TempFolder folder;
  const std::string disk = folder.at("disk");
  makeFolder(disk);
  makeFolder(folder.at("mount"));
  writeFile(disk + "/free.dat", "free\n");
  writeFile(disk + "/held.dat", "held\n");
  setModified(disk + "/held.dat", 1999, 1, 2, 3, 4, 6);
  BindMount mount(disk, folder.at("mount"));
  ASSERT_TRUE(mount.mounted) << "bindfs could not mount " << disk;
  const pid_t holder = fork();
  if (holder == 0) {
    const int descriptor = open((folder.at("mount") + "/held.dat").c_str(), O_RDONLY);
    if (descriptor < 0 || flock(descriptor, LOCK_EX) != 0)
      _exit(1);
    pause();
    _exit(0);
  }
  // The holder's lock is in place once an exclusive flock of this process is refused.
  const int probe = open((folder.at("mount") + "/held.dat").c_str(), O_RDONLY);
  bool locked = false;
  for (int tries = 0; tries < 200 && !locked; ++tries) {
    locked = flock(probe, LOCK_EX | LOCK_NB) != 0;
    if (!locked) {
      flock(probe, LOCK_UN);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  close(probe);
  const RunResult result =
      runProgram({"/t:10:20:30", "/d:01/02/2003", "*.dat"}, folder.at("mount"));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(locked);
  EXPECT_EQ(result.output,
            reportStart() + "01/02/2003 10:20:30  free.dat\nCould not open: held.dat\n");
  EXPECT_EQ(modified(disk + "/free.dat"), "01/02/2003 10:20:30");
  EXPECT_EQ(modified(disk + "/held.dat"), "01/02/1999 03:04:06");
}

} // namespace
