#include "stamp/file_stamp.h"

#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string printed(const FileStamp &stamp) {
  // Longer than the 19 characters of a formatted stamp, so anything formatStamp failed to replace
  // would show at the end.
  std::string text = "text the stamp replaces";
  formatStamp(stamp, text);
  return text;
}

class FileStampTest : public ::testing::Test {
protected:
  // The fake's state is shared by the tests, so files, clock and pause counts from an earlier one
  // must go first.
  void SetUp() override { fake::reset(); }
};

// Columns: text, accepted, time word when accepted.
struct TimeCase {
  const char *text;
  bool accepted;
  std::uint16_t time;
};

// The refused rows fail at different checks: "07:00" by its length, "3:00:00 " by its shape
// although it has eight characters, and "24:00:00" only by the limit on hours. The accepted
// "12:34:57" keeps 57 / 2 = 28.
TEST_F(FileStampTest, TimeGrammar) {
  const TimeCase cases[] = {
      {"00:00:00", true, 0x0000},
      {"15:40:00", true, (15 << 11) | (40 << 5)},
      {"23:59:59", true, (23 << 11) | (59 << 5) | 29},
      {"12:34:57", true, (12 << 11) | (34 << 5) | 28},
      {"24:00:00", false, 0},
      {"29:59:59", false, 0},
      {"7:00:00", false, 0},
      {"07:60:00", false, 0},
      {"07:00:60", false, 0},
      {"07:00", false, 0},
      {"07:00:000", false, 0},
      {"07-00-00", false, 0},
      {"3:00:00 ", false, 0},
      {"", false, 0},
  };
  for (const TimeCase &row : cases) {
    SCOPED_TRACE(row.text);
    // No accepted row packs to 0xFFFF, so a time word still holding it after a refusal was not
    // written.
    FileStamp stamp{0xFFFF, 0x1234};
    EXPECT_EQ(parseTime(row.text, stamp), row.accepted ? 0 : 1);
    EXPECT_EQ(stamp.time, row.accepted ? row.time : 0xFFFF);
    EXPECT_EQ(stamp.date, 0x1234) << "the date word is never touched";
  }
}

// Columns: text, accepted, date word when accepted.
struct DateCase {
  const char *text;
  bool accepted;
  std::uint16_t date;
};

