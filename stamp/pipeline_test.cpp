// The walk on several workers, on the fake platform: each rule that makes a run give the results
// and the report of one file after another, shown with a job held in the fake until the test
// lets it go. Where a test shows that something does not happen while a job is held, it waits a
// bounded time in which a broken rule would have let it happen.
#include "stamp/pipeline.h"
#include "stamp/target_walk.h"

#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t oldTime = 0x6000; // 12:00:00
constexpr std::uint16_t oldDate = 0x2821; // 01/01/2000
const FileStamp runStamp{0x7C20, 0x1D56}; // 15:33:00 10/22/1994
const std::string reportLine = "10/22/1994 15:33:00  ";

// Long enough for the walk to reach what a broken rule would let it reach; a passing run waits
// this long once per test.
constexpr unsigned negativeWaitMilliseconds = 300;

std::string fileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "f%03d.txt", number);
  return name;
}

/// The command line's targets, as the walk takes them: writable strings it may upper-case.
struct Targets {
  std::vector<std::vector<char>> texts;
  List<char *> list;
  explicit Targets(const std::vector<std::string> &targets) {
    texts.reserve(targets.size());
    for (const std::string &target : targets) {
      texts.emplace_back(target.begin(), target.end());
      texts.back().push_back('\0');
      list.append(texts.back().data());
    }
  }
};

/// Runs the walk on its own thread, as the entry does, so that the test can hold and let go.
struct WalkInBackground {
  Targets targets;
  std::thread walk;
  WalkInBackground(const std::vector<std::string> &arguments, unsigned workers,
                   std::uint16_t flags = ModeFlags::Clock)
      : targets(arguments) {
    ModeFlags modeFlags;
    modeFlags.value = flags;
    walk = std::thread(
        [this, workers, modeFlags] { walkTargets(targets.list, runStamp, modeFlags, workers); });
  }
  void finish() {
    if (walk.joinable())
      walk.join();
  }
  ~WalkInBackground() { finish(); }
};

std::string walkAndTakeOutput(const std::vector<std::string> &arguments, unsigned workers,
                              std::uint16_t flags = ModeFlags::Clock) {
  Targets targets(arguments);
  ModeFlags modeFlags;
  modeFlags.value = flags;
  walkTargets(targets.list, runStamp, modeFlags, workers);
  return fake::takeOutput();
}

/// The file was tried `count` times, each attempt at least a pause after the one before.
void expectPausedAttempts(const std::string &name, std::size_t count) {
  const std::vector<std::uint64_t> times = fake::findFile(name)->attemptTimes;
  EXPECT_EQ(times.size(), count) << name;
  for (std::size_t i = 1; i < times.size(); ++i)
    EXPECT_GE(times[i] - times[i - 1], pauseBetweenAttempts) << name << ", attempt " << i + 1;
}

std::size_t positionOf(const std::vector<std::string> &events, const std::string &event) {
  return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

class PipelineTest : public ::testing::Test {
protected:
  void SetUp() override { fake::reset(); }

  void addFiles(int count) {
    for (int i = 0; i < count; ++i)
      fake::addFile(fileName(i), oldTime, oldDate);
  }

  std::string reportOfFiles(int first, int count) {
    std::string report;
    for (int i = first; i < first + count; ++i)
      report += reportLine + fileName(i) + "\n";
    return report;
  }
};

const std::string header = "Date       Time      Filename\n";

// Columns: workers allowed, files handed in; whether a worker thread is started.
TEST_F(PipelineTest, WorkersStartOnlyWhenWorkIsWaitingForThem) {
  const struct {
    unsigned workers;
    int files;
    bool started;
  } cases[] = {
      {1, 200, false}, // one worker: the walk stamps every file itself
      {8, 1, false},   // a one-file run costs what it always did
      {8, 10, false},
      {8, 200, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.files) + " files");
    fake::reset();
    addFiles(c.files);
    ModeFlags flags;
    flags.value = ModeFlags::Clock;
    Pipeline pipeline;
    startPipeline(pipeline, c.workers, flags);
    for (int i = 0; i < c.files; ++i)
      stampInTurn(pipeline, fileName(i), fileName(i), runStamp);
    waitForEarlierPieces(pipeline);
    EXPECT_EQ(!pipeline.workers.empty(), c.started);
    stopPipeline(pipeline);
    EXPECT_EQ(fake::takeOutput(), reportOfFiles(0, c.files));
    if (!c.started) {
      EXPECT_EQ(fake::callsFromOtherThreads(), 0);
    }
    for (int i = 0; i < c.files; ++i)
      EXPECT_EQ(fake::findFile(fileName(i))->stampWrites, 1) << fileName(i);
  }
}

