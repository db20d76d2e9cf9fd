// Get and Set File Date and Time on real files: local wall time of the process's zone, the
// packed range's ends, the hour skipped by daylight-saving time, and nothing else of the file
// touched, both times sent, and the same moments as the C library's mktime in every form of zone.
#include "platform/platform.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace posix_testing;
using platform::AccessMode;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

constexpr const char *utc = "UTC0";
constexpr const char *newYork = "EST5EDT,M3.2.0,M11.1.0"; // -5, and -4 from March to November
constexpr const char *kolkata = "IST-5:30";               // +5:30 all year

struct Stamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

std::string textOf(const Stamp &stamp) {
  return packedText(stamp.time, stamp.date);
}

/// The stamp the platform reads from the file; "(none: " and the system's reason stand in the
/// text when it cannot.
int readStamp(const char *path, Stamp &stamp) {
  platform::FileHandle handle;
  if (platform::openDenyAll(path, AccessMode::Read, handle) != 0)
    return 1;
  const int status = platform::getFileDateTime(handle, stamp.time, stamp.date);
  platform::closeFile(handle);
  return status;
}

std::string stampText(const char *path) {
  Stamp stamp;
  if (readStamp(path, stamp) != 0)
    return std::string("(none: ") + platform::lastErrorText() + ")";
  return textOf(stamp);
}

int writeStamp(const char *path, const Stamp &stamp) {
  platform::FileHandle handle;
  if (platform::openDenyAll(path, AccessMode::ReadWrite, handle) != 0)
    return 1;
  const int status = platform::setFileDateTime(handle, stamp.time, stamp.date);
  EXPECT_EQ(platform::closeFile(handle), 0);
  return status;
}

Stamp stampOf(int year, int month, int day, int hours, int minutes, int seconds) {
  return Stamp{packedTime(hours, minutes, seconds), packedDate(year, month, day)};
}

TEST(FileTimeTest, AStampIsLocalTimeOfTheProcesssZone) {
  WorkingFolder working;
  writeFile("file", "content");
  // Columns: zone written in, stamp written, its moment in UTC, zone read in, stamp read back.
  const struct {
    const char *writtenIn;
    Stamp written;
    long long utcSeconds;
    const char *readIn;
    const char *read;
  } cases[] = {
      {utc, stampOf(2026, 6, 15, 12, 0, 0), civilSeconds(2026, 6, 15, 12, 0, 0), newYork,
       "06/15/2026 08:00:00"},
      {utc, stampOf(2026, 1, 15, 12, 0, 0), civilSeconds(2026, 1, 15, 12, 0, 0), newYork,
       "01/15/2026 07:00:00"},
      {newYork, stampOf(2026, 7, 4, 22, 30, 10), civilSeconds(2026, 7, 5, 2, 30, 10), utc,
       "07/05/2026 02:30:10"},
      {newYork, stampOf(1994, 10, 22, 15, 40, 0), civilSeconds(1994, 10, 22, 19, 40, 0), kolkata,
       "10/23/1994 01:10:00"},
      {kolkata, stampOf(1980, 1, 1, 5, 30, 0), civilSeconds(1980, 1, 1, 0, 0, 0), utc,
       "01/01/1980 00:00:00"},
      {kolkata, stampOf(1980, 1, 1, 5, 29, 58), civilSeconds(1979, 12, 31, 23, 59, 58), utc,
       "01/01/1980 00:00:00"}, // before the packed range in the zone that reads it
      {utc, stampOf(2107, 12, 31, 23, 59, 58), civilSeconds(2107, 12, 31, 23, 59, 58), kolkata,
       "12/31/2107 23:59:58"}, // after it
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(textOf(c.written) + " in " + c.writtenIn + ", read in " + c.readIn);
    {
      ZoneScope zone(c.writtenIn);
      ASSERT_EQ(writeStamp("FILE", c.written), 0);
      EXPECT_EQ(stampText("FILE"), textOf(c.written));
    }
    EXPECT_EQ(timesOf("file").modifiedSeconds, c.utcSeconds);
    ZoneScope zone(c.readIn);
    EXPECT_EQ(stampText("FILE"), c.read);
  }
  EXPECT_EQ(readFile("file"), "content");
}

