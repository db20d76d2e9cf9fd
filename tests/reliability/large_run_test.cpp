// Runs larger than any DOS machine saw, kept small enough for every build: a folder of 5,000
// files through one wildcard, and more targets than a 16-bit count can hold. The figures for
// 100,000 files and a million list lines come from tests/reliability/run-heavy.sh.
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace reliability;

namespace {

constexpr std::time_t oldStamp = 631249446; // 01/02/1990 03:04:06
constexpr std::time_t newStamp = 946728000; // 01/01/2000 12:00:00
const std::string reported = "01/01/2000 12:00:00  ";

std::string numbered(const char *format, int number) {
  char name[64];
  std::snprintf(name, sizeof name, format, number);
  return name;
}

TEST(LargeRunTest, AFolderOfFiveThousandFilesIsReportedFileByFileInByteOrder) {
  ScratchFolder folder;
  std::vector<std::string> names;
  // Mixed case and lengths, so that byte order differs from creation order.
  for (int i = 0; i < 5000; ++i)
    names.push_back(numbered(i % 2 == 0 ? "f%d.dat" : "F%d.DAT", (i * 7919) % 5000));
  for (const std::string &name : names) {
    writeFile(folder.at(name), name);
    setModified(folder.at(name), oldStamp);
  }
  Command command;
  command.arguments = {"/t:12:00:00", "/d:01/01/2000", "*"};
  command.folder = folder.path;
  const Outcome outcome = runCommand(command);
  std::sort(names.begin(), names.end());
  std::string expected = reportStart();
  for (const std::string &name : names)
    expected += reported + name + "\n";
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.output == expected) << "the report is not one line per file in byte order";
  int stamped = 0;
  for (const std::string &name : names)
    stamped += modified(folder.at(name)).tv_sec == newStamp && readFile(folder.at(name)) == name;
  EXPECT_EQ(stamped, 5000);
}

TEST(LargeRunTest, MoreTargetsThanASixteenBitCountAreAllStamped) {
  // A shell expands "mervik /s *" into one argument per file; a count that wrapped at 65,536
  // would silently skip the rest.
  ScratchFolder folder;
  writeFile(folder.at("a.txt"), "a");
  writeFile(folder.at("z.txt"), "z");
  Command command;
  command.arguments = {"/t:12:00:00", "/d:01/01/2000"};
  const std::size_t targets = 65536 + 100;
  for (std::size_t i = 0; i + 1 < targets; ++i)
    command.arguments.emplace_back("a.txt");
  command.arguments.emplace_back("z.txt");
  command.folder = folder.path;
  const Outcome outcome = runCommand(command);
  EXPECT_EQ(outcome.exitCode, 0);
  const std::vector<std::string> lines = linesOf(outcome.output);
  ASSERT_EQ(lines.size(), 5 + targets);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), reported + "a.txt"),
            static_cast<long>(targets - 1));
  EXPECT_EQ(lines.back(), reported + "z.txt");
  EXPECT_EQ(modified(folder.at("z.txt")).tv_sec, newStamp);
}

} // namespace
