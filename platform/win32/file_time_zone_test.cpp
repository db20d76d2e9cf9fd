// Stamps and the clock in time zones with daylight-saving time. The system reads its zone when
// the process starts, so this binary runs once per zone with TZ set (see variant.cmake), and each
// run checks the rows of its own zone: the offset in force on the stamp's own date, the hour
// skipped in spring, which no file can carry, and the clock read as universal time plus the
// zone's offset of the moment.
#include "platform/platform.h"
#include "platform/win32/local_time.h"
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::AccessMode;
using win32_testing::TempFolder;

struct LocalStamp {
  int year, month, day, hours, minutes, seconds;
};

std::uint16_t timeWord(const LocalStamp &local) {
  return static_cast<std::uint16_t>((local.hours << 11) | (local.minutes << 5) |
                                    (local.seconds / 2));
}

std::uint16_t dateWord(const LocalStamp &local) {
  return static_cast<std::uint16_t>(((local.year - 1980) << 9) | (local.month << 5) | local.day);
}

// Columns: what the row is, the local stamp, the universal time a file carrying it has, or
// refused when the local time does not exist.
struct ZoneCase {
  const char *what;
  LocalStamp local;
  bool refused;
  SYSTEMTIME universal;
};

std::vector<ZoneCase> casesOfZone(const std::string &zone) {
  using win32_testing::systemTime;
  if (zone == "CET-1CEST,M3.5.0,M10.5.0/3")
    return {
        {"winter", {2021, 1, 15, 12, 0, 0}, false, systemTime(2021, 1, 15, 11, 0, 0)},
        {"summer", {2021, 7, 15, 12, 0, 0}, false, systemTime(2021, 7, 15, 10, 0, 0)},
        {"summer 1994", {1994, 8, 1, 0, 30, 0}, false, systemTime(1994, 7, 31, 22, 30, 0)},
        {"skipped hour", {2021, 3, 28, 2, 30, 0}, true, {}},
        {"repeated hour", {2021, 10, 31, 2, 30, 0}, false, {}},
    };
  if (zone == "EST5EDT,M3.2.0,M11.1.0")
    return {
        {"winter", {2021, 1, 15, 12, 0, 0}, false, systemTime(2021, 1, 15, 17, 0, 0)},
        {"summer", {2021, 7, 15, 12, 0, 0}, false, systemTime(2021, 7, 15, 16, 0, 0)},
        {"New Year", {2021, 12, 31, 22, 0, 0}, false, systemTime(2022, 1, 1, 3, 0, 0)},
        {"skipped hour", {2021, 3, 14, 2, 30, 0}, true, {}},
        {"repeated hour", {2021, 11, 7, 1, 30, 0}, false, {}},
    };
  return {};
}

/// A change of offset on one Sunday of a month, at an hour of universal time.
struct OffsetChange {
  int month;
  int sunday; ///< 1 to 4, or 5 for the last of the month
  int universalHour;
};

/// What the zone's TZ text says: local time is universal time plus `standardMinutes`, or plus
/// `daylightMinutes` from `daylightStarts` to `daylightEnds` (the northern summer).
struct ZoneRule {
  int standardMinutes;
  int daylightMinutes;
  OffsetChange daylightStarts;
  OffsetChange daylightEnds;
};

bool ruleOfZone(const std::string &zone, ZoneRule &rule) {
  if (zone == "CET-1CEST,M3.5.0,M10.5.0/3") {
    // 02:00 local winter time and 03:00 local summer time are both 01:00 universal.
    rule = ZoneRule{60, 120, {3, 5, 1}, {10, 5, 1}};
    return true;
  }
  if (zone == "EST5EDT,M3.2.0,M11.1.0") {
    // Both changes at 02:00 local: 07:00 universal in winter, 06:00 in summer.
    rule = ZoneRule{-300, -240, {3, 2, 7}, {11, 1, 6}};
    return true;
  }
  return false;
}