// The report and the results are those of one file after another, with the walk's own messages
// in their places, whatever the number of workers.
TEST_F(PipelineTest, ReportsAreTheSameOnAnyNumberOfWorkers) {
  const std::vector<std::string> arguments = {"f0*.txt", "missing.txt", "@",        "@list.lst",
                                              "@*.lst",  "f1*.txt",     "@gone.lst"};
  const auto prepare = [this] {
    fake::reset();
    addFiles(150);
    fake::FakeFile &list = fake::addFile("list.lst");
    list.content = "f140.txt\nnothing.txt\n;\nf00?.txt ; again\nf141.txt ;/x\n";
    list.hidden = true;
    fake::findFile(fileName(120))->readOnly = true;
    fake::findFile(fileName(30))->lockedAttempts = 15;
  };
  prepare();
  const std::string sequential = walkAndTakeOutput(arguments, 1, ModeFlags::Time);
  ASSERT_NE(sequential.find("Could not open: f120.txt"), std::string::npos);
  ASSERT_NE(sequential.find("Could not find: NOTHING.TXT"), std::string::npos);
  for (unsigned workers : {2u, 8u, 64u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    prepare();
    EXPECT_EQ(walkAndTakeOutput(arguments, workers, ModeFlags::Time), sequential);
  }
}

// A file that holds its job up (a locked file's attempts, a slow share) holds up no other file,
// and no line after its own is written before it.
TEST_F(PipelineTest, AHeldFileHoldsUpItsLineButNoOtherFile) {
  addFiles(100);
  fake::holdStampWrite(fileName(0));
  WalkInBackground run({"*.*"}, 8);
  fake::waitUntilStampHeld(fileName(0));
  EXPECT_TRUE(
      fake::waitForCalls([] { return fake::findFile(fileName(99))->stampWrites == 1; }, 10000))
      << "the other files waited for the held one";
  EXPECT_EQ(fake::output(), header) << "a line was written before the held file's own";
  fake::releaseStampWrite(fileName(0));
  run.finish();
  EXPECT_EQ(fake::takeOutput(), header + reportOfFiles(0, 100));
}

// An earlier target may stamp the list file itself: the list is opened only once every job
// handed in before it is done.
TEST_F(PipelineTest, AListFileIsOpenedAfterEveryEarlierJob) {
  addFiles(40);
  fake::FakeFile &list = fake::addFile("list.lst");
  list.content = "f000.txt\n";
  fake::holdStampWrite(fileName(0));
  WalkInBackground run({"*.TXT", "@list.lst"}, 8);
  fake::waitUntilStampHeld(fileName(0));
  EXPECT_FALSE(fake::waitForCalls([] { return fake::findFile("list.lst")->openAttempts > 0; },
                                  negativeWaitMilliseconds))
      << "the list was opened while an earlier job was not done";
  fake::releaseStampWrite(fileName(0));
  run.finish();
  const std::vector<std::string> events = fake::events();
  EXPECT_LT(positionOf(events, "stamp " + fileName(39)), positionOf(events, "open list.lst"));
  EXPECT_EQ(fake::takeOutput(), header + reportOfFiles(0, 40) + reportOfFiles(0, 1));
}

// The list stays open, every other open of it refused, until each job of its lines is done: a
// line that names the list itself is refused as when files are stamped one after another.
TEST_F(PipelineTest, AListFileStaysOpenUntilTheJobsOfItsLinesAreDone) {
  addFiles(40);
  fake::FakeFile &list = fake::addFile("list.lst");
  for (int i = 0; i < 40; ++i)
    list.content += fileName(i) + "\n";
  list.content += "list.lst\n";
  fake::holdStampWrite(fileName(0));
  WalkInBackground run({"@list.lst"}, 8);
  fake::waitUntilStampHeld(fileName(0));
  EXPECT_FALSE(fake::waitForCalls(
      [] {
        const std::vector<std::string> events = fake::events();
        return std::find(events.begin(), events.end(), "close list.lst") != events.end();
      },
      negativeWaitMilliseconds))
      << "the list was closed while a job of its lines was not done";
  fake::releaseStampWrite(fileName(0));
  run.finish();
  const std::vector<std::string> events = fake::events();
  EXPECT_LT(positionOf(events, "stamp " + fileName(0)), positionOf(events, "close list.lst"));
  EXPECT_EQ(fake::takeOutput(), header + reportOfFiles(0, 40) + "Could not open: list.lst\n");
  EXPECT_EQ(fake::findFile("list.lst")->stampWrites, 0);
}

// One file named many times ends with the stamp each of its lines reports, and no line is
// refused, nor even retried, because another job of the same run held the file.
TEST_F(PipelineTest, AFileNamedManyTimesIsStampedOnceAtATime) {
  addFiles(1);
  fake::FakeFile &list = fake::addFile("list.lst");
  for (int i = 0; i < 300; ++i)
    list.content += (i % 2 == 0 ? "f000.txt\n" : "F0?0.TXT\n");
  list.hidden = true;
  fake::holdStampWrite(fileName(0));
  WalkInBackground run({"f000.txt", "@list.lst", "*.*"}, 8, ModeFlags::Time);
  fake::waitUntilStampHeld(fileName(0));
  EXPECT_FALSE(fake::waitForCalls([] { return fake::pauseCount() > 0; }, negativeWaitMilliseconds))
      << "a job found the file held by another job of the run";
  fake::releaseStampWrite(fileName(0));
  run.finish();
  // With the time alone given, each line keeps the file's own date, read after the line before.
  const std::string line = "01/01/2000 15:33:00  f000.txt\n";
  std::string expected = header;
  for (int i = 0; i < 302; ++i)
    expected += line;
  EXPECT_EQ(fake::takeOutput(), expected);
  EXPECT_EQ(fake::pauseCount(), 0);
  const fake::FakeFile &file = *fake::findFile(fileName(0));
  EXPECT_EQ(file.openAttempts, 302) << "each line reads the file's stamp and writes it on one open";
  EXPECT_EQ(file.stampWrites, 302);
  EXPECT_EQ(file.time, 0x7C20);
  EXPECT_EQ(file.date, oldDate);
}

// A file named again waits for its earlier job, and then runs before any later work: the files
// are opened in the walk's order, and a file another program lets go of part way through gives
// the lines of one file after another (here after 20 attempts: the first name's 15 fail, the
// second name's fifth attempt stamps it). Columns: workers allowed.
TEST_F(PipelineTest, AFileNamedAgainIsStampedInTheWalksOrder) {
  for (unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    fake::reset();
    fake::addFile("a.txt", oldTime, oldDate);
    fake::addFile("b.txt", oldTime, oldDate);
    walkAndTakeOutput({"a.txt", "a.txt", "b.txt"}, workers);
    EXPECT_EQ(fake::events(),
              (std::vector<std::string>{"open a.txt", "stamp a.txt", "close a.txt", "open a.txt",
                                        "stamp a.txt", "close a.txt", "open b.txt", "stamp b.txt",
                                        "close b.txt"}));

    fake::reset();
    fake::addFile("a.txt", oldTime, oldDate).lockedAttempts = 20;
    fake::addLink("l.txt", "a.txt");
    EXPECT_EQ(walkAndTakeOutput({"a.txt", "a.txt", "l.txt"}, workers),
              header + "Could not open: a.txt\n" + reportLine + "a.txt\n" + reportLine + "l.txt\n");
    fake::reset();
    fake::addFile("a.txt", oldTime, oldDate).lockedAttempts = 20;
    fake::addLink("l.txt", "a.txt");
    EXPECT_EQ(walkAndTakeOutput({"a.txt", "l.txt", "a.txt"}, workers),
              header + "Could not open: a.txt\n" + reportLine + "l.txt\n" + reportLine + "a.txt\n");
    fake::reset();
    fake::addFile("a.txt", oldTime, oldDate).lockedAttempts = 30;
    fake::addLink("l.txt", "a.txt");
    EXPECT_EQ(walkAndTakeOutput({"a.txt", "a.txt", "l.txt"}, workers),
              header + "Could not open: a.txt\nCould not open: a.txt\n" + reportLine + "l.txt\n");
  }
}

// A locked file's attempts are its own job's, each pause scheduled rather than slept: it is
// reported after its fifteen attempts, and every other file is stamped.
TEST_F(PipelineTest, ALockedFileIsTriedInItsOwnJob) {
  addFiles(60);
  fake::findFile(fileName(5))->lockedAttempts = 15;
  fake::findFile(fileName(50))->lockedAttempts = 3;
  const std::string report = walkAndTakeOutput({"*.*"}, 8);
  EXPECT_EQ(report,
            header + reportOfFiles(0, 5) + "Could not open: f005.txt\n" + reportOfFiles(6, 54));
  EXPECT_EQ(fake::pauseCount(), 0) << "a worker slept a pause";
  expectPausedAttempts(fileName(5), 15);
  expectPausedAttempts(fileName(50), 4);
  EXPECT_EQ(fake::findFile(fileName(5))->stampWrites, 0);
  EXPECT_EQ(fake::findFile(fileName(50))->stampWrites, 1);
}

// Columns: workers allowed, files, the attempts each file is locked for (15 and more: every
// attempt fails). Each file keeps its fifteen attempts at least a pause apart and its line in
// its place; with workers, no locked file waits for another's attempts to end.
TEST_F(PipelineTest, LockedFilesKeepTheirAttemptsPausesAndPlaces) {
  const struct {
    unsigned workers;
    std::vector<int> locked;
  } cases[] = {
      {8, {15, 15, 15, 15, 15, 15, 15, 15}}, // eight files, every one locked throughout
      {8, {14, 14, 14, 14, 14, 14, 14, 14}}, // each freed after its 14th attempt
      {8, std::vector<int>(40, 0)},          // adjacent locked files among others, set below
      {1, {15, 15, 15, 2, 0}},               // the reference: attempts and pauses in line
  };
  int row = 0;
  for (auto c : cases) {
    SCOPED_TRACE("row " + std::to_string(row) + ", " + std::to_string(c.workers) + " workers");
    if (row++ == 2) {
      for (int i = 10; i < 14; ++i)
        c.locked[static_cast<std::size_t>(i)] = 15;
      c.locked[30] = 14;
    }
    fake::reset();
    const int files = static_cast<int>(c.locked.size());
    addFiles(files);
    for (int i = 0; i < files; ++i)
      fake::findFile(fileName(i))->lockedAttempts = c.locked[static_cast<std::size_t>(i)];
    const std::string report = walkAndTakeOutput({"*.*"}, c.workers);
    std::string expected = header;
    std::uint64_t first = static_cast<std::uint64_t>(-1);
    std::uint64_t last = 0;
    for (int i = 0; i < files; ++i) {
      const int locked = c.locked[static_cast<std::size_t>(i)];
      expected += locked >= 15 ? "Could not open: " + fileName(i) + "\n" : reportOfFiles(i, 1);
      expectPausedAttempts(fileName(i), static_cast<std::size_t>(locked >= 15 ? 15 : locked + 1));
      EXPECT_EQ(fake::findFile(fileName(i))->stampWrites, locked >= 15 ? 0 : 1) << fileName(i);
      const std::vector<std::uint64_t> &times = fake::findFile(fileName(i))->attemptTimes;
      if (locked > 0) {
        first = std::min(first, times.front());
        last = std::max(last, times.back());
      }
    }
    EXPECT_EQ(report, expected);
    if (c.workers == 1) {
      EXPECT_EQ(fake::pauseCount(), 3 * 15 + 2) << "every failed attempt pauses in line";
      continue;
    }
    EXPECT_EQ(fake::pauseCount(), 0) << "a thread slept a pause";
    // One after another, the locked files would take 0.7 s each; side by side, one's time.
    EXPECT_LT(last - first, 2 * 15 * pauseBetweenAttempts);
  }
}

// A window full of files waiting for their next attempt neither stalls the walk nor loses a
// line: every file is tried again when due, in any order, and reported in the walk's.
TEST_F(PipelineTest, AWindowFullOfWaitingFiles) {
  // More files than the window has slots, each locked for its first two attempts.
  const int files = 5000;
  std::string expected = header;
  for (int i = 0; i < files; ++i) {
    const std::string name = "w" + fileName(i / 1000) + fileName(i % 1000);
    fake::addFile(name, oldTime, oldDate).lockedAttempts = 2;
    expected += reportLine + name + "\n";
  }
  EXPECT_EQ(walkAndTakeOutput({"*.*"}, 8), expected);
  for (int i = 0; i < files; i += 499)
    expectPausedAttempts("w" + fileName(i / 1000) + fileName(i % 1000), 3);
}

// Two names of one file (hard links) are one file: a job that finds it
// held by another job of the run waits for that job without spending an attempt, then stamps it.
// Columns: the mode flags; the line each name reports.
TEST_F(PipelineTest, NamesOfOneFileWaitForEachOtherWithoutAttempts) {
  const struct {
    std::uint16_t flags;
    std::string line;
  } cases[] = {
      {ModeFlags::Clock, reportLine},
      {ModeFlags::Time, "01/01/2000 15:33:00  "}, // the file keeps its own date
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    fake::reset();
    fake::addFile("a000.txt", oldTime, oldDate);
    std::string expected = header + c.line + "a000.txt\n";
    for (int i = 1; i < 200; ++i) {
      fake::addLink(fileName(i), "a000.txt");
      expected += c.line + fileName(i) + "\n";
    }
    fake::holdStampWrite("a000.txt");
    WalkInBackground run({"*.*"}, 8, c.flags);
    fake::waitUntilStampHeld("a000.txt");
    EXPECT_FALSE(fake::waitForCalls([] { return fake::findFile("a000.txt")->openAttempts > 1; },
                                    negativeWaitMilliseconds))
        << "a job tried the file while another job of the run held it";
    fake::releaseStampWrite("a000.txt");
    run.finish();
    EXPECT_EQ(fake::takeOutput(), expected);
    const fake::FakeFile &file = *fake::findFile("a000.txt");
    EXPECT_EQ(file.openAttempts, 200) << "one attempt per name";
    EXPECT_EQ(file.stampWrites, 200);
    EXPECT_EQ(fake::pauseCount(), 0);
  }
}

// One file named forty times among a thousand other files, held for all of its first name's
// attempts: the earliest name in the walk takes the file first, so it alone is refused and every
// later name is stamped, on any number of workers, as on one. Named by a list file and by a
// pattern.
TEST_F(PipelineTest, TheNamesOfOneFileTakeItInTheWalksOrder) {
  const auto prepare = [] {
    fake::reset();
    fake::addFile("base.dat", oldTime, oldDate).lockedAttempts = openAttempts;
    std::string list;
    std::vector<std::string> links;
    for (int i = 0; i < 1040; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "n%04d.txt", i);
      if (i % 26 == 3) {
        fake::addLink(name, "base.dat");
        links.push_back(name);
      } else {
        fake::addFile(name, oldTime, oldDate);
      }
      list += std::string(name) + "\n";
    }
    fake::addFile("names.lst").content = list;
    return links;
  };
  for (const std::vector<std::string> &arguments :
       std::vector<std::vector<std::string>>{{"@names.lst"}, {"n*.txt"}}) {
    SCOPED_TRACE(arguments[0]);
    const std::vector<std::string> links = prepare();
    ASSERT_EQ(links.size(), 40u);
    const std::string one = walkAndTakeOutput(arguments, 1);
    EXPECT_NE(one.find("Could not open: " + links[0] + "\n"), std::string::npos);
    EXPECT_EQ(one.find("Could not open: " + links[1]), std::string::npos);
    for (unsigned workers : {4u, 16u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      prepare();
      const std::string many = walkAndTakeOutput(arguments, workers);
      const std::size_t refused = many.find("Could not open: ");
      EXPECT_TRUE(many == one) << "refused: "
                               << many.substr(refused, many.find('\n', refused) - refused);
      EXPECT_EQ(fake::findFile("base.dat")->stampWrites, 39);
      EXPECT_EQ(fake::pauseCount(), 0);
    }
  }
}

// A worker the system will not start is no error: the run goes on with the workers it has, or
// on the walk alone, with the report of one worker. Columns: threads the system starts.
TEST_F(PipelineTest, AWorkerThatCannotStartLeavesASmallerPool) {
  const auto prepare = [this] {
    fake::reset();
    addFiles(400);
    fake::findFile(fileName(3))->lockedAttempts = 2;
    fake::findFile(fileName(300))->lockedAttempts = 15;
    fake::findFile(fileName(150))->readOnly = true;
  };
  prepare();
  const std::string reference = walkAndTakeOutput({"*.*"}, 1);
  for (int cap : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(cap) + " threads start");
    prepare();
    fake::capThreadStarts(cap);
    EXPECT_EQ(walkAndTakeOutput({"*.*"}, 8), reference);
    EXPECT_EQ(fake::threadsStarted(), cap);
    EXPECT_EQ(fake::threadStartsRefused(), 1) << "a refused start is asked for once per run";
    if (cap == 0) {
      EXPECT_EQ(fake::callsFromOtherThreads(), 0);
    }
    for (int i = 0; i < 400; ++i)
      EXPECT_EQ(fake::findFile(fileName(i))->stampWrites, i == 300 || i == 150 ? 0 : 1);
  }
}

