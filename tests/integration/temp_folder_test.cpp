// The test folders clean up after themselves without touching anything outside them.
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testing_support::makeFolder;
using testing_support::TempFolder;
using testing_support::writeFile;

namespace {

mode_t modeOf(const std::string &path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// A test that links to a file elsewhere (a device such as /dev/null) must not change that
// file's permissions when its folder goes: for root, a /dev/null of mode 0700 breaks every
// other user's output on the machine.
TEST(TempFolderTest, RemovalLeavesWhatItsLinksPointAtAsItWas) {
  TempFolder outside;
  const std::string file = outside.at("kept.txt");
  const std::string folder = outside.at("kept");
  writeFile(file, "x");
  makeFolder(folder);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
  std::string removed;
  {
    TempFolder inside;
    removed = inside.path;
    ASSERT_EQ(symlink(file.c_str(), inside.at("to-file").c_str()), 0);
    ASSERT_EQ(symlink(folder.c_str(), inside.at("to-folder").c_str()), 0);
    makeFolder(inside.at("sub"));
    ASSERT_EQ(symlink(file.c_str(), inside.at("sub/to-file").c_str()), 0);
    ASSERT_EQ(chmod(inside.at("sub").c_str(), 0500), 0); // removal has to open it up
  }
  EXPECT_NE(access(removed.c_str(), F_OK), 0) << "the folder and its read-only subfolder go";
  EXPECT_EQ(modeOf(file), 0640u);
  EXPECT_EQ(modeOf(folder), 0750u);
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  EXPECT_EQ(access(folder.c_str(), F_OK), 0);
}

} // namespace
