// The process's environment and the processors it may run on, read by the real system calls.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

TEST(EnvironmentTest, EnvironmentVariablesAreSetEmptyOrNot) {
  ::setenv("MERVIK_ENVIRONMENT_TEST", "12", 1);
  std::string value = "before";
  EXPECT_EQ(platform::getEnvironmentVariable("MERVIK_ENVIRONMENT_TEST", value), 0);
  EXPECT_EQ(value, "12");
  ::setenv("MERVIK_ENVIRONMENT_TEST", "", 1);
  // A variable set to nothing still counts as found: getenv gives a pointer to an empty text, not
  // null, so the "12" from before is overwritten.
  EXPECT_EQ(platform::getEnvironmentVariable("MERVIK_ENVIRONMENT_TEST", value), 0);
  EXPECT_EQ(value, "");
  ::unsetenv("MERVIK_ENVIRONMENT_TEST");
  // A fresh value shows that the not-found path returns before it assigns.
  value = "kept";
  EXPECT_EQ(platform::getEnvironmentVariable("MERVIK_ENVIRONMENT_TEST", value), 1);
  EXPECT_EQ(value, "kept");
}

TEST(EnvironmentTest, TheProcessorCountIsThoseTheProcessMayRunOn) {
  const unsigned count = platform::processorCount();
  EXPECT_GE(count, 1u);
  // Configured processors include offline ones, so this bounds both the affinity count and the
  // online fallback.
  EXPECT_LE(static_cast<long>(count), sysconf(_SC_NPROCESSORS_CONF));
}

} // namespace
