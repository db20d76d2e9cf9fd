// List files end to end: the line format, the walk's "@" rules and messages.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Start of the report line for a stamped file: the stamp that /t:12:00:00 and /d:01/01/2000 ask
// for, then two blanks before the name. Each test here passes those two switches, so a change to
// either must be made here too.
const std::string given = "01/01/2000 12:00:00  ";
// 79 characters is the longest piece taken from a line as one target. The rest of the line becomes
// the next target, so this name followed by "b.txt" gives two, and followed by a bare line end
// gives an empty one.
const std::string longName(79, 'l');

class ListFileTest : public ::testing::Test {
protected:
  TempFolder folder;

  // The folder comes first because old/xb.txt is written into it. Each file holds its own name, so
  // a changed or swapped content shows.
  void SetUp() override {
    makeFolder(folder.at("old"));
    for (const std::string &name :
         {std::string("a.txt"), std::string("b.txt"), std::string("old/xb.txt"), longName})
      writeFile(folder.at(name), "content of " + name);
  }

  // Overwrites the same list.lst on each call and leaves the other files as the last run stamped
  // them, so callers judge a run by its report, not by file times.
  RunResult stampWithList(const std::string &content) {
    writeFile(folder.at("list.lst"), content);
    return runProgram({"/t:12:00:00", "/d:01/01/2000", "@list.lst"}, folder.path);
  }
};

// Columns: the list file's bytes, the report after the header.
struct ListCase {
  std::string content;
  std::string report;
};

