// Get Date and Get Time, a real-time pause, and the clock that scheduled pauses are told by.
#include "platform/platform.h"

#include "platform/posix/local_time.h"

#include <cerrno>
#include <ctime>

namespace platform {

void getSystemDateTime(SystemDateTime &now) {
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  posix::toLocalDateTime(clock.tv_sec, now);
  now.hundredths = static_cast<int>(clock.tv_nsec / 10000000);
}

void pauseMilliseconds(unsigned milliseconds) {
  // Sleeping until a deadline, rather than for a span, lets a pause that a signal cut short
  // resume for exactly the time still due.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<std::time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::uint64_t elapsedMilliseconds() {
  timespec clock{};
  clock_gettime(CLOCK_MONOTONIC, &clock);
  return static_cast<std::uint64_t>(clock.tv_sec) * 1000u +
         static_cast<std::uint64_t>(clock.tv_nsec / 1000000);
}

} // namespace platform
