// Threads that stamp files side by side: started, they run their work; refused, they are an
// answer with a reason, never an abort.
#include "platform/platform.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

void addOne(void *counter) {
  ++*static_cast<std::atomic<int> *>(counter);
}

// Started threads run their work; joined, they have returned.
TEST(ThreadTest, AStartedThreadRunsItsWorkAndIsJoined) {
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
TEST(ThreadTest, AThreadTheSystemWillNotStartIsRefused) {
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
