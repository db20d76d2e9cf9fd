// List files on the fake platform: what a read error part way through the list leaves stamped,
// and a list the system has no memory to open.
#include "stamp/list_file.h"
#include "stamp/pipeline.h"
#include "stamp/specification.h"

#include "tests/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace {

class ListFileReadErrorTest : public ::testing::Test {
protected:
  void SetUp() override {
    fake::reset();
    for (const char *name : {"a.txt", "b.txt", "f1.txt", "f2.txt", "fx.txt"})
      fake::addFile(name, 0x6000, 0x2821);
  }

  int readList(const std::string &content, std::size_t failReadAt, unsigned workers) {
    fake::FakeFile &list = fake::addFile("list.lst");
    list.content = content;
    list.hidden = true;
    list.failReadAt = failReadAt;
    ModeFlags flags;
    flags.value = ModeFlags::Clock;
    Pipeline pipeline;
    startPipeline(pipeline, workers, flags);
    const int status = processListFile("list.lst", FileStamp{0x7C20, 0x1D56}, pipeline);
    stopPipeline(pipeline);
    return status;
  }
};

// The piece a read error cut short was never read whole, so it is not stamped: "f*" of "f*1.txt"
// would stamp every file that begins with F. Columns: the list, where the read fails, the report.
TEST_F(ListFileReadErrorTest, AReadErrorStampsOnlyTheLinesReadWhole) {
  const std::string line = "10/22/1994 15:33:00  ";
  const struct {
    const char *content;
    std::size_t failAt;
    std::string report;
  } cases[] = {
      {"a.txt\nf*1.txt\nb.txt\n", 8, line + "a.txt\n"}, // in the middle of a line
      {"a.txt\nf*1.txt\nb.txt\n", 6, line + "a.txt\n"}, // right after a line feed
      {"a.txt\nf*1.txt\nb.txt\n", 0, ""},               // at the first read
      {"a.txt\nf*1.txt\nb.txt", 16, line + "a.txt\n" + line + "f1.txt\n"}, // a last line cut
  };
  for (const auto &c : cases) {
    for (unsigned workers : {1u, 8u}) {
      SCOPED_TRACE(std::string("fails at ") + std::to_string(c.failAt) + ", " +
                   std::to_string(workers) + " workers");
      SetUp();
      EXPECT_EQ(readList(c.content, c.failAt, workers), 1);
      EXPECT_EQ(fake::takeOutput(), c.report);
      EXPECT_EQ(fake::findFile("fx.txt")->stampWrites, 0);
      EXPECT_EQ(fake::findFile("f2.txt")->stampWrites, 0);
      EXPECT_EQ(fake::findFile("b.txt")->stampWrites, 0);
    }
  }
}

// Short of memory, the system tells nothing of the list: the run must end, not go on as if the
// list were missing and its files had nothing to do with it. A run with workers first gives up
// their room and tries once more, as one worker would have had that room: refused once, the list
// is opened then; refused every time, the run ends there too. Columns: the calls refused, the
// workers, whether the list is read.
TEST(ListFileWantOfMemoryTest, AListTheSystemHasNoMemoryToOpenEndsTheRun) {
  const struct {
    int refusals;
    unsigned workers;
    bool read;
  } cases[] = {{1000, 1, false}, {1000, 8, false}, {1, 1, false}, {1, 8, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.refusals) + " refusals, " + std::to_string(c.workers) +
                 " workers");
    fake::reset();
    fake::addFile("a.txt", 0x6000, 0x2821);
    fake::addFile("b.txt", 0x6000, 0x2821);
    fake::FakeFile &list = fake::addFile("list.lst");
    list.content = "b.txt\n";
    list.wantsMemory = c.refusals;
    ModeFlags flags;
    flags.value = ModeFlags::Clock;
    Pipeline pipeline;
    startPipeline(pipeline, c.workers, flags);
    platform::FindRecord search;
    stampSpecification("a.txt", FileStamp{0x7C20, 0x1D56}, search, pipeline);
    // As the walk does before it opens a list.
    waitForEarlierPieces(pipeline);
    if (c.read) {
      EXPECT_EQ(processListFile("list.lst", FileStamp{0x7C20, 0x1D56}, pipeline), 0);
      stopPipeline(pipeline);
      EXPECT_EQ(fake::takeOutput(), "10/22/1994 15:33:00  a.txt\n10/22/1994 15:33:00  b.txt\n");
      continue;
    }
    EXPECT_THROW(processListFile("list.lst", FileStamp{0x7C20, 0x1D56}, pipeline), std::bad_alloc);
    endForWantOfMemory(pipeline);
    EXPECT_EQ(fake::takeOutput(), "10/22/1994 15:33:00  a.txt\n");
    EXPECT_EQ(fake::findFile("b.txt")->stampWrites, 0);
    // Once the system has the memory, the same list is read as ever.
    list.wantsMemory = 0;
    EXPECT_EQ(processListFile("list.lst", FileStamp{0x7C20, 0x1D56}, pipeline), 0);
    stopPipeline(pipeline);
    EXPECT_EQ(fake::takeOutput(), "10/22/1994 15:33:00  b.txt\n");
  }
}

} // namespace
