// Get and Set File Date and Time on real files: a stamp written reads back the same, times the
// packed form cannot hold read as the nearest it can, and stamps naming no moment are refused.
#include "platform/platform.h"
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using platform::AccessMode;
using win32_testing::TempFolder;

std::uint16_t timeWord(int hours, int minutes, int seconds) {
  return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

std::uint16_t dateWord(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

struct Stamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

/// Reads the stamp through a fresh open; time and date are 0xFFFF when it cannot be read.
Stamp readStamp(const std::string &path) {
  Stamp stamp{0xFFFF, 0xFFFF};
  platform::FileHandle handle;
  if (platform::openDenyAll(path.c_str(), AccessMode::Read, handle) != 0)
    return stamp;
  if (platform::getFileDateTime(handle, stamp.time, stamp.date) != 0)
    stamp = Stamp{0xFFFF, 0xFFFF};
  platform::closeFile(handle);
  return stamp;
}

int writeStamp(const std::string &path, Stamp stamp) {
  platform::FileHandle handle;
  if (platform::openDenyAll(path.c_str(), AccessMode::ReadWrite, handle) != 0)
    return -1;
  const int status = platform::setFileDateTime(handle, stamp.time, stamp.date);
  platform::closeFile(handle);
  return status;
}

TEST(FileTimeTest, AStampWrittenReadsBackTheSame) {
  const TempFolder folder;
  const std::string path = folder.at("file.txt");
  win32_testing::writeFile(path, "content stays");
  // Columns: what the stamp is, its time word, its date word.
  const struct {
    const char *what;
    Stamp stamp;
  } cases[] = {
      {"the first stamp", {timeWord(0, 0, 0), dateWord(1980, 1, 1)}},
      {"a winter afternoon", {timeWord(15, 40, 0), dateWord(1994, 10, 22)}},
      {"a leap day", {timeWord(12, 0, 58), dateWord(2000, 2, 29)}},
      {"a summer noon", {timeWord(12, 34, 56), dateWord(2021, 7, 15)}},
      {"the last second of a year", {timeWord(23, 59, 58), dateWord(1999, 12, 31)}},
      {"the last stamp", {timeWord(23, 59, 58), dateWord(2107, 12, 31)}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(writeStamp(path, row.stamp), 0) << platform::lastErrorText();
    const Stamp read = readStamp(path);
    EXPECT_EQ(read.time, row.stamp.time);
    EXPECT_EQ(read.date, row.stamp.date);
  }
  EXPECT_EQ(win32_testing::readFile(path), "content stays");
}

TEST(FileTimeTest, ATimeThePackedFormCannotHoldReadsAsTheNearestOne) {
  const TempFolder folder;
  const std::string path = folder.at("file.txt");
  win32_testing::writeFile(path, "x");
  const Stamp first{timeWord(0, 0, 0), dateWord(1980, 1, 1)};
  const Stamp last{timeWord(23, 59, 58), dateWord(2107, 12, 31)};
  // Columns: the file's last-write time in universal time, the stamp it reads as. Each lies
  // more than a day outside the range, so the zone cannot bring it inside.
  const struct {
    SYSTEMTIME universal;
    Stamp stamp;
  } cases[] = {
      {win32_testing::systemTime(1601, 1, 2, 0, 0, 0), first},
      {win32_testing::systemTime(1970, 1, 1, 0, 0, 0), first},
      {win32_testing::systemTime(1979, 6, 30, 12, 0, 0), first},
      {win32_testing::systemTime(2108, 6, 30, 12, 0, 0), last},
      {win32_testing::systemTime(2200, 1, 1, 0, 0, 0), last},
      {win32_testing::systemTime(9999, 12, 31, 23, 59, 59), last},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(win32_testing::describe(row.universal));
    win32_testing::setLastWriteUniversal(path, row.universal);
    const Stamp read = readStamp(path);
    EXPECT_EQ(read.time, row.stamp.time);
    EXPECT_EQ(read.date, row.stamp.date);
  }
}

TEST(FileTimeTest, AStampNamingNoMomentIsRefusedAndTheFileKeepsItsTime) {
  const TempFolder folder;
  const std::string path = folder.at("file.txt");
  win32_testing::writeFile(path, "x");
  const Stamp kept{timeWord(10, 0, 0), dateWord(1995, 5, 5)};
  ASSERT_EQ(writeStamp(path, kept), 0);
  // Columns: what is wrong, the stamp.
  const struct {
    const char *what;
    Stamp stamp;
  } cases[] = {
      {"month 0", {timeWord(10, 0, 0), static_cast<std::uint16_t>((15 << 9) | 1)}},
      {"month 13", {timeWord(10, 0, 0), static_cast<std::uint16_t>((15 << 9) | (13 << 5) | 1)}},
      {"day 0", {timeWord(10, 0, 0), dateWord(1995, 6, 0)}},
      {"February 30", {timeWord(10, 0, 0), dateWord(1996, 2, 30)}},
      {"February 29 of a common year", {timeWord(10, 0, 0), dateWord(1995, 2, 29)}},
      {"hour 24", {timeWord(24, 0, 0), dateWord(1995, 6, 1)}},
      {"minute 60", {timeWord(10, 60, 0), dateWord(1995, 6, 1)}},
      {"second 60", {static_cast<std::uint16_t>(timeWord(10, 0, 0) | 30), dateWord(1995, 6, 1)}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(writeStamp(path, row.stamp), 1);
    EXPECT_STRNE(platform::lastErrorText(), "");
    const Stamp read = readStamp(path);
    EXPECT_EQ(read.time, kept.time);
    EXPECT_EQ(read.date, kept.date);
  }
}

} // namespace