// A run writes one stamp to file after file; a zone changed in between must still count.
TEST(FileTimeTest, OneStampWrittenInTurnsInTwoZonesNamesTwoMoments) {
  WorkingFolder working;
  writeFile("file", "content");
  const Stamp written = stampOf(2026, 1, 15, 12, 0, 0);
  // Columns: zone written in, the moment in UTC.
  const struct {
    const char *zone;
    long long utcSeconds;
  } cases[] = {
      {utc, civilSeconds(2026, 1, 15, 12, 0, 0)},
      {kolkata, civilSeconds(2026, 1, 15, 6, 30, 0)},
      {newYork, civilSeconds(2026, 1, 15, 17, 0, 0)},
      {utc, civilSeconds(2026, 1, 15, 12, 0, 0)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.zone);
    ZoneScope zone(c.zone);
    ASSERT_EQ(writeStamp("FILE", written), 0);
    EXPECT_EQ(timesOf("file").modifiedSeconds, c.utcSeconds);
  }
}

TEST(FileTimeTest, ModificationTimesOutsideThePackedRangeReadAsItsEnds) {
  WorkingFolder working;
  writeFile("file", "");
  ZoneScope zone(newYork);
  const long long newYorkWinter = 5 * 3600;
  // Columns: modification time (seconds since the epoch), stamp read.
  const struct {
    long long seconds;
    const char *read;
  } cases[] = {
      {0, "01/01/1980 00:00:00"},
      {-1000000000LL, "01/01/1980 00:00:00"},
      {civilSeconds(1979, 12, 31, 23, 59, 59) + newYorkWinter, "01/01/1980 00:00:00"},
      {civilSeconds(1980, 1, 1, 0, 0, 0) + newYorkWinter, "01/01/1980 00:00:00"},
      {civilSeconds(1980, 1, 1, 0, 0, 1) + newYorkWinter, "01/01/1980 00:00:00"},
      {civilSeconds(1980, 1, 1, 0, 0, 3) + newYorkWinter, "01/01/1980 00:00:02"},
      {civilSeconds(1994, 10, 22, 15, 40, 59) + newYorkWinter - 3600, "10/22/1994 15:40:58"},
      {civilSeconds(2107, 12, 31, 23, 59, 59) + newYorkWinter, "12/31/2107 23:59:58"},
      {civilSeconds(2108, 1, 1, 0, 0, 0) + newYorkWinter, "12/31/2107 23:59:58"},
      {civilSeconds(3000, 6, 1, 0, 0, 0), "12/31/2107 23:59:58"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seconds);
    setModifiedAt("file", c.seconds, 999999999);
    EXPECT_EQ(stampText("FILE"), c.read);
  }
}

