// Get and Set File Date and Time on a handle. The system keeps a file's last-write time in
// universal time; the program's packed stamp is local time. Each conversion uses the time-zone
// rule in force on the date being converted, so a file written in summer reads back with the
// summer offset even in winter.
#include "platform/win32/windows_support.h"

namespace platform {
namespace {

constexpr WORD FirstYear = 1980; // year 0 of the packed date
constexpr WORD LastYear = 2107;  // year 127

/// The zone's rule for one year ("Dynamic DST": offsets and change dates differ between years).
int zoneForYear(WORD year, TIME_ZONE_INFORMATION &zone) {
  if (!GetTimeZoneInformationForYear(year, nullptr, &zone))
    return win32::failWithLastError();
  return 0;
}

int toLocal(const SYSTEMTIME &universal, SYSTEMTIME &local) {
  TIME_ZONE_INFORMATION zone;
  if (zoneForYear(universal.wYear, zone) != 0)
    return 1;
  if (!SystemTimeToTzSpecificLocalTime(&zone, &universal, &local))
    return win32::failWithLastError();
  // Around New Year the local date may fall in the next (or last) year, whose rule may differ.
  if (local.wYear == universal.wYear)
    return 0;
  if (zoneForYear(local.wYear, zone) != 0)
    return 1;
  if (!SystemTimeToTzSpecificLocalTime(&zone, &universal, &local))
    return win32::failWithLastError();
  return 0;
}

int toUniversal(const SYSTEMTIME &local, SYSTEMTIME &universal) {
  TIME_ZONE_INFORMATION zone;
  if (zoneForYear(local.wYear, zone) != 0)
    return 1;
  if (!TzSpecificLocalTimeToSystemTime(&zone, &local, &universal))
    return win32::failWithLastError();
  return 0;
}

bool isSameSecond(const SYSTEMTIME &left, const SYSTEMTIME &right) {
  return left.wYear == right.wYear && left.wMonth == right.wMonth && left.wDay == right.wDay &&
         left.wHour == right.wHour && left.wMinute == right.wMinute &&
         left.wSecond == right.wSecond;
}

/// Packs a local time; a time the packed form cannot hold reads as the nearest one it can.
void pack(const SYSTEMTIME &local, std::uint16_t &time, std::uint16_t &date) {
  if (local.wYear < FirstYear) {
    time = 0;
    date = static_cast<std::uint16_t>((1 << 5) | 1);
    return;
  }
  if (local.wYear > LastYear) {
    time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    date = static_cast<std::uint16_t>(((LastYear - FirstYear) << 9) | (12 << 5) | 31);
    return;
  }
  time =
      static_cast<std::uint16_t>((local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
  date = static_cast<std::uint16_t>(((local.wYear - FirstYear) << 9) | (local.wMonth << 5) |
                                    local.wDay);
}

SYSTEMTIME unpack(std::uint16_t time, std::uint16_t date) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(FirstYear + (date >> 9));
  local.wMonth = static_cast<WORD>((date >> 5) & 0x0F);
  local.wDay = static_cast<WORD>(date & 0x1F);
  local.wHour = static_cast<WORD>(time >> 11);
  local.wMinute = static_cast<WORD>((time >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((time & 0x1F) * 2);
  return local;
}

} // namespace

int getFileDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date) {
  FILETIME lastWrite;
  if (!GetFileTime(win32::systemHandle(handle), nullptr, nullptr, &lastWrite))
    return win32::failWithLastError();
  SYSTEMTIME universal;
  if (!FileTimeToSystemTime(&lastWrite, &universal))
    return win32::failWithLastError();
  // Far outside the packed range no zone rule can bring the time inside it: a file dated 1601
  // (a last-write time of 0) reads as the first stamp without asking for that year's rule.
  if (universal.wYear < FirstYear - 1 || universal.wYear > LastYear + 1) {
    pack(universal, time, date);
    return 0;
  }
  SYSTEMTIME local;
  if (toLocal(universal, local) != 0)
    return 1;
  pack(local, time, date);
  return 0;
}

int getOpenedDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date) {
  // The handle denies every other open, so the file still carries what the open found.
  return getFileDateTime(handle, time, date);
}

int setFileDateTime(FileHandle handle, std::uint16_t time, std::uint16_t date) {
  const SYSTEMTIME local = unpack(time, date);
  FILETIME unused;
  if (!SystemTimeToFileTime(&local, &unused))
    return win32::failWith("The stamp names no valid date and time");
  SYSTEMTIME universal;
  if (toUniversal(local, universal) != 0)
    return 1;
  // The hour skipped when the clocks go forward converts to some universal time all the same;
  // the file would read back another stamp than the one reported, so the stamp is refused.
  SYSTEMTIME readBack;
  if (toLocal(universal, readBack) != 0)
    return 1;
  if (!isSameSecond(readBack, local))
    return win32::failWith("The local time does not exist in this time zone");
  FILETIME lastWrite;
  if (!SystemTimeToFileTime(&universal, &lastWrite))
    return win32::failWithLastError();
  // The access and creation times are left as they are.
  if (!SetFileTime(win32::systemHandle(handle), nullptr, nullptr, &lastWrite))
    return win32::failWithLastError();
  std::uint16_t storedTime = 0;
  std::uint16_t storedDate = 0;
  if (getFileDateTime(handle, storedTime, storedDate) != 0)
    return 1;
  if (storedTime != time || storedDate != date)
    return win32::failWith("The file system did not keep the stamp");
  return 0;
}

} // namespace platform
