// The end-to-end tests compare stamps that the test process sets and reads with the reports of
// a program that runs with TZ=UTC0, so the test process keeps the same zone whatever the
// machine's own is. With MERVIK_TEST_UNSET_TZ set both run without TZ, in the machine's zone.
// Windows programs take the system's zone, the same for both processes.
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

struct UtcEnvironment : ::testing::Environment {
  void SetUp() override {
#ifndef _WIN32
    if (std::getenv("MERVIK_TEST_UNSET_TZ") == nullptr) {
      testing_support::useTimeZone("UTC0");
      return;
    }
    unsetenv("TZ");
    tzset();
#endif
  }
};

const ::testing::Environment *const utcEnvironment =
    ::testing::AddGlobalTestEnvironment(new UtcEnvironment);

} // namespace