/// 100-nanosecond steps since 1601, as the system counts them.
std::int64_t ticksOf(const SYSTEMTIME &time) {
  FILETIME counted{};
  EXPECT_TRUE(SystemTimeToFileTime(&time, &counted)) << win32_testing::describe(time);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(counted.dwHighDateTime) << 32) |
                                   counted.dwLowDateTime);
}

constexpr std::int64_t TicksPerMinute = 600000000;
constexpr std::int64_t TicksPerHundredth = 100000;

int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool isLeapYear = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && isLeapYear ? 29 : days[month - 1];
}

/// The universal moment of the change in the year.
std::int64_t ticksOfChange(int year, const OffsetChange &change) {
  SYSTEMTIME first = win32_testing::systemTime(year, change.month, 1, change.universalHour, 0, 0);
  FILETIME counted{};
  SystemTimeToFileTime(&first, &counted);
  FileTimeToSystemTime(&counted, &first); // fills in the day of the week
  int day = 1 + (7 - first.wDayOfWeek) % 7 + 7 * (change.sunday - 1);
  while (day > daysInMonth(year, change.month))
    day -= 7;
  return ticksOf(win32_testing::systemTime(year, change.month, day, change.universalHour, 0, 0));
}

/// The zone's offset at a universal moment, in ticks.
std::int64_t offsetAt(const ZoneRule &rule, const SYSTEMTIME &universal) {
  const std::int64_t moment = ticksOf(universal);
  const bool isSummer = moment >= ticksOfChange(universal.wYear, rule.daylightStarts) &&
                        moment < ticksOfChange(universal.wYear, rule.daylightEnds);
  return (isSummer ? rule.daylightMinutes : rule.standardMinutes) * TicksPerMinute;
}

std::string currentZone() {
  const char *zone = std::getenv("TZ");
  return zone == nullptr ? std::string() : std::string(zone);
}

int writeStamp(const std::string &path, std::uint16_t time, std::uint16_t date) {
  platform::FileHandle handle;
  if (platform::openDenyAll(path.c_str(), AccessMode::ReadWrite, handle) != 0)
    return -1;
  const int status = platform::setFileDateTime(handle, time, date);
  platform::closeFile(handle);
  return status;
}

int readStamp(const std::string &path, std::uint16_t &time, std::uint16_t &date) {
  platform::FileHandle handle;
  if (platform::openDenyAll(path.c_str(), AccessMode::Read, handle) != 0)
    return -1;
  const int status = platform::getFileDateTime(handle, time, date);
  platform::closeFile(handle);
  return status;
}

bool isSameSecond(const SYSTEMTIME &left, const SYSTEMTIME &right) {
  return win32_testing::describe(left) == win32_testing::describe(right);
}

TEST(FileTimeZoneTest, ConvertsWithTheRuleInForceOnTheStampsOwnDate) {
  const std::vector<ZoneCase> cases = casesOfZone(currentZone());
  ASSERT_FALSE(cases.empty()) << "run with TZ set to one of the zones of this test, not \""
                              << currentZone() << "\"";
  const TempFolder folder;
  const std::string path = folder.at("file.txt");
  win32_testing::writeFile(path, "x");
  const SYSTEMTIME before = win32_testing::systemTime(2000, 6, 1, 0, 0, 0);
  for (const ZoneCase &row : cases) {
    SCOPED_TRACE(row.what);
    win32_testing::setLastWriteUniversal(path, before);
    const std::uint16_t time = timeWord(row.local);
    const std::uint16_t date = dateWord(row.local);
    const int status = writeStamp(path, time, date);
    if (row.refused) {
      EXPECT_EQ(status, 1);
      EXPECT_STRNE(platform::lastErrorText(), "");
      EXPECT_TRUE(isSameSecond(win32_testing::lastWriteUniversal(path), before));
      continue;
    }
    ASSERT_EQ(status, 0) << platform::lastErrorText();
    if (row.universal.wYear != 0) {
      EXPECT_EQ(win32_testing::describe(win32_testing::lastWriteUniversal(path)),
                win32_testing::describe(row.universal));
    }
    std::uint16_t readTime = 0;
    std::uint16_t readDate = 0;
    ASSERT_EQ(readStamp(path, readTime, readDate), 0);
    EXPECT_EQ(readTime, time);
    EXPECT_EQ(readDate, date);
  }
}

