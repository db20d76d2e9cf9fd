#include "stamp/held_file.h"

#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

namespace {

class WaitingOpenTest : public ::testing::Test {
protected:
  void SetUp() override { fake::reset(); }
};

TEST_F(WaitingOpenTest, LockedFileIsGivenUpAfterFifteenAttemptsAndPauses) {
  fake::FakeFile &file = fake::addFile("LOCKED.TXT", 0x1000, 0x2000);
  file.lockedAttempts = 1000;
  platform::FileHandle handle;
  EXPECT_EQ(openExclusive("LOCKED.TXT", platform::AccessMode::Read, handle), 1);
  EXPECT_EQ(file.openAttempts, 15);
  EXPECT_EQ(fake::pauseCount(), 15);
  EXPECT_EQ(fake::pausedMilliseconds(), 750u);
}

} // namespace