// Takes the calendar year and packs without masks, apart from the code under test, so the expected
// words do not come from the function being checked.
constexpr std::uint16_t packed(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// A two-digit year stands for 1980 to 1999 only, so "01/01/00" is refused and not read as 2000.
// "02/29/1900" and "02/29/2100" fall to the year limits before the leap-year rule is reached;
// "02/29/2000" is the row that needs its 400-year part.
TEST_F(FileStampTest, DateGrammar) {
  const DateCase cases[] = {
      {"10/22/94", true, packed(1994, 10, 22)},
      {"10-22-94", true, packed(1994, 10, 22)},
      {"10/22-94", true, packed(1994, 10, 22)},
      {"01/01/80", true, packed(1980, 1, 1)},
      {"12/31/99", true, packed(1999, 12, 31)},
      {"02/29/2000", true, packed(2000, 2, 29)},
      {"02/29/96", true, packed(1996, 2, 29)},
      {"01/01/2099", true, packed(2099, 1, 1)},
      {"12/31/2099", true, packed(2099, 12, 31)},
      {"01/01/1980", true, packed(1980, 1, 1)},
      {"02/29/1900", false, 0},
      {"02/29/2100", false, 0},
      {"01/01/2100", false, 0},
      {"02/29/1994", false, 0},
      {"02/30/96", false, 0},
      {"04/31/96", false, 0},
      {"00/10/95", false, 0},
      {"13/01/95", false, 0},
      {"01/00/95", false, 0},
      {"01/32/95", false, 0},
      {"12/31/79", false, 0},
      {"12/31/1979", false, 0},
      {"01/01/00", false, 0},
      {"01/01/20x9", false, 0},
      {"1/01/95", false, 0},
      {"01.01.95", false, 0},
      {"01/01/995", false, 0},
      {"01/01/19995", false, 0},
      {"", false, 0},
  };
  for (const DateCase &row : cases) {
    SCOPED_TRACE(row.text);
    FileStamp stamp{0x4321, 0xFFFF};
    EXPECT_EQ(parseDate(row.text, stamp), row.accepted ? 0 : 1);
    EXPECT_EQ(stamp.date, row.accepted ? row.date : 0xFFFF);
    EXPECT_EQ(stamp.time, 0x4321) << "the time word is never touched";
  }
}

// The last row sets every bit to show that formatting neither checks ranges nor outgrows its
// fields: month 15, year 127 + 1980 = 2107, minutes 63, and seconds 31 * 2 = 62.
TEST_F(FileStampTest, FormatsThePackedLayoutInReportForm) {
  // Columns: time word, date word, report form.
  const struct {
    std::uint16_t time;
    std::uint16_t date;
    const char *text;
  } cases[] = {
      {0x0000, 0x0021, "01/01/1980 00:00:00"},
      {(15 << 11) | (40 << 5), packed(1994, 10, 22), "10/22/1994 15:40:00"},
      {(23 << 11) | (59 << 5) | 29, packed(2099, 12, 31), "12/31/2099 23:59:58"},
      {(9 << 11) | (5 << 5) | 3, packed(2000, 2, 9), "02/09/2000 09:05:06"},
      {0xFFFF, 0xFFFF, "15/31/2107 31:63:62"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(printed(FileStamp{row.time, row.date}), row.text);
  }
}

// 59 seconds is packed as 29 and printed as 58; the 99 hundredths must not round it up.
TEST_F(FileStampTest, ClockIsPackedWithSecondsRoundedDown) {
  platform::SystemDateTime now;
  now.year = 2026;
  now.month = 12;
  now.day = 22;
  now.hours = 13;
  now.minutes = 7;
  now.seconds = 59;
  now.hundredths = 99;
  fake::setClock(now);
  FileStamp stamp;
  captureClock(stamp);
  EXPECT_EQ(printed(stamp), "12/22/2026 13:07:58");
}

TEST_F(FileStampTest, HalvesAreCopiedAlone) {
  const FileStamp source{0x1111, 0x2222};
  FileStamp stamp{0xAAAA, 0xBBBB};
  takeTime(stamp, source);
  EXPECT_EQ(stamp.time, 0x1111);
  EXPECT_EQ(stamp.date, 0xBBBB);
  takeDate(stamp, source);
  EXPECT_EQ(stamp.date, 0x2222);
}

TEST_F(FileStampTest, LockReleasedBetweenAttemptsSucceeds) {
  fake::FakeFile &file = fake::addFile("BUSY.TXT", 0x1000, 0x2000);
  // One fewer than the attempts allowed: the fifteenth open succeeds, and only the 14 failures are
  // followed by a pause.
  file.lockedAttempts = 14;
  FileStamp stamp;
  EXPECT_EQ(readStamp("BUSY.TXT", stamp), 0);
  EXPECT_EQ(file.openAttempts, 15);
  EXPECT_EQ(fake::pauseCount(), 14);
  EXPECT_EQ(stamp.time, 0x1000);
  EXPECT_EQ(stamp.date, 0x2000);
}

TEST_F(FileStampTest, ReadStampFailuresLeaveTheStampAlone) {
  // Exactly as many refusals as there are attempts, so the file would open on a sixteenth try that
  // must not come.
  fake::addFile("HELD.TXT", 0x1000, 0x2000).lockedAttempts = 15;
  FileStamp stamp{1, 2};
  EXPECT_EQ(readStamp("MISSING.TXT", stamp), 1);
  // Checked before the held file is read, since that call adds pauses of its own.
  EXPECT_EQ(fake::pauseCount(), 0) << "a missing file is not retried";
  EXPECT_EQ(readStamp("HELD.TXT", stamp), 1);
  EXPECT_EQ(stamp.time, 1);
  EXPECT_EQ(stamp.date, 2);
}

} // namespace
