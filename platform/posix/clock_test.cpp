// Get Date and Get Time read the real-time clock as local time; a pause lasts at least as long as
// asked, signals or not.
#include "platform/platform.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <sys/time.h>

using namespace posix_testing;

namespace {

/// Hundredths of a second since the epoch.
long long hundredthsNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 100 + now.tv_nsec / 10000000;
}

long long monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

TEST(ClockTest, TheSystemDateAndTimeAreLocalTime) {
  // Columns: zone, its offset from UTC in seconds.
  const struct {
    const char *zone;
    long long offset;
  } cases[] = {{"UTC0", 0}, {"IST-5:30", 5 * 3600 + 30 * 60}, {"HST10", -10 * 3600}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneScope zone(c.zone);
    const long long before = hundredthsNow();
    platform::SystemDateTime now;
    platform::getSystemDateTime(now);
    const long long after = hundredthsNow();
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.hundredths, 0);
    EXPECT_LE(now.hundredths, 99);
    const long long read =
        (civilSeconds(now.year, now.month, now.day, now.hours, now.minutes, now.seconds) -
         c.offset) *
            100 +
        now.hundredths;
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
  }
}

TEST(ClockTest, APauseLastsAtLeastAsLongAsAsked) {
  for (unsigned milliseconds : {0u, 1u, 50u, 120u}) {
    SCOPED_TRACE(milliseconds);
    const long long start = monotonicNanoseconds();
    platform::pauseMilliseconds(milliseconds);
    EXPECT_GE(monotonicNanoseconds() - start, milliseconds * 1000000LL);
  }
}

// The clock scheduled pauses are told by moves on by at least a pause's length across one.
TEST(ClockTest, TheElapsedClockMovesOnWithAPause) {
  for (unsigned milliseconds : {0u, 20u, 60u}) {
    SCOPED_TRACE(milliseconds);
    const std::uint64_t start = platform::elapsedMilliseconds();
    platform::pauseMilliseconds(milliseconds);
    const std::uint64_t end = platform::elapsedMilliseconds();
    EXPECT_GE(end, start + milliseconds);
    EXPECT_LT(end, start + milliseconds + 10000);
  }
}

volatile std::sig_atomic_t interruptions = 0;

void countInterruption(int) {
  interruptions = interruptions + 1;
}

TEST(ClockTest, APauseResumesAfterASignal) {
  struct sigaction action {};
  action.sa_handler = countInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no SA_RESTART: the sleep itself sees every signal
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval every10ms{};
  every10ms.it_interval.tv_usec = 10000;
  every10ms.it_value.tv_usec = 10000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &every10ms, nullptr), 0);
  interruptions = 0;
  const long long start = monotonicNanoseconds();
  platform::pauseMilliseconds(200);
  const long long elapsed = monotonicNanoseconds() - start;
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GT(interruptions, 0);
  EXPECT_GE(elapsed, 200 * 1000000LL);
}

} // namespace