TEST(FileTimeTest, TheHourSkippedByDaylightSavingTimeIsRefused) {
  WorkingFolder working;
  writeFile("file", "content");
  ZoneScope zone(newYork);
  const long long before = civilSeconds(2020, 5, 5, 5, 5, 5);
  // Columns: stamp, whether it can be set (in New York, clocks go from 02:00 to 03:00 on the
  // second Sunday of March, 03/08/2026).
  const struct {
    Stamp stamp;
    bool exists;
  } cases[] = {
      {stampOf(2026, 3, 8, 1, 59, 58), true}, {stampOf(2026, 3, 8, 2, 0, 0), false},
      {stampOf(2026, 3, 8, 2, 30, 0), false}, {stampOf(2026, 3, 8, 2, 59, 58), false},
      {stampOf(2026, 3, 8, 3, 0, 0), true},   {stampOf(2026, 3, 9, 2, 30, 0), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(textOf(c.stamp));
    setModifiedAt("file", before);
    EXPECT_EQ(writeStamp("FILE", c.stamp), c.exists ? 0 : 1);
    if (c.exists) {
      EXPECT_EQ(stampText("FILE"), textOf(c.stamp));
      continue;
    }
    EXPECT_EQ(lastError(), std::strerror(EINVAL));
    EXPECT_EQ(timesOf("file").modifiedSeconds, before);
  }
  EXPECT_EQ(readFile("file"), "content");
}

TEST(FileTimeTest, TheHourRepeatedWhenDaylightSavingTimeEndsReadsBackAlike) {
  WorkingFolder working;
  writeFile("file", "");
  ZoneScope zone(newYork);
  // 01:00 to 02:00 on 11/01/2026 happens twice; either moment carries the same stamp.
  for (const Stamp &stamp : {stampOf(2026, 11, 1, 1, 0, 0), stampOf(2026, 11, 1, 1, 30, 0),
                             stampOf(2026, 11, 1, 1, 59, 58)}) {
    SCOPED_TRACE(textOf(stamp));
    ASSERT_EQ(writeStamp("FILE", stamp), 0);
    EXPECT_EQ(stampText("FILE"), textOf(stamp));
    const long long seconds = timesOf("file").modifiedSeconds;
    const long long asDaylight = civilSeconds(2026, 11, 1, (stamp.time >> 11) + 4,
                                              (stamp.time >> 5) & 0x3F, (stamp.time & 0x1F) * 2);
    EXPECT_TRUE(seconds == asDaylight || seconds == asDaylight + 3600) << seconds;
  }
}

TEST(FileTimeTest, PackedWordsThatNameNoDayOrTimeAreRefused) {
  WorkingFolder working;
  writeFile("file", "");
  ZoneScope zone(utc);
  const long long before = civilSeconds(2000, 1, 2, 3, 4, 6);
  const auto raw = [](int year, int month, int day, int hours, int minutes, int halfSeconds) {
    return Stamp{static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | halfSeconds),
                 static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day)};
  };
  // Columns: words, whether they name a real moment.
  const struct {
    Stamp stamp;
    bool valid;
  } cases[] = {
      {raw(1980, 1, 1, 0, 0, 0), true},     {raw(2107, 12, 31, 23, 59, 29), true},
      {raw(2024, 2, 29, 12, 0, 0), true},   {raw(2023, 2, 29, 12, 0, 0), false},
      {raw(2024, 2, 30, 12, 0, 0), false},  {raw(2024, 4, 31, 12, 0, 0), false},
      {raw(2024, 0, 10, 12, 0, 0), false},  {raw(2024, 13, 10, 12, 0, 0), false},
      {raw(2024, 15, 10, 12, 0, 0), false}, {raw(2024, 1, 0, 12, 0, 0), false},
      {raw(2024, 1, 1, 24, 0, 0), false},   {raw(2024, 1, 1, 31, 0, 0), false},
      {raw(2024, 1, 1, 23, 60, 0), false},  {raw(2024, 1, 1, 23, 63, 0), false},
      {raw(2024, 1, 1, 23, 59, 30), false}, {raw(2024, 1, 1, 23, 59, 31), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(textOf(c.stamp));
    setModifiedAt("file", before);
    EXPECT_EQ(writeStamp("FILE", c.stamp), c.valid ? 0 : 1);
    if (c.valid) {
      EXPECT_EQ(stampText("FILE"), textOf(c.stamp));
    } else {
      EXPECT_EQ(timesOf("file").modifiedSeconds, before);
    }
  }
}

TEST(FileTimeTest, SettingTouchesNothingButTheModificationTime) {
  WorkingFolder working;
  const std::string content(100000, 'x');
  writeFile("file", content);
  setModifiedAt("file", civilSeconds(2001, 2, 3, 4, 5, 6), 123456789);
  const FileTimes before = timesOf("file");
  ZoneScope zone(utc);
  ASSERT_EQ(writeStamp("FILE", stampOf(2010, 9, 8, 7, 6, 4)), 0);
  const FileTimes after = timesOf("file");
  EXPECT_EQ(after.modifiedSeconds, civilSeconds(2010, 9, 8, 7, 6, 4));
  EXPECT_EQ(after.modifiedNanoseconds, 0);
  EXPECT_EQ(after.accessedSeconds, before.accessedSeconds);
  EXPECT_EQ(after.accessedNanoseconds, before.accessedNanoseconds);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(readFile("file"), content);
}

