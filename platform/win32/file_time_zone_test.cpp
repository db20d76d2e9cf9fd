// Stamps in time zones with daylight-saving time. The system reads its zone when the process
// starts, so this binary runs once per zone with TZ set (see variant.cmake), and each run checks
// the rows of its own zone: the offset in force on the stamp's own date, and the hour skipped in
// spring, which no file can carry.
#include "platform/platform.h"
#include "platform/win32/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::AccessMode;
using win32_testing::TestFolder;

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
  using win32_testing::universalTime;
  if (zone == "CET-1CEST,M3.5.0,M10.5.0/3")
    return {
        {"winter", {2021, 1, 15, 12, 0, 0}, false, universalTime(2021, 1, 15, 11, 0, 0)},
        {"summer", {2021, 7, 15, 12, 0, 0}, false, universalTime(2021, 7, 15, 10, 0, 0)},
        {"summer 1994", {1994, 8, 1, 0, 30, 0}, false, universalTime(1994, 7, 31, 22, 30, 0)},
        {"skipped hour", {2021, 3, 28, 2, 30, 0}, true, {}},
        {"repeated hour", {2021, 10, 31, 2, 30, 0}, false, {}},
    };
  if (zone == "EST5EDT,M3.2.0,M11.1.0")
    return {
        {"winter", {2021, 1, 15, 12, 0, 0}, false, universalTime(2021, 1, 15, 17, 0, 0)},
        {"summer", {2021, 7, 15, 12, 0, 0}, false, universalTime(2021, 7, 15, 16, 0, 0)},
        {"New Year", {2021, 12, 31, 22, 0, 0}, false, universalTime(2022, 1, 1, 3, 0, 0)},
        {"skipped hour", {2021, 3, 14, 2, 30, 0}, true, {}},
        {"repeated hour", {2021, 11, 7, 1, 30, 0}, false, {}},
    };
  return {};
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
  const TestFolder folder;
  const std::string path = folder.at("file.txt");
  win32_testing::writeFile(path, "x");
  const SYSTEMTIME before = win32_testing::universalTime(2000, 6, 1, 0, 0, 0);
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

TEST(FileTimeZoneTest, AFileReadsWithTheOffsetOfItsOwnDate) {
  const std::vector<ZoneCase> cases = casesOfZone(currentZone());
  ASSERT_FALSE(cases.empty()) << "run with TZ set to one of the zones of this test";
  const TestFolder folder;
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
    const TestFolder folder;
    win32_testing::writeFile(folder.at("file.txt"), "x");
    const SYSTEMTIME before = win32_testing::universalTime(2000, 6, 1, 0, 0, 0);
    win32_testing::setLastWriteUniversal(folder.at("file.txt"), before);
    char time[16];
    char date[16];
    std::snprintf(time, sizeof time, "/t:%02d:%02d:%02d", row.local.hours, row.local.minutes,
                  row.local.seconds);
    std::snprintf(date, sizeof date, "/d:%02d/%02d/%04d", row.local.month, row.local.day,
                  row.local.year);
    const win32_testing::RunResult run =
        win32_testing::runProgram({time, date, "file.txt"}, folder.path);
    EXPECT_EQ(run.exitCode, 0u);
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

} // namespace
