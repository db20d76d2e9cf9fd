// Get Date and Get Time, and the real-time pause between open attempts.
#include "platform/win32/windows_support.h"

namespace platform {

void getSystemDateTime(SystemDateTime &now) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  now.year = local.wYear;
  now.month = local.wMonth;
  now.day = local.wDay;
  now.hours = local.wHour;
  now.minutes = local.wMinute;
  now.seconds = local.wSecond;
  now.hundredths = local.wMilliseconds / 10;
}

void pauseMilliseconds(unsigned milliseconds) {
  Sleep(milliseconds);
}

std::uint64_t elapsedMilliseconds() {
  return GetTickCount64();
}

} // namespace platform
