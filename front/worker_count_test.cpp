// The number of workers a run takes: MERVIK_JOBS when it is set, otherwise the processors (up to
// the cap) for local folders and the share's own number for folders on a file server.
#include "front/worker_count.h"

#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WorkerCountTest, TheUsersNumberWinsOnSharesToo) {
  // Columns: MERVIK_JOBS (nullptr: unset), processors, workers, workers on shares.
  const struct {
    const char *jobs;
    unsigned processors;
    unsigned workers;
    unsigned workersOnShares;
  } cases[] = {
      {nullptr, 1, 1, shareWorkers},
      {nullptr, 8, 8, shareWorkers},
      {nullptr, 64, defaultWorkerCap, shareWorkers},
      {"", 4, 4, shareWorkers},
      {"1", 8, 1, 1},
      {"3", 8, 3, 3},
      {"64", 2, 64, 64},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("MERVIK_JOBS=") + (c.jobs ? c.jobs : "(unset)") + ", processors " +
                 std::to_string(c.processors));
    fake::reset();
    fake::setProcessorCount(c.processors);
    if (c.jobs != nullptr)
      fake::setEnvironmentVariable("MERVIK_JOBS", c.jobs);
    unsigned workers = 0;
    unsigned workersOnShares = 0;
    ASSERT_EQ(chooseWorkerCount(workers, workersOnShares), 0);
    EXPECT_EQ(workers, c.workers);
    EXPECT_EQ(workersOnShares, c.workersOnShares);
  }
}

} // namespace
