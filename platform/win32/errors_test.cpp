// The reason for a failure is kept per thread: workers that fail at the same time each report
// their own.
#include "platform/platform.h"
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace {

using win32_testing::TempFolder;

TEST(ErrorsTest, AThreadsFailureLeavesAnotherThreadsReasonAsItWas) {
  const TempFolder folder;
  const std::string held = folder.at("held.txt");
  win32_testing::writeFile(held, "x");
  platform::FileHandle holder;
  ASSERT_EQ(platform::openDenyAll(held.c_str(), platform::AccessMode::ReadWrite, holder), 0);

  // The worker fails first, then this thread fails for another reason while the worker waits,
  // then the worker reads its reason again.
  std::promise<std::string> workerFailed;
  std::promise<void> mainFailed;
  std::promise<std::string> workerReadAgain;
  std::thread worker([&] {
    platform::FileAttributes attributes;
    platform::getFileAttributes(folder.at("missing.txt").c_str(), attributes);
    workerFailed.set_value(platform::lastErrorText());
    mainFailed.get_future().wait();
    workerReadAgain.set_value(platform::lastErrorText());
  });
  const std::string workerReason = workerFailed.get_future().get();
  platform::FileHandle second;
  const int opened = platform::openDenyAll(held.c_str(), platform::AccessMode::Read, second);
  const std::string mainReason = platform::lastErrorText();
  mainFailed.set_value();
  const std::string workerReasonLater = workerReadAgain.get_future().get();
  worker.join();
  platform::closeFile(holder);

  ASSERT_EQ(opened, 1) << "the second open of a held file worked";
  ASSERT_NE(workerReason, "");
  ASSERT_NE(mainReason, "");
  ASSERT_NE(workerReason, mainReason) << "the two failures must have different reasons";
  EXPECT_EQ(workerReasonLater, workerReason);
  EXPECT_EQ(platform::lastErrorText(), mainReason);
}

TEST(ErrorsTest, AThreadThatHasNotFailedHasNoReason) {
  platform::FileAttributes attributes;
  ASSERT_EQ(platform::getFileAttributes("C:\\no such folder\\no such file", attributes), 1);
  ASSERT_STRNE(platform::lastErrorText(), "");
  std::string fresh = "not read";
  std::thread([&fresh] { fresh = platform::lastErrorText(); }).join();
  EXPECT_EQ(fresh, "");
}

} // namespace
