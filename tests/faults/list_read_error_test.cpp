// A read error part way through a list file, made by the shim on the real program: only the
// lines read whole before it are stamped, never the piece it cut short.
#include "tests/faults/fault_case.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

// The list is read in blocks of this size; the shim fails the read after the first.
constexpr std::size_t readBlock = 4096;

TEST(ListReadErrorTest, ThePieceCutShortByAReadErrorIsNotStamped) {
  TempFolder folder;
  // 408 lines of ten bytes and one of fourteen fill the first block up to "f*" of "f*1.txt":
  // were that piece stamped, it would reach every file that begins with F.
  std::vector<std::string> stamped;
  for (int i = 0; i < 408; ++i)
    stamped.push_back("a" + std::to_string(1000 + i) + ".txt");
  stamped.push_back("b12345678.txt");
  std::string list;
  for (const std::string &name : stamped)
    list += name + "\n";
  ASSERT_EQ(list.size() + 2, readBlock);
  list += "f*1.txt\nb.txt\n";
  std::vector<std::string> kept = {"f1.txt", "fx.txt", "f21.txt", "b.txt"};
  for (std::vector<std::string> *names : {&stamped, &kept})
    for (const std::string &name : *names) {
      writeFile(folder.at(name), name);
      setModified(folder.at(name), 2001, 2, 3, 4, 5, 6);
    }
  writeFile(folder.at("list.lst"), list);
  const RunResult result = runProgram(
      {"/t:10:20:30", "@list.lst"}, folder.path,
      {"LD_PRELOAD=" + faults::shimPath(), "MERVIK_FAIL=read:2", faults::sanitizerOptions()});
  EXPECT_EQ(result.exitCode, 0);
  std::string expected = reportStart();
  for (const std::string &name : stamped)
    expected += "02/03/2001 10:20:30  " + name + "\n";
  expected += "Could not open: list.lst\n";
  EXPECT_EQ(result.output, expected);
  for (const std::string &name : kept)
    EXPECT_EQ(modified(folder.at(name)), "02/03/2001 04:05:06") << name;
}

} // namespace
