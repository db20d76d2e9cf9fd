// The reason for a failure is kept per thread: workers that fail at the same time each report
// their own.
#include "platform/platform.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// A worker's failure must never become the reason another thread reports.
TEST(ErrorsTest, TheLastErrorIsEachThreadsOwn) {
  posix_testing::WorkingFolder working;
  testing_support::makeFolder("folder");
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll("missing", platform::AccessMode::Read, handle), 1);
  const std::string mine = platform::lastErrorText();
  std::string theirs;
  std::thread other([&theirs] {
    platform::FileHandle otherHandle;
    EXPECT_EQ(platform::openDenyAll("folder", platform::AccessMode::Read, otherHandle), 1);
    theirs = platform::lastErrorText();
  });
  other.join();
  EXPECT_EQ(mine, "No such file or directory");
  EXPECT_EQ(theirs, "Is a directory");
  EXPECT_EQ(platform::lastErrorText(), mine);
}

} // namespace
