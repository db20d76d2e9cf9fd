// Local time and universal time by the rule of the date, or by the offset in force now.
#include "platform/win32/local_time.h"

#include "platform/win32/windows_support.h"

#include <cwctype>

namespace platform {
namespace win32 {
namespace {

/// The zone's rule for one year ("Dynamic DST": offsets and change dates differ between years).
int zoneForYear(WORD year, TIME_ZONE_INFORMATION &zone) {
  if (!GetTimeZoneInformationForYear(year, nullptr, &zone))
    return failWithLastError();
  return 0;
}

/// Converts with one of the system's conversions by the zone's rule for the year.
int convertByZoneOf(WORD year, const SYSTEMTIME &from,
                    BOOL(WINAPI *convert)(const TIME_ZONE_INFORMATION *, const SYSTEMTIME *,
                                          LPSYSTEMTIME),
                    SYSTEMTIME &to) {
  TIME_ZONE_INFORMATION zone;
  if (zoneForYear(year, zone) != 0)
    return 1;
  if (!convert(&zone, &from, &to))
    return failWithLastError();
  return 0;
}

/// Converts through FILETIME with one of the system's conversions by the offset now.
int convertNow(const SYSTEMTIME &from, BOOL(WINAPI *convert)(const FILETIME *, LPFILETIME),
               SYSTEMTIME &to) {
  FILETIME given;
  FILETIME converted;
  if (!SystemTimeToFileTime(&from, &given) || !convert(&given, &converted) ||
      !FileTimeToSystemTime(&converted, &to))
    return failWithLastError();
  return 0;
}

bool startsWithIgnoringCase(const wchar_t *text, const wchar_t *prefix) {
  for (; *prefix != L'\0'; ++text, ++prefix)
    if (std::towupper(*text) != std::towupper(*prefix))
      return false;
  return true;
}

} // namespace

LocalTimeRule ruleForFileSystem(const wchar_t *fileSystemName) {
  // "FAT", "FAT12", "FAT16", "FAT32" and "exFAT" keep local time in their directory entries.
  if (startsWithIgnoringCase(fileSystemName, L"FAT") ||
      startsWithIgnoringCase(fileSystemName, L"EXFAT"))
    return LocalTimeRule::OffsetNow;
  return LocalTimeRule::OfTheDate;
}

LocalTimeRule ruleOfFile(HANDLE file) {
  wchar_t name[MAX_PATH + 1];
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, name,
                                     MAX_PATH + 1))
    return LocalTimeRule::OfTheDate;
  return ruleForFileSystem(name);
}

int toLocal(const SYSTEMTIME &universal, LocalTimeRule rule, SYSTEMTIME &local) {
  if (rule == LocalTimeRule::OffsetNow)
    return convertNow(universal, FileTimeToLocalFileTime, local);
  if (convertByZoneOf(universal.wYear, universal, SystemTimeToTzSpecificLocalTime, local) != 0)
    return 1;
  // Around New Year the local date may fall in the next (or last) year, whose rule may differ.
  if (local.wYear == universal.wYear)
    return 0;
  return convertByZoneOf(local.wYear, universal, SystemTimeToTzSpecificLocalTime, local);
}

int toUniversal(const SYSTEMTIME &local, LocalTimeRule rule, SYSTEMTIME &universal) {
  if (rule == LocalTimeRule::OffsetNow)
    return convertNow(local, LocalFileTimeToFileTime, universal);
  return convertByZoneOf(local.wYear, local, TzSpecificLocalTimeToSystemTime, universal);
}

} // namespace win32
} // namespace platform
