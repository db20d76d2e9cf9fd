// The end-to-end tests compare stamps that the test process sets and reads with the reports of
// a program that runs with TZ=UTC0, so the test process keeps the same zone whatever the
// machine's own is. Windows programs take the system's zone, the same for both processes.
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

struct UtcEnvironment : ::testing::Environment {
  void SetUp() override {
#ifndef _WIN32
    testing_support::useTimeZone("UTC0");
#endif
  }
};

const ::testing::Environment *const utcEnvironment =
    ::testing::AddGlobalTestEnvironment(new UtcEnvironment);

} // namespace