TEST_F(ListFileTest, LineFormat) {
  // The rows with /x show that it drops a line only after the ";", in either case; before it, "/x"
  // is part of the name. Byte 1A ends the list, but text before it on its line still counts.
  // Literals are split after a hex escape because "\x1ab" would take the b as another digit.
  const ListCase cases[] = {
      {"a.txt\nb.txt\n", given + "a.txt\n" + given + "b.txt\n"},
      {"a.txt\r\nb.txt\r\n", given + "a.txt\n" + given + "b.txt\n"},
      {"a.\rtxt\r\r\n", given + "a.txt\n"},
      {"b.txt\na.txt", given + "b.txt\n" + given + "a.txt\n"},
      {"a.txt\n\x1a"
       "b.txt\n",
       given + "a.txt\n"},
      {"a.txt\x1a\n", given + "a.txt\n"},
      {"", ""},
      {"\x1a", ""},
      {"A.TXT ; main file\n", given + "a.txt\n"},
      {"B.TXT ;/X\nB.TXT ; old /x\nb.txt;/x\nA.TXT\n", given + "a.txt\n"},
      {"OLD/XB.TXT ; note\n", given + "OLD/xb.txt\n"},
      {"old/xb.txt /x ; note\n", "Could not find: OLD/XB.TXT /X \n"},
      {"; only a comment\n\nb.txt\n", "Could not find: \nCould not find: \n" + given + "b.txt\n"},
      {"\n", "Could not find: \n"},
      {"missing.txt ; gone\n", "Could not find: MISSING.TXT \n"},
      {longName + "b.txt\n", given + longName + "\n" + given + "b.txt\n"},
      {longName + "\n", given + longName + "\nCould not find: \n"},
      {longName, given + longName + "\n"},
      {"*.txt\n", given + "a.txt\n" + given + "b.txt\n"},
      // A UTF-8 byte-order mark is skipped at the very start of the file only.
      {"\xEF\xBB\xBF"
       "a.txt\r\nb.txt\r\n",
       given + "a.txt\n" + given + "b.txt\n"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF\n", "Could not find: \n"},
      {"a.txt\n\xEF\xBB\xBF"
       "b.txt\n",
       given + "a.txt\nCould not find: \xEF\xBB\xBF"
               "B.TXT\n"},
      {"\xEF\xBB"
       "a.txt\n",
       "Could not find: \xEF\xBB"
       "A.TXT\n"},
  };
  for (const ListCase &row : cases) {
    // Prints control bytes as escapes, so a failing row can be told from its neighbours.
    SCOPED_TRACE(testing::PrintToString(row.content));
    const RunResult result = stampWithList(row.content);
    EXPECT_EQ(result.output, reportStart() + row.report);
    // Lines that name no file are reported, yet the run still ends with 0.
    EXPECT_EQ(result.exitCode, 0);
  }
  // Checked once after all rows: repeated stamping must leave the bytes alone.
  EXPECT_EQ(readFile(folder.at("a.txt")), "content of a.txt");
  EXPECT_EQ(readFile(folder.at("old/xb.txt")), "content of old/xb.txt");
}

TEST_F(ListFileTest, WalkMessagesForListTargets) {
  // A folder with a list's name exists but must give the same message as a missing list.
  makeFolder(folder.at("folder.lst"));
  // Columns: arguments after the stamp switches, report after the header.
  const struct {
    std::vector<std::string> targets;
    std::string report;
  } cases[] = {
      {{"a.txt", "@"}, given + "a.txt\nCommand line error: @\n"},
      {{"@*.lst", "a.txt"}, "Wildcards not supported in filelist names\n" + given + "a.txt\n"},
      {{"@list?.lst"}, "Wildcards not supported in filelist names\n"},
      {{"@missing.lst"}, "Could not open: missing.lst\n"},
      {{"@folder.lst"}, "Could not open: folder.lst\n"},
      {{"@LIST.LST"}, given + "a.txt\n"},
  };
  // Makes "@LIST.LST" succeed through another letter case, and gives "@list?.lst" a real match
  // that must still be refused.
  writeFile(folder.at("list.lst"), "a.txt\n");
  for (const auto &row : cases) {
    SCOPED_TRACE(row.targets.front());
    std::vector<std::string> arguments{"/t:12:00:00", "/d:01/01/2000"};
    arguments.insert(arguments.end(), row.targets.begin(), row.targets.end());
    const RunResult result = runProgram(arguments, folder.path);
    EXPECT_EQ(result.output, reportStart() + row.report);
    EXPECT_EQ(result.exitCode, 0);
  }
}

// The run has the list open while it works through the lines, so the line naming the list is
// refused, and the line after it is still stamped.
TEST_F(ListFileTest, ListNamingItselfCannotBeStampedWhileItIsRead) {
  writeFile(folder.at("self.lst"), "self.lst\na.txt\n");
  // Set after the write, which would itself renew the time; the last check needs this known old
  // stamp.
  setModified(folder.at("self.lst"), 1990, 1, 2, 3, 4, 6);
  const RunResult result = runProgram({"/t:12:00:00", "/d:01/01/2000", "@self.lst"}, folder.path);
  EXPECT_EQ(result.output, reportStart() + "Could not open: self.lst\n" + given + "a.txt\n");
  EXPECT_EQ(modified(folder.at("self.lst")), "01/02/1990 03:04:06");
}

// Each list names a file of its own, for example l3.lst holds f3.txt, so a list that failed to
// open would cost the report exactly its line.
TEST_F(ListFileTest, TwentyListFilesInOneRunAreAllRead) {
  std::vector<std::string> arguments{"/t:12:00:00", "/d:01/01/2000"};
  std::string report;
  for (int index = 0; index < 20; ++index) {
    const std::string name = "f" + std::to_string(index) + ".txt";
    writeFile(folder.at(name), "x");
    writeFile(folder.at("l" + std::to_string(index) + ".lst"), name + "\n");
    arguments.push_back("@l" + std::to_string(index) + ".lst");
    report += given + name + "\n";
  }
  const RunResult result = runProgram(arguments, folder.path);
  EXPECT_EQ(result.output, reportStart() + report);
}

// The list's line appears where "@list.lst" stands among the arguments, and a.txt, given twice, is
// reported twice rather than merged.
TEST_F(ListFileTest, ListLinesAndCommandLineTargetsKeepTheirOrder) {
  writeFile(folder.at("list.lst"), "b.txt\n");
  const RunResult result =
      runProgram({"/t:12:00:00", "/d:01/01/2000", "a.txt", "@list.lst", "a.txt"}, folder.path);
  EXPECT_EQ(result.output,
            reportStart() + given + "a.txt\n" + given + "b.txt\n" + given + "a.txt\n");
}

} // namespace