// Matches the search handed out without examining them: only ordinary files give a line, and a
// specification whose matches were none gives "Could not find: " in its place. Columns: the
// targets; the report after the header.
TEST_F(PipelineTest, MatchesOfUnknownKindThatAreNoFilesGiveNoLine) {
  const struct {
    std::vector<std::string> targets;
    std::string report;
  } cases[] = {
      {{"*.*"}, reportLine + "afile\n" + reportLine + "afile.txt\n"},
      {{"d*", "afile.txt"}, "Could not find: D*\n" + reportLine + "afile.txt\n"},
      {{"a*.txt", "fi*"}, reportLine + "afile.txt\n" + "Could not find: FI*\n"},
      {{"x*.*"}, "Could not find: X*.*\n"},
  };
  for (unsigned workers : {1u, 8u}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.targets.front() + " on " + std::to_string(workers) + " workers");
      fake::reset();
      fake::addFile("afile.txt", oldTime, oldDate).kindUnknown = true;
      fake::addFile("afile", oldTime, oldDate).kindUnknown = true;
      fake::addDirectory("dir.txt").kindUnknown = true;
      fake::addDirectory("dfolder").kindUnknown = true;
      fake::addFile("fifo").special = true;
      fake::findFile("fifo")->kindUnknown = true;
      fake::addDirectory("known"); // the search itself leaves a folder it knows out
      EXPECT_EQ(walkAndTakeOutput(c.targets, workers), header + c.report);
      EXPECT_EQ(fake::findFile("fifo")->openAttempts, 0);
      EXPECT_EQ(fake::findFile("dir.txt")->openAttempts, 0);
    }
  }
}

