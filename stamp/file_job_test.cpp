// The per-file job on the fake platform: the checks, the attempts one at a time, the half a file
// keeps, and the line it gives; the one way the program stamps a file.
#include "stamp/file_job.h"

#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::uint16_t oldTime = 0x6000; // 12:00:00
constexpr std::uint16_t oldDate = 0x2821; // 01/01/2000
const FileStamp runStamp{0x7C20, 0x1D56}; // 15:33:00 10/22/1994

ModeFlags flagsOf(std::uint16_t value) {
  ModeFlags flags;
  flags.value = value;
  return flags;
}

/// A job for `path`, shown in the report as typed.
FileJob jobFor(const std::string &path, bool kindKnown = true) {
  FileJob job;
  std::string reached = path;
  std::string shown = path;
  prepareJob(job, reached, shown, runStamp, kindKnown);
  return job;
}

class FileJobTest : public ::testing::Test {
protected:
  void SetUp() override { fake::reset(); }
};

// A whole job on one file, the way a one-worker run takes it. Columns: what the file is, the
// switches, the line, the file's stamp afterwards, the opens made.
TEST_F(FileJobTest, OneJobFromChecksToTheLine) {
  enum Kind { Missing, Plain, ReadOnly, Refusing, Folder };
  const struct {
    const char *name;
    Kind kind;
    std::uint16_t flags;
    const char *line;
    std::uint16_t time, date;
    int opens;
  } cases[] = {
      {"both halves", Plain, ModeFlags::Time | ModeFlags::Date, "10/22/1994 15:33:00  a.txt\n",
       runStamp.time, runStamp.date, 1},
      {"the clock", Plain, ModeFlags::Clock, "10/22/1994 15:33:00  a.txt\n", runStamp.time,
       runStamp.date, 1},
      {"time only: the file's date kept", Plain, ModeFlags::Time, "01/01/2000 15:33:00  a.txt\n",
       runStamp.time, oldDate, 1},
      {"date only: the file's time kept", Plain, ModeFlags::Date, "10/22/1994 12:00:00  a.txt\n",
       oldTime, runStamp.date, 1},
      {"gone since the search", Missing, ModeFlags::Clock, "Could not open: a.txt\n", 0, 0, 0},
      {"read-only: never opened", ReadOnly, ModeFlags::Clock, "Could not open: a.txt\n", oldTime,
       oldDate, 0},
      {"the system refuses the stamp", Refusing, ModeFlags::Clock, "Could not open: a.txt\n",
       oldTime, oldDate, 1},
      {"a folder where the search saw a file", Folder, ModeFlags::Clock, "Could not open: a.txt\n",
       0, 0, 0},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::FakeFile *file = nullptr;
    if (row.kind == Folder)
      fake::addDirectory("A.TXT");
    else if (row.kind != Missing)
      file = &fake::addFile("A.TXT", oldTime, oldDate);
    if (file != nullptr) {
      file->readOnly = row.kind == ReadOnly;
      file->refusesStamp = row.kind == Refusing;
    }
    FileJob job = jobFor("a.txt");
    stampFileInLine(job, flagsOf(row.flags));
    EXPECT_EQ(job.line, row.line);
    EXPECT_EQ(fake::pauseCount(), 0) << "a refusal that waiting cannot change is not waited for";
    if (file == nullptr)
      continue;
    EXPECT_EQ(file->time, row.time);
    EXPECT_EQ(file->date, row.date);
    EXPECT_EQ(file->openAttempts, row.opens);
    if (row.opens > 0) {
      platform::FileHandle handle;
      EXPECT_EQ(platform::openDenyAll("A.TXT", platform::AccessMode::Read, handle), 0)
          << "the job left the file open";
      platform::closeFile(handle);
    }
  }
}

// An entry the search handed out without its kind is no match when it is not an ordinary file:
// no line at all, not a refusal; one that is gone is refused as any other.
TEST_F(FileJobTest, AnUncheckedEntryThatIsNoFileGivesNoLine) {
  fake::addDirectory("SUB");
  fake::FakeFile &fifo = fake::addFile("PIPE");
  fifo.special = true;
  const struct {
    const char *name;
    const char *line;
  } cases[] = {{"SUB", ""}, {"PIPE", ""}, {"GONE", "Could not open: GONE\n"}};
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name);
    FileJob job = jobFor(row.name, false);
    EXPECT_EQ(checkFile(job), JobStep::Done);
    EXPECT_EQ(job.line, row.line);
  }
  EXPECT_EQ(fifo.openAttempts, 0);
}

