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
  EXPECT_EQ(file.openAttempts, 2 * 302) << "each line reads the file's stamp, then writes it";
  EXPECT_EQ(file.stampWrites, 302);
  EXPECT_EQ(file.time, 0x7C20);
  EXPECT_EQ(file.date, oldDate);
}

// A locked file's attempts and pauses are its own job's: it is reported after its fifteen
// attempts, and every other file is stamped.
TEST_F(PipelineTest, ALockedFileIsTriedInItsOwnJob) {
  addFiles(60);
  fake::findFile(fileName(5))->lockedAttempts = 15;
  fake::findFile(fileName(50))->lockedAttempts = 3;
  const std::string report = walkAndTakeOutput({"*.*"}, 8);
  EXPECT_EQ(report,
            header + reportOfFiles(0, 5) + "Could not open: f005.txt\n" + reportOfFiles(6, 54));
  EXPECT_EQ(fake::pauseCount(), 15 + 3);
  EXPECT_EQ(fake::findFile(fileName(5))->stampWrites, 0);
  EXPECT_EQ(fake::findFile(fileName(50))->stampWrites, 1);
}

} // namespace
