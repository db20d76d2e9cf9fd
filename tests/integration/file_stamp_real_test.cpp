// The per-file job and the stamp's reading on real files through the host's platform: round
// trips, the read-only test, and the attempts against a lock that another process really holds.
#include "stamp/file_job.h"
#include "stamp/file_stamp.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// Each test makes a real file in its own temporary folder, sends it through prepareJob and
// stampFileInLine, then compares the job's line with the modification time found on disk.
// readStamp supplies a second reading as packed words, which must equal the words written. For the
// lock tests a forked LockHolder owns the file while the job tries to open it, and elapsed time
// shows whether the job waited. The holder must report that it has the lock before the job starts.
constexpr std::uint16_t packedTime(int hours, int minutes, int seconds) {
  return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

// October 22nd 1994 gives 14 << 9 | 10 << 5 | 22 = 7510. Years count from 1980, so an earlier year
// has no valid word.
constexpr std::uint16_t packedDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

/// A child process that holds an exclusive lock on a file until it is told to let go, or for a
/// fixed time.
struct LockHolder {
  // Stays above zero only once the child has confirmed its lock, which is why the tests assert on
  // it before going on.
  pid_t child = -1;
  int release[2] = {-1, -1};

  LockHolder(const std::string &path, int holdMilliseconds) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release) != 0)
      return;
    child = fork();
    if (child == 0) {
      const int descriptor = open(path.c_str(), O_RDONLY);
      const char held = descriptor >= 0 && flock(descriptor, LOCK_EX) == 0 ? 'y' : 'n';
      // Sent only after flock has returned, so the parent's blocking read below ends when the
      // lock's outcome is known. Without this the job could reach the file first.
      if (write(ready[1], &held, 1) != 1)
        _exit(2);
      if (holdMilliseconds > 0) {
        // The lock goes with the process, so no unlock is needed. _exit skips the exit handlers
        // and buffered output copied from the test process.
        usleep(static_cast<useconds_t>(holdMilliseconds) * 1000);
        _exit(0);
      }
      char go = 0;
      _exit(read(release[0], &go, 1) < 0 ? 2 : 0);
    }
    char held = 0;
    if (read(ready[0], &held, 1) != 1 || held != 'y')
      child = -1;
    close(ready[0]);
    close(ready[1]);
  }

  ~LockHolder() {
    // The parent still has the read end open here, so this write raises no SIGPIPE even when a
    // timed child has already exited.
    if (release[1] >= 0 && write(release[1], "x", 1) < 0)
      return;
    if (child > 0)
      waitpid(child, nullptr, 0);
    close(release[0]);
    close(release[1]);
  }
};

/// Stamps the file through the job, both halves given, as a one-worker run does; the job's line.
std::string stampThroughJob(const std::string &path, const FileStamp &stamp) {
  FileJob job;
  std::string reached = path;
  std::string shown = "shown";
  prepareJob(job, reached, shown, stamp, true);
  ModeFlags flags;
  flags.value = ModeFlags::Time | ModeFlags::Date;
  stampFileInLine(job, flags);
  return job.line;
}

double secondsOf(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

class FileStampRealTest : public ::testing::Test {
protected:
  TempFolder folder;
  // The expected texts are clock readings, so they need a fixed zone whatever the host uses.
  void SetUp() override { useTimeZone("UTC0"); }
};

TEST_F(FileStampRealTest, StampsReadBackAsWritten) {
  // Columns: the stamp written, its report form.
  const struct {
    FileStamp stamp;
    const char *text;
  } cases[] = {
      {{packedTime(15, 40, 0), packedDate(1994, 10, 22)}, "10/22/1994 15:40:00"},
      {{packedTime(23, 59, 58), packedDate(2000, 2, 29)}, "02/29/2000 23:59:58"},
      {{packedTime(0, 0, 0), packedDate(1980, 1, 1)}, "01/01/1980 00:00:00"},
      {{packedTime(12, 0, 2), packedDate(2099, 12, 31)}, "12/31/2099 12:00:02"},
  };
  const std::string path = folder.at("a.txt");
  writeFile(path, "unchanged");
  // All rows stamp the same file, so each one also replaces the stamp before it. Their seconds are
  // even because the time word counts in steps of two: 58 is kept as 29.
  for (const auto &row : cases) {
    SCOPED_TRACE(row.text);
    ASSERT_EQ(stampThroughJob(path, row.stamp), std::string(row.text) + "  shown\n");
    EXPECT_EQ(modified(path), row.text);
    FileStamp read;
    ASSERT_EQ(readStamp(path.c_str(), read), 0);
    EXPECT_EQ(read.time, row.stamp.time);
    EXPECT_EQ(read.date, row.stamp.date);
  }
  EXPECT_EQ(readFile(path), "unchanged");
}

TEST_F(FileStampRealTest, MissingAndReadOnlyFilesAreRefused) {
  const std::string readOnly = folder.at("ro.txt");
  writeFile(readOnly, "r");
  // A known old stamp makes it visible below that the refusal left the time alone.
  setModified(readOnly, 1990, 1, 2, 3, 4, 6);
  chmod(readOnly.c_str(), 0444);
  const FileStamp stamp{packedTime(12, 0, 0), packedDate(2000, 1, 1)};
  EXPECT_EQ(stampThroughJob(readOnly, stamp), "Could not open: shown\n");
  EXPECT_EQ(modified(readOnly), "01/02/1990 03:04:06");
  FileStamp read;
  EXPECT_EQ(readStamp(readOnly.c_str(), read), 0) << "read-only files can still be read";
  EXPECT_EQ(stampThroughJob(folder.at("missing"), stamp), "Could not open: shown\n");
  EXPECT_EQ(readStamp(folder.at("missing").c_str(), read), 1);
  EXPECT_EQ(modified(folder.at("missing")), "missing");
}

TEST_F(FileStampRealTest, AFileHeldByAnotherProcessIsGivenUpAfterTheRetries) {
  const std::string path = folder.at("held.txt");
  writeFile(path, "h");
  setModified(path, 1990, 1, 2, 3, 4, 6);
  // A hold of 0 makes the child wait for the destructor's byte, so the lock outlasts every
  // attempt.
  LockHolder holder(path, 0);
  ASSERT_GT(holder.child, 0);
  // Fifteen waits of 50 ms come to 750 ms; the bound of 0.7 s leaves a little slack.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stampThroughJob(path, FileStamp{packedTime(12, 0, 0), packedDate(2000, 1, 1)}),
            "Could not open: shown\n");
  // Fifteen attempts with 50 ms after each failure.
  EXPECT_GE(secondsOf(std::chrono::steady_clock::now() - start), 0.7);
  EXPECT_EQ(modified(path), "01/02/1990 03:04:06");
}

TEST_F(FileStampRealTest, ALockReleasedBetweenAttemptsLetsTheStampThrough) {
  const std::string path = folder.at("busy.txt");
  writeFile(path, "b");
  // 200 ms is longer than one 50 ms wait but well short of the 750 ms after which the job gives
  // up.
  LockHolder holder(path, 200);
  ASSERT_GT(holder.child, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stampThroughJob(path, FileStamp{packedTime(12, 0, 0), packedDate(2000, 1, 1)}),
            "01/01/2000 12:00:00  shown\n");
  // At least one wait must have passed, which shows that the first attempt really met the lock.
  EXPECT_GE(secondsOf(std::chrono::steady_clock::now() - start), 0.05);
  EXPECT_EQ(modified(path), "01/01/2000 12:00:00");
}

} // namespace
