// The system clock outside the range of the packed stamp, frozen for the real program by
// libfaketime (the files' own stamps stay real): it reads as the nearest end of the range, and
// every half of it that a run uses is that end's.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

TEST(ClockRangeTest, AClockOutsideThePackedRangeReadsAsItsNearestEnd) {
  // Columns: the frozen clock (UTC, as the program's zone), the switch, the stamp reported and
  // carried by a file dated 06/07/2005 08:09:10.
  const struct {
    const char *clock;
    const char *stampSwitch;
    const char *stamp;
  } cases[] = {
      {"1975-06-15 10:20:30", "/s", "01/01/1980 00:00:00"},
      {"1979-12-31 23:59:59", "/s", "01/01/1980 00:00:00"},
      {"1980-01-01 00:00:03", "/s", "01/01/1980 00:00:02"},
      {"2107-12-31 23:59:59", "/s", "12/31/2107 23:59:58"},
      {"2108-01-01 00:00:00", "/s", "12/31/2107 23:59:58"},
      {"2150-07-04 12:00:00", "/s", "12/31/2107 23:59:58"},
      {"2150-07-04 12:00:00", "/t:s", "06/07/2005 23:59:58"},
      {"2150-07-04 12:00:00", "/d:s", "12/31/2107 08:09:10"},
      {"1975-06-15 10:20:30", "/t:s", "06/07/2005 00:00:00"},
      {"1975-06-15 10:20:30", "/d:s", "01/01/1980 08:09:10"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.clock) + " " + c.stampSwitch);
    TempFolder folder;
    writeFile(folder.at("a.txt"), "a");
    setModified(folder.at("a.txt"), 2005, 6, 7, 8, 9, 10);
    const RunResult result =
        runProgram({c.stampSwitch, "a.txt"}, folder.path,
                   {std::string("LD_PRELOAD=") + MERVIK_FAKETIME_LIBRARY,
                    std::string("FAKETIME=@") + c.clock, "NO_FAKE_STAT=1",
                    // A program built with AddressSanitizer runs with a library in front of it
                    // only when told not to mind.
                    "ASAN_OPTIONS=verify_asan_link_order=0", "DONT_FAKE_MONOTONIC=1"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, reportStart() + c.stamp + "  a.txt\n");
    EXPECT_EQ(modified(folder.at("a.txt")), c.stamp);
  }
}

} // namespace
