// The process's environment, its processors, and the last error kept for each thread.
#include "platform/platform.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(ProcessTest, EnvironmentVariablesAreSetEmptyOrNot) {
  ::setenv("MERVIK_PROCESS_TEST", "12", 1);
  std::string value = "before";
  EXPECT_EQ(platform::getEnvironmentVariable("MERVIK_PROCESS_TEST", value), 0);
  EXPECT_EQ(value, "12");
  ::setenv("MERVIK_PROCESS_TEST", "", 1);
  EXPECT_EQ(platform::getEnvironmentVariable("MERVIK_PROCESS_TEST", value), 0);
  EXPECT_EQ(value, "");
  ::unsetenv("MERVIK_PROCESS_TEST");
  value = "kept";
  EXPECT_EQ(platform::getEnvironmentVariable("MERVIK_PROCESS_TEST", value), 1);
  EXPECT_EQ(value, "kept");
}

TEST(ProcessTest, TheProcessorCountIsThoseTheProcessMayRunOn) {
  const unsigned count = platform::processorCount();
  EXPECT_GE(count, 1u);
  EXPECT_LE(static_cast<long>(count), sysconf(_SC_NPROCESSORS_CONF));
}

// A worker's failure must never become the reason another thread reports.
TEST(ProcessTest, TheLastErrorIsEachThreadsOwn) {
  posix_testing::WorkingFolder working;
  testing_support::makeFolder("folder");
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll("missing", platform::AccessMode::Read, handle), 1);
  const std::string mine = platform::lastErrorText();
  std::string theirs;
  std::thread other([&theirs] {
    platform::FileHandle otherHandle;
    EXPECT_EQ(platform::openDenyAll("folder", platform::AccessMode::Read, otherHandle), 1);
    theirs = platform::lastErrorText();
  });
  other.join();
  EXPECT_EQ(mine, "No such file or directory");
  EXPECT_EQ(theirs, "Is a directory");
  EXPECT_EQ(platform::lastErrorText(), mine);
}

void addOne(void *counter) {
  ++*static_cast<std::atomic<int> *>(counter);
}

// Started threads run their work; joined, they have returned.
TEST(ProcessTest, AStartedThreadRunsItsWorkAndIsJoined) {
  std::atomic<int> counter{0};
  std::vector<platform::ThreadHandle> threads(8);
  for (platform::ThreadHandle &thread : threads)
    ASSERT_EQ(platform::startThread(addOne, &counter, thread), 0);
  for (platform::ThreadHandle &thread : threads)
    platform::joinThread(thread);
  EXPECT_EQ(counter.load(), 8);
}

// Under a process cap (which binds an unprivileged user only) a thread that cannot be started
// is an answer of 1 with the reason, never an abort.
TEST(ProcessTest, AThreadTheSystemWillNotStartIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t user = nobody->pw_uid;
  const gid_t group = nobody->pw_gid;
  // Exit status: 0 when every check held, else the number of the first that failed.
  const int status = posix_testing::runInChild([user, group] {
    const rlimit cap{1, 1};
    if (setgid(group) != 0 || setuid(user) != 0 || setrlimit(RLIMIT_NPROC, &cap) != 0)
      return 10;
    std::atomic<int> counter{0};
    platform::ThreadHandle thread;
    if (platform::startThread(addOne, &counter, thread) != 1)
      return 1;
    if (std::string(platform::lastErrorText()).empty())
      return 2;
    return counter.load() == 0 ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}

} // namespace