// The steps never wait: a held file gives TryLater after each failed attempt and leaves the
// pause to whoever runs the job, and the attempt after the release stamps it.
TEST_F(FileJobTest, AttemptsAreStepsThatNeverWait) {
  fake::FakeFile &file = fake::addFile("HELD.TXT", oldTime, oldDate);
  file.lockedAttempts = 2;
  FileJob job = jobFor("held.txt");
  ASSERT_EQ(checkFile(job), JobStep::Checked);
  EXPECT_TRUE(job.identity.known);
  const ModeFlags flags = flagsOf(ModeFlags::Clock);
  EXPECT_EQ(attemptFile(job, flags), JobStep::TryLater);
  EXPECT_EQ(attemptFile(job, flags), JobStep::TryLater);
  EXPECT_EQ(fake::pauseCount(), 0);
  EXPECT_EQ(file.stampWrites, 0);
  EXPECT_EQ(attemptFile(job, flags), JobStep::Done);
  EXPECT_EQ(job.line, "10/22/1994 15:33:00  held.txt\n");
  EXPECT_EQ(file.openAttempts, 3);
  EXPECT_EQ(file.stampWrites, 1);
}

// Run in line, a held file is tried up to fifteen times, each failure followed by the pause;
// a release before the last attempt lets the stamp through.
TEST_F(FileJobTest, InLineAHeldFileIsTriedFifteenTimes) {
  fake::FakeFile &released = fake::addFile("BUSY.TXT", oldTime, oldDate);
  released.lockedAttempts = 14;
  FileJob job = jobFor("busy.txt");
  stampFileInLine(job, flagsOf(ModeFlags::Clock));
  EXPECT_EQ(job.line, "10/22/1994 15:33:00  busy.txt\n");
  EXPECT_EQ(released.openAttempts, 15);
  EXPECT_EQ(fake::pauseCount(), 14);
  EXPECT_EQ(fake::pausedMilliseconds(), 14 * pauseBetweenAttempts);

  fake::reset();
  fake::FakeFile &held = fake::addFile("LOCKED.TXT", oldTime, oldDate);
  held.lockedAttempts = 1000;
  job = jobFor("locked.txt");
  stampFileInLine(job, flagsOf(ModeFlags::Clock));
  EXPECT_EQ(job.line, "Could not open: locked.txt\n");
  EXPECT_EQ(held.openAttempts, openAttempts);
  EXPECT_EQ(held.stampWrites, 0);
  EXPECT_EQ(held.time, oldTime);
}

// A slot's job is prepared again for every file: the texts are swapped in (the caller keeps the
// room of the old ones) and nothing of the earlier file is left.
TEST_F(FileJobTest, PreparingAJobAgainForgetsTheEarlierFile) {
  fake::addFile("FIRST.TXT", oldTime, oldDate).lockedAttempts = 1;
  FileJob job = jobFor("first.txt");
  ASSERT_EQ(checkFile(job), JobStep::Checked);
  ASSERT_EQ(attemptFile(job, flagsOf(ModeFlags::Clock)), JobStep::TryLater);
  job.line = "an earlier line";
  std::string path = "second.txt";
  std::string shown = "SHOWN\\second.txt";
  const FileStamp other{oldTime, oldDate};
  prepareJob(job, path, shown, other, false);
  EXPECT_EQ(job.path, "second.txt");
  EXPECT_EQ(job.shownPath, "SHOWN\\second.txt");
  EXPECT_EQ(path, "first.txt");
  EXPECT_EQ(shown, "first.txt");
  EXPECT_EQ(job.stamp.time, oldTime);
  EXPECT_EQ(job.stamp.date, oldDate);
  EXPECT_FALSE(job.kindKnown);
  EXPECT_FALSE(job.identity.known);
  EXPECT_EQ(job.attemptsMade, 0);
  EXPECT_FALSE(job.checked);
  EXPECT_EQ(job.line, "");
}