// The access time is left to the system: a reader's access between the open and the stamp (here
// set by path, which a lease does not stop) is not undone by the stamp.
TEST(FileTimeTest, AnAccessBetweenTheOpenAndTheStampIsKept) {
  WorkingFolder working;
  writeFile("file", "content");
  setModifiedAt("file", civilSeconds(2001, 2, 3, 4, 5, 6), 123456789);
  ZoneScope zone(utc);
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll("FILE", AccessMode::ReadWrite, handle), 0);
  const timespec later[2] = {{civilSeconds(2002, 3, 4, 5, 6, 7), 5}, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, "file", later, 0), 0);
  EXPECT_EQ(platform::setFileDateTime(handle, packedTime(7, 6, 4), packedDate(2010, 9, 8)), 0);
  EXPECT_EQ(platform::closeFile(handle), 0);
  const FileTimes after = timesOf("file");
  EXPECT_EQ(after.modifiedSeconds, civilSeconds(2010, 9, 8, 7, 6, 4));
  EXPECT_EQ(after.accessedSeconds, civilSeconds(2002, 3, 4, 5, 6, 7));
  EXPECT_EQ(after.accessedNanoseconds, 5);
}

/// Leaves TZ unset for one test, so the process takes the machine's own zone, and brings the
/// previous value back.
struct NoZoneScope {
  bool hadZone = false;
  std::string previous;
  NoZoneScope() {
    const char *current = std::getenv("TZ");
    hadZone = current != nullptr;
    if (hadZone)
      previous = current;
    unsetenv("TZ");
    tzset();
  }
  ~NoZoneScope() {
    if (hadZone)
      setenv("TZ", previous.c_str(), 1);
    tzset();
  }
  NoZoneScope(const NoZoneScope &) = delete;
  NoZoneScope &operator=(const NoZoneScope &) = delete;
};

/// What mktime makes of the stamp in the process's zone: whether that wall time exists, its
/// moment, and whether another moment half an hour or an hour away shows the same wall time.
struct LibraryMoment {
  bool exists = false;
  long long seconds = 0;
  bool repeated = false;
};

LibraryMoment libraryMoment(const Stamp &stamp) {
  std::tm wanted{};
  wanted.tm_year = (stamp.date >> 9) + 80;
  wanted.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
  wanted.tm_mday = stamp.date & 0x1F;
  wanted.tm_hour = stamp.time >> 11;
  wanted.tm_min = (stamp.time >> 5) & 0x3F;
  wanted.tm_sec = (stamp.time & 0x1F) * 2;
  wanted.tm_isdst = -1;
  std::tm local = wanted;
  const std::time_t moment = std::mktime(&local);
  const auto sameWall = [&wanted](const std::tm &other) {
    return other.tm_year == wanted.tm_year && other.tm_mon == wanted.tm_mon &&
           other.tm_mday == wanted.tm_mday && other.tm_hour == wanted.tm_hour &&
           other.tm_min == wanted.tm_min && other.tm_sec == wanted.tm_sec;
  };
  LibraryMoment result;
  result.exists = moment != static_cast<std::time_t>(-1) && sameWall(local);
  result.seconds = moment;
  for (const std::time_t other : {moment - 3600, moment - 1800, moment + 1800, moment + 3600}) {
    std::tm near{};
    localtime_r(&other, &near);
    result.repeated = result.repeated || sameWall(near);
  }
  return result;
}