// With only the time or only the date given, each file is opened once: the half it keeps is
// read on the open that writes the stamp. A read-only file is refused before any attempt.
// Columns: flags; the line of the writable file.
TEST_F(PipelineTest, OneHalfGivenOpensEachFileOnce) {
  const struct {
    std::uint16_t flags;
    std::string line;
  } cases[] = {
      {ModeFlags::Time, "01/01/2000 15:33:00  f000.txt\n"},
      {ModeFlags::Date, "10/22/1994 12:00:00  f000.txt\n"},
      {ModeFlags::Time | ModeFlags::Date, "10/22/1994 15:33:00  f000.txt\n"},
  };
  for (unsigned workers : {1u, 8u}) {
    for (const auto &c : cases) {
      SCOPED_TRACE("flags " + std::to_string(c.flags) + ", " + std::to_string(workers));
      fake::reset();
      addFiles(2);
      fake::findFile(fileName(1))->readOnly = true;
      fake::findFile(fileName(0))->lockedAttempts = 2;
      EXPECT_EQ(walkAndTakeOutput({"*.*", "gone.txt"}, workers, c.flags),
                header + c.line + "Could not open: f001.txt\nCould not find: GONE.TXT\n");
      EXPECT_EQ(fake::findFile(fileName(0))->openAttempts, 3);
      EXPECT_EQ(fake::findFile(fileName(0))->stampWrites, 1);
      // The read-only file's open refuses it at once, as no wait would change that.
      EXPECT_EQ(fake::findFile(fileName(1))->openAttempts, 1);
    }
  }
}

