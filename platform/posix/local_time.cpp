// A moment in the process's time zone.
#include "platform/posix/local_time.h"

namespace platform {
namespace posix {

bool toLocalDateTime(std::time_t moment, SystemDateTime &dateTime) {
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr)
    return false;
  dateTime.year = local.tm_year + 1900;
  dateTime.month = local.tm_mon + 1;
  dateTime.day = local.tm_mday;
  dateTime.hours = local.tm_hour;
  dateTime.minutes = local.tm_min;
  dateTime.seconds = local.tm_sec;
  return true;
}

} // namespace posix
} // namespace platform