// Every half hour of 2026, and noon on the first of every month of the packed range, in zones
// given each way TZ can give one, and with TZ unset: the stamp is refused exactly when mktime
// moves its wall time, and otherwise lands on mktime's moment, or in an hour that happens twice
// on a moment that reads back alike.
TEST(FileTimeTest, EveryFormOfZoneGivesTheMomentsOfTheCLibrary) {
  WorkingFolder working;
  writeFile("file", "");
  std::vector<Stamp> stamps;
  for (int month = 1; month <= 12; ++month)
    for (int day = 1; day <= 31; ++day)
      for (int halfHour = 0; halfHour < 48; ++halfHour)
        stamps.push_back(stampOf(2026, month, day, halfHour / 2, halfHour % 2 * 30, 0));
  for (int year = 1980; year <= 2107; ++year)
    for (int month = 1; month <= 12; ++month)
      stamps.push_back(stampOf(year, month, 1, 12, 0, 0));
  // Columns: TZ text (nullptr: unset), what it stands for.
  const struct {
    const char *zone;
    const char *what;
  } cases[] = {
      {nullptr, "the machine's zone"},
      {"", "universal time"},
      {newYork, "a POSIX rule"},
      {kolkata, "a fixed offset"},
      {"America/New_York", "a zone name"},
      {":Europe/Berlin", "a zone name after a colon"},
      {":/usr/share/zoneinfo/Australia/Lord_Howe", "a zone file's path, half-hour changes"},
      {"/usr/share/zoneinfo/America/Santiago", "a zone file's path, southern changes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.zone == nullptr ? "(unset)" : c.zone) + ": " + c.what);
    NoZoneScope unset;
    std::unique_ptr<ZoneScope> zone;
    if (c.zone != nullptr)
      zone = std::make_unique<ZoneScope>(c.zone);
    int refused = 0;
    for (const Stamp &stamp : stamps) {
      const LibraryMoment expected = libraryMoment(stamp);
      const long long before = civilSeconds(1975, 1, 1, 0, 0, 0);
      setModifiedAt("file", before);
      const int status = writeStamp("FILE", stamp);
      const long long seconds = timesOf("file").modifiedSeconds;
      if (!expected.exists) {
        ++refused;
        EXPECT_EQ(status, 1) << textOf(stamp);
        EXPECT_EQ(seconds, before) << textOf(stamp);
        continue;
      }
      ASSERT_EQ(status, 0) << textOf(stamp);
      EXPECT_EQ(stampText("FILE"), textOf(stamp));
      if (!expected.repeated) {
        EXPECT_EQ(seconds, expected.seconds) << textOf(stamp);
      }
    }
    // Days 29 to 31 of the short months, plus the skipped hours of the zones that skip any.
    EXPECT_GE(refused, 7 * 48);
  }
}

TEST(FileTimeTest, ALinksTargetGetsTheStamp) {
  WorkingFolder working;
  writeFile("target", "t");
  makeLink("target", "link");
  ZoneScope zone(utc);
  ASSERT_EQ(writeStamp("LINK", stampOf(1999, 12, 31, 23, 59, 58)), 0);
  EXPECT_EQ(timesOf("target").modifiedSeconds, civilSeconds(1999, 12, 31, 23, 59, 58));
  EXPECT_EQ(stampText("TARGET"), "12/31/1999 23:59:58");
}

TEST(FileTimeTest, AStampIsSetOnAHandleOpenForReadingToo) {
  WorkingFolder working;
  writeFile("file", "");
  ZoneScope zone(utc);
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll("FILE", AccessMode::Read, handle), 0);
  EXPECT_EQ(platform::setFileDateTime(handle, packedTime(1, 2, 4), packedDate(2003, 4, 5)), 0);
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  EXPECT_EQ(platform::getFileDateTime(handle, time, date), 0);
  EXPECT_EQ(packedText(time, date), "04/05/2003 01:02:04");
  EXPECT_EQ(platform::closeFile(handle), 0);
}