// A message every few names (a comment line, a missing name) waits with the jobs for the next
// hand-over, so that the jobs between messages still gather for a worker.
TEST_F(PipelineTest, MessagesDoNotKeepTheRunOnTheWalk) {
  const auto prepare = [this] {
    fake::reset();
    addFiles(600);
    fake::FakeFile &list = fake::addFile("list.lst");
    list.hidden = true;
    for (int i = 0; i < 600; ++i) {
      list.content += fileName(i) + "\n";
      if (i % 15 == 14)
        list.content += "missing.txt\n";
    }
  };
  prepare();
  const std::string reference = walkAndTakeOutput({"@list.lst"}, 1);
  prepare();
  EXPECT_EQ(walkAndTakeOutput({"@list.lst"}, 8), reference);
  EXPECT_GT(fake::threadsStarted(), 0) << "no worker started";
}

// The window is bounded by the bytes of its pieces as well as by slots: with long paths a held
// file keeps only a few MiB of later files in flight, not thousands of slots' worth.
TEST_F(PipelineTest, LongPathsKeepTheWindowSmall) {
  const int files = 400;
  const std::string stem(20000, 'n');
  for (int i = 0; i < files; ++i)
    fake::addFile(stem + fileName(i), oldTime, oldDate);
  fake::holdStampWrite(stem + fileName(0));
  WalkInBackground run({"*.*"}, 8);
  fake::waitUntilStampHeld(stem + fileName(0));
  const auto triedFiles = [&stem] {
    int tried = 0;
    for (int i = 0; i < files; ++i)
      tried += fake::findFile(stem + fileName(i))->openAttempts > 0 ? 1 : 0;
    return tried;
  };
  // 4 MiB at 60 KB a piece, and the walk's own hand-over of 32.
  EXPECT_FALSE(
      fake::waitForCalls([&triedFiles] { return triedFiles() > 150; }, negativeWaitMilliseconds))
      << "the walk handed in far more than the window's bytes";
  fake::releaseStampWrite(stem + fileName(0));
  run.finish();
  EXPECT_EQ(triedFiles(), files);
  const std::string report = fake::takeOutput();
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), files + 1);
}

