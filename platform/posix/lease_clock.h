// When the kernel may have taken a lease away. A lease lasts until its holder lets it go, except
// once another program's open has waited for it for the lease-break time
// (/proc/sys/fs/lease-break-time, whole seconds, 45 by default; 0 makes the open wait until the
// holder lets go): the kernel then ends the lease and the other program has the file. A stamp
// holds its lease for microseconds, so only a run held up between the open and the stamp (stopped,
// paused by a debugger, a frozen machine) can lose it. The clock read here is the C library's,
// answered without a system call, so telling costs a stamp nothing until the time has passed.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {
namespace posix {

/// A reading of the clock that only moves forward (stopped with the machine, as the kernel's
/// count of the lease-break time is), in nanoseconds; never 0.
inline std::int64_t leaseClockNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec + 1;
}

/// Less than the shortest lease-break time that ends a lease (one second), with room for the
/// kernel's coarser count of it: before this long after the lease was asked for, no other
/// program's open can have ended it.
constexpr std::int64_t leaseSafeNanoseconds = 500000000;

} // namespace posix
} // namespace platform
