// A moment as the local date and time of the process's time zone: what the clock reads and
// what a file carries after a stamp its file system did not keep are told the same way.
#pragma once

#include "platform/platform.h"

#include <ctime>

namespace platform {
namespace posix {

/// The local date and time of the moment, to the second; the hundredths are not touched.
/// false, `dateTime` left as it was, when the system's calendar cannot hold the moment.
bool toLocalDateTime(std::time_t moment, SystemDateTime &dateTime);

} // namespace posix
} // namespace platform
