// A file system that answers success and keeps another time: ext4 made with 128-byte inodes
// ends its times in January 2038. A stamp it cannot keep is refused and never reported; one it
// keeps is reported as on any file system. Needs root and a loop device for the image's mount.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace testing_support;

namespace {

int shell(const std::string &command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

/// An ext4 image with 128-byte inodes, loop-mounted inside the test's temporary folder and taken
/// down however the test ends.
struct SmallInodeMount {
  std::string point;
  bool mounted = false;

  explicit SmallInodeMount(const TempFolder &folder) : point(folder.at("mount")) {
    const std::string image = folder.at("small.img");
    makeFolder(point);
    mounted = shell("truncate -s 16M '" + image + "'") == 0 &&
              shell("'" MKFS_EXT4_EXECUTABLE "' -q -F -I 128 '" + image + "'") == 0 &&
              shell("mount -o loop '" + image + "' '" + point + "'") == 0;
  }
  ~SmallInodeMount() {
    if (mounted && shell("umount '" + point + "'") != 0)
      shell("umount -l '" + point + "'");
  }
  SmallInodeMount(const SmallInodeMount &) = delete;
  SmallInodeMount &operator=(const SmallInodeMount &) = delete;
};

std::string fileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "f%02d.txt", number);
  return name;
}

// Enough files for the run to start its workers, unless MERVIK_JOBS=1.
constexpr int fileCount = 40;

TEST(SmallInodeTest, AStampBeyondTheFileSystemsRangeIsRefusedAndNotReported) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to mount an ext4 image with 128-byte inodes";
  TempFolder folder;
  SmallInodeMount mount(folder);
  if (!mount.mounted)
    GTEST_SKIP() << "no loop device could mount an ext4 image with 128-byte inodes here";
  // Columns: the date given, whether the file system keeps it.
  const struct {
    const char *date;
    bool kept;
  } cases[] = {{"12/31/2037", true}, {"01/01/2050", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.date);
    for (int i = 0; i < fileCount; ++i) {
      writeFile(mount.point + "/" + fileName(i), "x\n");
      setModified(mount.point + "/" + fileName(i), 1999, 1, 2, 3, 4, 6);
    }
    const RunResult result =
        runProgram({"/t:12:00:00", std::string("/d:") + c.date, "*.txt"}, mount.point);
    EXPECT_EQ(result.exitCode, 0);
    std::string expected = reportStart();
    const std::string stamp = std::string(c.date) + " 12:00:00";
    for (int i = 0; i < fileCount; ++i) {
      expected +=
          c.kept ? stamp + "  " + fileName(i) + "\n" : "Could not open: " + fileName(i) + "\n";
      if (c.kept)
        EXPECT_EQ(modified(mount.point + "/" + fileName(i)), stamp);
      else
        EXPECT_NE(modified(mount.point + "/" + fileName(i)), stamp);
    }
    EXPECT_EQ(result.output, expected);
  }
}

} // namespace