// The stamp the open found is the one the file carries, read without asking the system again.
TEST(FileTimeTest, TheOpenedStampIsTheFilesOwn) {
  WorkingFolder working;
  writeFile("file", "");
  ZoneScope zone(utc);
  ASSERT_EQ(writeStamp("FILE", stampOf(2004, 5, 6, 7, 8, 10)), 0);
  for (AccessMode mode : {AccessMode::Read, AccessMode::ReadWrite}) {
    platform::FileHandle handle;
    ASSERT_EQ(platform::openDenyAll("FILE", mode, handle), 0);
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    EXPECT_EQ(platform::getOpenedDateTime(handle, time, date), 0);
    EXPECT_EQ(packedText(time, date), "05/06/2004 07:08:10");
    EXPECT_EQ(platform::closeFile(handle), 0);
  }
}

TEST(FileTimeTest, AClosedHandleHasNoStamp) {
  WorkingFolder working;
  writeFile("file", "");
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll("FILE", AccessMode::ReadWrite, handle), 0);
  ASSERT_EQ(platform::closeFile(handle), 0);
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  EXPECT_EQ(platform::getFileDateTime(handle, time, date), 1);
  EXPECT_EQ(lastError(), std::strerror(EBADF));
  EXPECT_EQ(platform::setFileDateTime(handle, packedTime(1, 2, 4), packedDate(2003, 4, 5)), 1);
  EXPECT_EQ(lastError(), std::strerror(EBADF));
}

// The kernel takes a lease away only once another program's open has waited for it for the
// lease-break time, a second at least; so a stamp is asked about only when the run was held up
// that long since the open, and is then refused as held, nothing written, when another open
// broke the lease meanwhile. This process's own second open breaks it as another program's does
// (without waiting, as it does not block). Columns: the pause between the open and the stamp,
// whether another open came meanwhile, whether the stamp is written.
TEST(FileTimeTest, AStampIsWrittenOnlyWhileTheLeaseMayStillStand) {
  WorkingFolder working;
  writeFile("file", "content");
  ZoneScope zone(utc);
  const struct {
    unsigned pause;
    bool otherOpen;
    bool written;
  } cases[] = {
      {0, false, true},
      {0, true, true}, // the other open still waits: no lease can have been taken away yet
      {600, false, true},
      {600, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.pause) + " ms" + (c.otherOpen ? ", another open" : ""));
    setModifiedAt("file", civilSeconds(2001, 2, 3, 4, 5, 6), 123456789);
    const FileTimes before = timesOf("file");
    platform::FileHandle handle;
    ASSERT_EQ(platform::openDenyAll("FILE", AccessMode::ReadWrite, handle), 0);
    ASSERT_NE(handle.sharingTestSince, 0) << "no lease here: the case shows nothing";
    if (c.otherOpen) {
      const int other = open("file", O_RDONLY | O_NONBLOCK);
      EXPECT_LT(other, 0) << "the lease did not refuse the other open";
      if (other >= 0)
        close(other);
    }
    if (c.pause > 0)
      usleep(c.pause * 1000);
    const int status =
        platform::setFileDateTime(handle, packedTime(7, 6, 4), packedDate(2010, 9, 8));
    EXPECT_EQ(platform::closeFile(handle), 0);
    EXPECT_EQ(status, c.written ? 0 : 1);
    const FileTimes after = timesOf("file");
    if (c.written) {
      EXPECT_EQ(after.modifiedSeconds, civilSeconds(2010, 9, 8, 7, 6, 4));
      continue;
    }
    platform::StampRefusal refusal;
    platform::getStampRefusal(refusal);
    EXPECT_TRUE(refusal.held);
    EXPECT_TRUE(refusal.leftAsItWas);
    EXPECT_EQ(after.modifiedSeconds, before.modifiedSeconds);
    EXPECT_EQ(after.modifiedNanoseconds, before.modifiedNanoseconds);
    EXPECT_EQ(after.accessedSeconds, before.accessedSeconds);
    EXPECT_EQ(after.accessedNanoseconds, before.accessedNanoseconds);
  }
}

} // namespace