// One file's job: only another program's hold is waited for. A refusal of the open that no wait
// changes, and a stamp the file system answered with success but did not keep (dropped whole,
// or rounded to the minute), give "Could not open: " after one attempt and no pause. Columns:
// the case, how the file refuses, the opens and pauses, the line.
TEST_F(FileJobTest, OnlyAHeldFileIsTriedAgain) {
  const struct {
    const char *name;
    void (*make)(fake::FakeFile &);
    int opens;
    int pauses;
    bool reported;
  } cases[] = {
      {"free", [](fake::FakeFile &) {}, 1, 0, true},
      {"held for three attempts", [](fake::FakeFile &file) { file.lockedAttempts = 3; }, 4, 3,
       true},
      {"held throughout", [](fake::FakeFile &file) { file.lockedAttempts = 100; }, 15, 15, false},
      {"not writable", [](fake::FakeFile &file) { file.refusesWriting = true; }, 1, 0, false},
      {"drops the stamp", [](fake::FakeFile &file) { file.keeps = fake::KeepsStamp::Nothing; }, 1,
       0, false},
      {"rounds to the minute",
       [](fake::FakeFile &file) { file.keeps = fake::KeepsStamp::WholeMinutes; }, 1, 0, false},
      {"taken by another program while two stamps were written",
       [](fake::FakeFile &file) { file.stampsTakenMeanwhile = 2; }, 3, 2, true},
      {"taken by another program at every stamp",
       [](fake::FakeFile &file) { file.stampsTakenMeanwhile = 100; }, 15, 15, false},
  };
  const FileStamp stamp{(10 << 11) | (20 << 5) | 15, (23 << 9) | (1 << 5) | 2};
  ModeFlags flags;
  flags.value = ModeFlags::Time | ModeFlags::Date;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    fake::FakeFile &file = fake::addFile("A.TXT", 1, 2);
    c.make(file);
    FileJob job;
    std::string path = "A.TXT";
    std::string shown = "A.TXT";
    prepareJob(job, path, shown, stamp, true);
    stampFileInLine(job, flags);
    EXPECT_EQ(job.line, c.reported ? "01/02/2003 10:20:30  A.TXT\n" : "Could not open: A.TXT\n");
    EXPECT_EQ(file.openAttempts, c.opens);
    EXPECT_EQ(fake::pauseCount(), c.pauses);
  }
}

// A stamp the file system did not keep is taken back, and the report's "Could not open: " is all
// the user needs; one whose file system dropped the take-back too leaves the file with a stamp
// of neither, which standard error names. Columns: the case, what the file system keeps, whether
// it drops the take-back, the file's stamp afterwards, standard error.
TEST_F(FileJobTest, ARefusedStampLeavesTheFileAsItWasOrSaysWhatItCarries) {
  const struct {
    const char *name;
    fake::KeepsStamp keeps;
    bool dropsTakeBack;
    std::uint16_t time, date;
    const char *errors;
  } cases[] = {
      {"dropped", fake::KeepsStamp::Nothing, false, oldTime, oldDate, ""},
      {"rounded, taken back", fake::KeepsStamp::WholeMinutes, false, oldTime, oldDate, ""},
      {"rounded, the take-back dropped", fake::KeepsStamp::WholeMinutes, true, 0x7C00,
       runStamp.date,
       "mervik: a.txt now carries 10/22/1994 15:32:00: its file system kept neither the stamp "
       "nor the file's own\n"},
  };
  const FileStamp oddSeconds{0x7C01, runStamp.date}; // 15:32:02, which whole minutes round
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    fake::FakeFile &file = fake::addFile("A.TXT", oldTime, oldDate);
    file.keeps = c.keeps;
    file.dropsTakeBack = c.dropsTakeBack;
    FileJob job;
    std::string path = "a.txt";
    std::string shown = "a.txt";
    prepareJob(job, path, shown, oddSeconds, true);
    stampFileInLine(job, flagsOf(ModeFlags::Time | ModeFlags::Date));
    EXPECT_EQ(job.line, "Could not open: a.txt\n");
    EXPECT_EQ(file.time, c.time);
    EXPECT_EQ(file.date, c.date);
    EXPECT_EQ(fake::errorOutput(), c.errors);
    EXPECT_EQ(fake::pauseCount(), 0);
  }
}

} // namespace
