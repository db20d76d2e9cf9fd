// The process's environment, its processors, and the last error kept for each thread.
#include "platform/platform.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TEST(ProcessTest, EnvironmentVariablesAreSetEmptyOrNot) {
  ::setenv("MERVIK_PROCESS_TEST", "12", 1);
  std::string value = "before";
  EXPECT_EQ(platform::getEnvironmentVariable("MERVIK_PROCESS_TEST", value), 0);
  EXPECT_EQ(value, "12");
  ::setenv("MERVIK_PROCESS_TEST", "", 1);
  // Set but empty still counts as found: the result is 0 and the earlier "12" is replaced by "".
  EXPECT_EQ(platform::getEnvironmentVariable("MERVIK_PROCESS_TEST", value), 0);
  EXPECT_EQ(value, "");
  ::unsetenv("MERVIK_PROCESS_TEST");
  // Non-empty text shows that a result of 1, for an unset variable, leaves the caller's string
  // untouched.
  value = "kept";
  EXPECT_EQ(platform::getEnvironmentVariable("MERVIK_PROCESS_TEST", value), 1);
  EXPECT_EQ(value, "kept");
}

TEST(ProcessTest, TheProcessorCountIsThoseTheProcessMayRunOn) {
  const unsigned count = platform::processorCount();
  EXPECT_GE(count, 1u);
  // Configured processors include those offline or outside the process's affinity mask, so this is
  // an upper bound, not an equality.
  EXPECT_LE(static_cast<long>(count), sysconf(_SC_NPROCESSORS_CONF));
}

// A worker's failure must never become the reason another thread reports.
TEST(ProcessTest, TheLastErrorIsEachThreadsOwn) {
  posix_testing::WorkingFolder working;
  testing_support::makeFolder("folder");
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll("missing", platform::AccessMode::Read, handle), 1);
  const std::string mine = platform::lastErrorText();
  std::string theirs;
  std::thread other([&theirs] {
    platform::FileHandle otherHandle;
    // Both failures return 1, so only the text tells them apart.
    EXPECT_EQ(platform::openDenyAll("folder", platform::AccessMode::Read, otherHandle), 1);
    theirs = platform::lastErrorText();
  });
  // Joining first makes reading theirs free of a race and puts the worker's failure before the
  // last check.
  other.join();
  EXPECT_EQ(mine, "No such file or directory");
  EXPECT_EQ(theirs, "Is a directory");
  // An error record shared by the threads would now say "Is a directory".
  EXPECT_EQ(platform::lastErrorText(), mine);
}

} // namespace
