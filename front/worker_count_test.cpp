// The number of workers a run takes: MERVIK_JOBS when it is set, otherwise the processors but
// the walk's own (up to the cap) for local folders, and the share's own number for folders on a
// file server.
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
      {nullptr, 0, 1, shareWorkers}, // a count the system could not tell
      {nullptr, 1, 1, shareWorkers},
      {nullptr, 2, 2, shareWorkers},
      {nullptr, 3, 2, shareWorkers},
      {nullptr, 8, 7, shareWorkers},
      {nullptr, 12, 11, shareWorkers},
      {nullptr, 64, 11, shareWorkers},
      {"", 4, 3, shareWorkers},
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
