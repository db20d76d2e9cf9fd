// A whole run on the fake platform: the clock read once for every file, and the number of
// workers taken from MERVIK_JOBS or refused before anything is stamped.
#include "front/entry.h"

#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// Runs the program with writable copies of the arguments, as the system hands them over.
int run(const std::vector<std::string> &arguments) {
  std::vector<std::string> all = {"mervik"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char *> vector;
  for (std::string &argument : all)
    vector.push_back(&argument[0]);
  vector.push_back(nullptr);
  return runProgram(static_cast<int>(all.size()), vector.data());
}

platform::SystemDateTime dateTime(int year, int month, int day, int hours, int minutes,
                                  int seconds) {
  platform::SystemDateTime now;
  now.year = year;
  now.month = month;
  now.day = day;
  now.hours = hours;
  now.minutes = minutes;
  now.seconds = seconds;
  return now;
}

class EntryTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake::reset();
    fake::setClock(dateTime(2001, 2, 3, 4, 5, 6));
    fake::setProcessorCount(8);
    for (int i = 0; i < 40; ++i)
      fake::addFile("f" + std::to_string(100 + i) + ".txt", 0x6000, 0x2821);
  }
};

// The clock moves on at every reading here, so a file stamped from a second reading would carry
// another time. Columns: the stamp switches, MERVIK_JOBS, the stamp every line must report.
TEST_F(EntryTest, ARunReadsTheClockOnce) {
  const struct {
    std::vector<std::string> switches;
    const char *jobs;
    const char *stamp;
  } cases[] = {
      {{"/s"}, "1", "02/03/2001 04:05:06"},           {{"/s"}, "8", "02/03/2001 04:05:06"},
      {{"/t:s"}, "8", "01/01/2000 04:05:06"},         {{"/d:s"}, "8", "02/03/2001 12:00:00"},
      {{"/t:s", "/d:s"}, "8", "02/03/2001 04:05:06"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.switches[0] + " with MERVIK_JOBS=" + c.jobs);
    SetUp();
    fake::advanceClockOnEveryRead(2);
    fake::setEnvironmentVariable("MERVIK_JOBS", c.jobs);
    std::vector<std::string> arguments = c.switches;
    arguments.push_back("*.txt");
    ASSERT_EQ(run(arguments), 0);
    const std::string output = fake::takeOutput();
    for (int i = 0; i < 40; ++i)
      EXPECT_NE(output.find(std::string(c.stamp) + "  f" + std::to_string(100 + i) + ".txt\n"),
                std::string::npos)
          << output;
    EXPECT_EQ(fake::clockReadings(), 1);
  }
}

// The packed date holds 1980 to 2107: a clock outside that range reads as its nearest end, as a
// file's own stamp does, and every half taken from it is that end's. Columns: the clock's year,
// month, day, hours, minutes and seconds; the switches; the stamp reported.
TEST_F(EntryTest, AClockOutsideThePackedRangeReadsAsItsNearestEnd) {
  const struct {
    int year, month, day, hours, minutes, seconds;
    std::vector<std::string> switches;
    const char *stamp;
  } cases[] = {
      {1975, 6, 15, 10, 20, 30, {"/s"}, "01/01/1980 00:00:00"},
      {1979, 12, 31, 23, 59, 59, {"/s"}, "01/01/1980 00:00:00"},
      {1980, 1, 1, 0, 0, 1, {"/s"}, "01/01/1980 00:00:00"},
      {2107, 12, 31, 23, 59, 59, {"/s"}, "12/31/2107 23:59:58"},
      {2108, 1, 1, 0, 0, 0, {"/s"}, "12/31/2107 23:59:58"},
      {2150, 7, 4, 12, 0, 0, {"/s"}, "12/31/2107 23:59:58"},
      {2150, 7, 4, 12, 0, 0, {"/t:s"}, "01/01/2000 23:59:58"},
      {1975, 6, 15, 10, 20, 30, {"/d:s"}, "01/01/1980 12:00:00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + " " + c.switches[0]);
    SetUp();
    fake::setClock(dateTime(c.year, c.month, c.day, c.hours, c.minutes, c.seconds));
    std::vector<std::string> arguments = c.switches;
    arguments.push_back("f100.txt");
    ASSERT_EQ(run(arguments), 0);
    EXPECT_NE(fake::takeOutput().find(std::string(c.stamp) + "  f100.txt\n"), std::string::npos);
  }
}

TEST_F(EntryTest, MervikJobsIsAWholeNumberFromOneTo64) {
  // Columns: the variable's text, whether the run goes on. An empty value counts as unset.
  const struct {
    const char *text;
    bool accepted;
  } cases[] = {
      {"1", true},
      {"8", true},
      {"16", true},
      {"64", true},
      {"", true},
      {"064", true},
      {"0064", true},
      {"00000000000000000000000000000001", true},
      {"0", false},
      {"000", false},
      {"65", false},
      {"0065", false},
      {"-1", false},
      {"+4", false},
      {"4x", false},
      {" 4", false},
      {"4 ", false},
      {"abc", false},
      {"1e2", false},
      {"99999999999", false},
      // 2^32 + 1 and 2^64 + 1: a count kept in 32 or 64 bits would wrap round to 1.
      {"4294967297", false},
      {"18446744073709551617", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("MERVIK_JOBS=\"") + c.text + "\"");
    SetUp();
    fake::setEnvironmentVariable("MERVIK_JOBS", c.text);
    const int exitCode = run({"/s", "*.txt"});
    if (c.accepted) {
      EXPECT_EQ(exitCode, 0);
      EXPECT_EQ(fake::errorOutput(), "");
      EXPECT_EQ(fake::findFile("f100.txt")->stampWrites, 1);
      const std::string text = c.text;
      if (text.find_first_not_of('0') == text.size() - 1 && text.back() == '1') {
        EXPECT_EQ(fake::callsFromOtherThreads(), 0) << "a value of 1 stamps on the one thread";
      }
      continue;
    }
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(fake::errorOutput(), std::string("mervik: MERVIK_JOBS must be a whole number from 1 "
                                               "to 64, not \"") +
                                       c.text + "\"\n");
    EXPECT_EQ(fake::output(), "") << "nothing is printed, nor stamped, before the refusal";
    EXPECT_EQ(fake::findFile("f100.txt")->stampWrites, 0);
  }
}

} // namespace
