// File systems that answer success and keep another time: ext4 made with 128-byte inodes and xfs
// made without big timestamps end their times in January 2038. A stamp they cannot keep is
// refused, never reported, and taken back: the file keeps both its times as they were, to the
// nanosecond the file system holds. One they keep is reported as on any file system. Needs root
// and a loop device for the images' mounts.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

int shell(const std::string &command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

/// A file system whose times end in 2038: how its image is made.
struct SmallTimeFileSystem {
  const char *name;
  const char *imageSize;
  std::string makeCommand; ///< followed by the image's path
};

const SmallTimeFileSystem fileSystems[] = {
    {"ext4 with 128-byte inodes", "16M", "'" MKFS_EXT4_EXECUTABLE "' -q -F -I 128"},
    {"xfs without big timestamps", "320M", "'" MKFS_XFS_EXECUTABLE "' -q -f -m bigtime=0"},
};

/// An image loop-mounted inside the test's temporary folder and taken down however the test ends.
struct ImageMount {
  std::string point;
  bool mounted = false;

  ImageMount(const TempFolder &folder, const SmallTimeFileSystem &fileSystem)
      : point(folder.at("mount")) {
    const std::string image = folder.at("small.img");
    makeFolder(point);
    mounted = shell(std::string("truncate -s ") + fileSystem.imageSize + " '" + image + "'") == 0 &&
              shell(fileSystem.makeCommand + " '" + image + "'") == 0 &&
              shell("mount -o loop '" + image + "' '" + point + "'") == 0;
  }
  ~ImageMount() {
    if (mounted && shell("umount '" + point + "'") != 0)
      shell("umount -l '" + point + "'");
  }
  ImageMount(const ImageMount &) = delete;
  ImageMount &operator=(const ImageMount &) = delete;
};

std::string fileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "f%02d.txt", number);
  return name;
}

struct BothTimes {
  timespec accessed{};
  timespec modified{};
};

BothTimes timesOf(const std::string &path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return BothTimes{status.st_atim, status.st_mtim};
}

bool operator==(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string textOf(const timespec &time) {
  return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
}

/// Both times of the file set with odd nanoseconds, and as the file system keeps them.
BothTimes giveOwnTimes(const std::string &path, int number) {
  const timespec times[2] = {{946782245, 123456789 + number}, {915246246, 987654321 - number}};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  return timesOf(path);
}

// Enough files for the run to start its workers, unless MERVIK_JOBS=1.
constexpr int fileCount = 40;

TEST(SmallInodeTest, AStampBeyondTheFileSystemsRangeIsRefusedAndTakenBack) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to mount file system images";
  for (const SmallTimeFileSystem &fileSystem : fileSystems) {
    SCOPED_TRACE(fileSystem.name);
    TempFolder folder;
    ImageMount mount(folder, fileSystem);
    if (!mount.mounted) {
      ADD_FAILURE() << "no loop device could mount the image here (or the kernel lacks the "
                       "file system): run the tests as root where it can";
      continue;
    }
    // Columns: the date given, whether the file system keeps it.
    const struct {
      const char *date;
      bool kept;
    } cases[] = {{"12/31/2037", true}, {"01/01/2050", false}};
    for (const auto &c : cases) {
      SCOPED_TRACE(c.date);
      BothTimes own[fileCount];
      for (int i = 0; i < fileCount; ++i) {
        writeFile(mount.point + "/" + fileName(i), "x\n");
        own[i] = giveOwnTimes(mount.point + "/" + fileName(i), i);
      }
      const RunResult result =
          runProgram({"/t:12:00:00", std::string("/d:") + c.date, "*.txt"}, mount.point);
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.errors, "");
      std::string expected = reportStart();
      const std::string stamp = std::string(c.date) + " 12:00:00";
      for (int i = 0; i < fileCount; ++i) {
        const std::string path = mount.point + "/" + fileName(i);
        expected +=
            c.kept ? stamp + "  " + fileName(i) + "\n" : "Could not open: " + fileName(i) + "\n";
        if (c.kept) {
          EXPECT_EQ(modified(path), stamp);
          continue;
        }
        const BothTimes after = timesOf(path);
        EXPECT_TRUE(after.modified == own[i].modified)
            << fileName(i) << ": " << textOf(after.modified) << " for " << textOf(own[i].modified);
        EXPECT_TRUE(after.accessed == own[i].accessed)
            << fileName(i) << ": " << textOf(after.accessed) << " for " << textOf(own[i].accessed);
      }
      EXPECT_EQ(result.output, expected);
    }
  }
}

// Where the file system drops the take-back too (here the preloaded shim fails the second
// futimens, the take-back's), the file carries a stamp of neither the run nor its own: the
// report still says "Could not open: ", and standard error names the file and what it carries.
TEST(SmallInodeTest, AFileLeftWithNeitherStampIsNamedOnStandardError) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to mount file system images";
  TempFolder folder;
  ImageMount mount(folder, fileSystems[0]);
  ASSERT_TRUE(mount.mounted) << "no loop device could mount the image here";
  writeFile(mount.point + "/a.txt", "x\n");
  giveOwnTimes(mount.point + "/a.txt", 0);
  // The shim must come first to see the program's calls, before a sanitizer's runtime.
  const char *sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string sanitizerOptions = std::string("ASAN_OPTIONS=") +
                                       (sanitizer != nullptr ? sanitizer : "") +
                                       ":verify_asan_link_order=0";
  const RunResult result = runProgram({"/t:12:00:00", "/d:01/01/2050", "a.txt"}, mount.point,
                                      {"LD_PRELOAD=" MERVIK_FAIL_SHIM, "MERVIK_FAIL=futimens:2",
                                       "MERVIK_JOBS=1", sanitizerOptions});
  EXPECT_EQ(result.output, reportStart() + "Could not open: a.txt\n");
  // The end of the file system's range, as the run's zone shows it.
  const std::time_t last = 2147483647;
  std::tm local{};
  localtime_r(&last, &local);
  char carried[32];
  std::strftime(carried, sizeof carried, "%m/%d/%Y %H:%M:%S", &local);
  EXPECT_EQ(result.errors, std::string("mervik: a.txt now carries ") + carried +
                               ": its file system kept neither the stamp nor the file's own\n");
  EXPECT_EQ(timesOf(mount.point + "/a.txt").modified.tv_sec, last);
}

} // namespace