// The cap raised for a run's remaining files: never lowered, never above the most allowed.
// Columns: workers at the start, the raise asked for, the workers allowed after it.
TEST_F(PipelineTest, MoreWorkersMayBeAllowedButNeverFewer) {
  const struct {
    unsigned start;
    unsigned raise;
    unsigned allowed;
  } cases[] = {
      {1, 8, 8}, {12, 4, 12}, {12, 32, 32}, {12, 1000, maximumWorkers}, {64, 64, 64},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " raised to " + std::to_string(c.raise));
    fake::reset();
    addFiles(200);
    ModeFlags flags;
    flags.value = ModeFlags::Clock;
    Pipeline pipeline;
    startPipeline(pipeline, c.start, flags);
    for (int i = 0; i < 100; ++i)
      stampInTurn(pipeline, fileName(i), fileName(i), runStamp);
    allowMoreWorkers(pipeline, c.raise);
    EXPECT_EQ(pipeline.workersAllowed, c.allowed);
    for (int i = 100; i < 200; ++i)
      stampInTurn(pipeline, fileName(i), fileName(i), runStamp);
    stopPipeline(pipeline);
    EXPECT_EQ(fake::takeOutput(), reportOfFiles(0, 200));
    EXPECT_LE(static_cast<unsigned>(fake::threadsStarted()), c.allowed);
    if (c.start == 1) {
      EXPECT_GT(fake::threadsStarted(), 0) << "the raised cap started no worker";
    }
  }
}

} // namespace