TEST(FileTimeZoneTest, FatKeepsLocalTimeByTheOffsetInForceNow) {
  using platform::win32::LocalTimeRule;
  // Columns: the file system's name, its rule.
  const struct {
    const wchar_t *name;
    LocalTimeRule rule;
  } systems[] = {
      {L"FAT", LocalTimeRule::OffsetNow},   {L"FAT12", LocalTimeRule::OffsetNow},
      {L"FAT16", LocalTimeRule::OffsetNow}, {L"FAT32", LocalTimeRule::OffsetNow},
      {L"exFAT", LocalTimeRule::OffsetNow}, {L"NTFS", LocalTimeRule::OfTheDate},
      {L"ReFS", LocalTimeRule::OfTheDate},  {L"UDF", LocalTimeRule::OfTheDate},
      {L"", LocalTimeRule::OfTheDate},
  };
  for (const auto &row : systems)
    EXPECT_EQ(platform::win32::ruleForFileSystem(row.name) == row.rule, true)
        << win32_testing::utf8(row.name);

  // The offset in force now, whatever the date converted: universal time is local time plus it.
  TIME_ZONE_INFORMATION zone;
  const DWORD now = GetTimeZoneInformation(&zone);
  LONG bias = zone.Bias;
  if (now == TIME_ZONE_ID_DAYLIGHT)
    bias += zone.DaylightBias;
  else if (now == TIME_ZONE_ID_STANDARD)
    bias += zone.StandardBias;
  const std::vector<ZoneCase> cases = casesOfZone(currentZone());
  ASSERT_FALSE(cases.empty()) << "run with TZ set to one of the zones of this test";
  for (const ZoneCase &row : cases) {
    SCOPED_TRACE(row.what);
    const SYSTEMTIME local =
        win32_testing::systemTime(row.local.year, row.local.month, row.local.day, row.local.hours,
                                  row.local.minutes, row.local.seconds);
    FILETIME localTime;
    ASSERT_TRUE(SystemTimeToFileTime(&local, &localTime));
    ULARGE_INTEGER ticks;
    ticks.LowPart = localTime.dwLowDateTime;
    ticks.HighPart = localTime.dwHighDateTime;
    ticks.QuadPart += static_cast<ULONGLONG>(static_cast<LONGLONG>(bias) * 600000000LL);
    FILETIME expectedTime{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME expected;
    ASSERT_TRUE(FileTimeToSystemTime(&expectedTime, &expected));
    SYSTEMTIME universal;
    ASSERT_EQ(platform::win32::toUniversal(local, LocalTimeRule::OffsetNow, universal), 0);
    EXPECT_EQ(win32_testing::describe(universal), win32_testing::describe(expected));
    // Every local time, the hour skipped in spring among them, comes back as it went.
    SYSTEMTIME back;
    ASSERT_EQ(platform::win32::toLocal(universal, LocalTimeRule::OffsetNow, back), 0);
    EXPECT_EQ(win32_testing::describe(back), win32_testing::describe(local));
    // The date's own rule is the one a file system in universal time needs.
    if (!row.refused && row.universal.wYear != 0) {
      ASSERT_EQ(platform::win32::toUniversal(local, LocalTimeRule::OfTheDate, universal), 0);
      EXPECT_EQ(win32_testing::describe(universal), win32_testing::describe(row.universal));
    }
  }
}

TEST(FileTimeZoneTest, AFileReadsWithTheOffsetOfItsOwnDate) {
  const std::vector<ZoneCase> cases = casesOfZone(currentZone());
  ASSERT_FALSE(cases.empty()) << "run with TZ set to one of the zones of this test";
  const TempFolder folder;
  const std::string path = folder.at("file.txt");
  win32_testing::writeFile(path, "x");
  for (const ZoneCase &row : cases) {
    if (row.refused || row.universal.wYear == 0)
      continue;
    SCOPED_TRACE(row.what);
    win32_testing::setLastWriteUniversal(path, row.universal);
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    ASSERT_EQ(readStamp(path, time, date), 0);
    EXPECT_EQ(time, timeWord(row.local));
    EXPECT_EQ(date, dateWord(row.local));
  }
}

TEST(FileTimeZoneTest, TheProgramRefusesTheSkippedHourAndStampsTheRest) {
  const std::vector<ZoneCase> cases = casesOfZone(currentZone());
  ASSERT_FALSE(cases.empty()) << "run with TZ set to one of the zones of this test";
  for (const ZoneCase &row : cases) {
    SCOPED_TRACE(row.what);
    const TempFolder folder;
    win32_testing::writeFile(folder.at("file.txt"), "x");
    const SYSTEMTIME before = win32_testing::systemTime(2000, 6, 1, 0, 0, 0);
    win32_testing::setLastWriteUniversal(folder.at("file.txt"), before);
    char time[16];
    char date[16];
    std::snprintf(time, sizeof time, "/t:%02d:%02d:%02d", row.local.hours, row.local.minutes,
                  row.local.seconds);
    std::snprintf(date, sizeof date, "/d:%02d/%02d/%04d", row.local.month, row.local.day,
                  row.local.year);
    const testing_support::RunResult run =
        testing_support::runProgramAsWritten({time, date, "file.txt"}, folder.path);
    EXPECT_EQ(run.exitCode, 0);
    const std::string reported = row.refused
                                     ? std::string("Could not open: file.txt\r\n")
                                     : std::string(date + 3) + " " + (time + 3) + "  file.txt\r\n";
    EXPECT_EQ(run.output, win32_testing::reportStart() + reported);
    const SYSTEMTIME after = win32_testing::lastWriteUniversal(folder.at("file.txt"));
    if (row.refused) {
      EXPECT_TRUE(isSameSecond(after, before));
    } else if (row.universal.wYear != 0) {
      EXPECT_EQ(win32_testing::describe(after), win32_testing::describe(row.universal));
    }
  }
}

TEST(FileTimeZoneTest, TheClockReadsUniversalTimePlusTheZonesOffset) {
  ZoneRule rule{};
  ASSERT_TRUE(ruleOfZone(currentZone(), rule))
      << "run with TZ set to one of the zones of this test, not \"" << currentZone() << "\"";
  SYSTEMTIME before;
  GetSystemTime(&before);
  platform::SystemDateTime now;
  platform::getSystemDateTime(now);
  SYSTEMTIME after;
  GetSystemTime(&after);

  ASSERT_GE(now.hundredths, 0);
  ASSERT_LE(now.hundredths, 99);
  const SYSTEMTIME read =
      win32_testing::systemTime(now.year, now.month, now.day, now.hours, now.minutes, now.seconds);
  const std::int64_t clock = ticksOf(read) / TicksPerHundredth + now.hundredths;
  // The clock holds whole hundredths. Should the offset change between the two readings, the
  // clock has one or the other.
  const auto isBetween = [&](std::int64_t offset) {
    return (ticksOf(before) + offset) / TicksPerHundredth <= clock &&
           clock <= (ticksOf(after) + offset) / TicksPerHundredth;
  };
  const std::int64_t offsetBefore = offsetAt(rule, before);
  const std::int64_t offsetAfter = offsetAt(rule, after);
  char reading[48];
  std::snprintf(reading, sizeof reading, "%s.%02d", win32_testing::describe(read).c_str(),
                now.hundredths);
  EXPECT_TRUE(isBetween(offsetBefore) || isBetween(offsetAfter))
      << "the clock read " << reading << ", universal time was " << win32_testing::describe(before)
      << " to " << win32_testing::describe(after) << ", the offset "
      << offsetBefore / TicksPerMinute << " minutes";
}

} // namespace
