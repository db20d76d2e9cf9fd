// Arguments and list lines that are hard to handle, end to end on the real binary: control bytes,
// UTF-8 and bytes that are no UTF-8, spaces, a leading "-", names that differ only in case, the
// longest names and arguments far longer. Whatever the bytes, the program stamps exactly the
// files they name, prints each name as stored, and never changes a file's content.
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace reliability;

namespace {

constexpr std::time_t oldStamp = 631249446; // 01/02/1990 03:04:06
constexpr std::time_t newStamp = 946728000; // 01/01/2000 12:00:00
const char *const stampSwitches[] = {"/t:12:00:00", "/d:01/01/2000"};
const std::string reported = "01/01/2000 12:00:00  ";

void addFiles(const ScratchFolder &folder, const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos && modified(folder.at(name.substr(0, slash))).tv_sec < 0)
      makeFolder(folder.at(name.substr(0, slash)));
    writeFile(folder.at(name), "content of " + name);
    setModified(folder.at(name), oldStamp, 5);
  }
}

Outcome run(const ScratchFolder &folder, const std::vector<std::string> &targets) {
  Command command;
  command.arguments.assign(std::begin(stampSwitches), std::end(stampSwitches));
  command.arguments.insert(command.arguments.end(), targets.begin(), targets.end());
  command.folder = folder.path;
  return runCommand(command);
}

/// Every file carries the new stamp when it is among `stamped`, else its old one to the
/// nanosecond; every content is as written.
void expectFiles(const ScratchFolder &folder, const std::vector<std::string> &files,
                 const std::vector<std::string> &stamped) {
  for (const std::string &name : files) {
    SCOPED_TRACE(::testing::PrintToString(name));
    const bool isStamped = std::find(stamped.begin(), stamped.end(), name) != stamped.end();
    const timespec now = modified(folder.at(name));
    EXPECT_EQ(now.tv_sec, isStamped ? newStamp : oldStamp);
    EXPECT_EQ(now.tv_nsec, isStamped ? 0 : 5);
    EXPECT_EQ(readFile(folder.at(name)), "content of " + name);
  }
}

// Columns: files in the folder, the target as typed, the report after the header, the files
// that end with the new stamp.
struct TargetCase {
  std::vector<std::string> files;
  std::string target;
  std::string report;
  std::vector<std::string> stamped;
};

TEST(BadInputTest, TargetsWithAwkwardBytesNameExactlyTheirFiles) {
  const std::string longest = std::string(251, 'n') + ".txt"; // 255 bytes, the longest name
  const std::string tooLong = std::string(252, 'n') + ".txt";
  const std::string huge(10000, 'h');
  const TargetCase cases[] = {
      {{"tab\there.txt"}, "tab\there.txt", reported + "tab\there.txt\n", {"tab\there.txt"}},
      {{"new\nline.txt"}, "new\nline.txt", reported + "new\nline.txt\n", {"new\nline.txt"}},
      {{"esc\x1b[7m.txt"}, "esc\x1b[7m.txt", reported + "esc\x1b[7m.txt\n", {"esc\x1b[7m.txt"}},
      {{"bell\x07\x08\x7f.txt"},
       "bell\x07\x08\x7f.txt",
       reported + "bell\x07\x08\x7f.txt\n",
       {"bell\x07\x08\x7f.txt"}},
      {{"\xc3\xa9t\xc3\xa9.txt"},
       "\xc3\xa9t\xc3\xa9.txt",
       reported + "\xc3\xa9t\xc3\xa9.txt\n",
       {"\xc3\xa9t\xc3\xa9.txt"}},
      // Only ASCII letters have a case: an upper-case accented letter is another name.
      {{"\xc3\x89T\xc3\x89.TXT"},
       "\xc3\xa9t\xc3\xa9.txt",
       "Could not find: \xc3\xa9T\xc3\xa9.TXT\n",
       {}},
      {{"\xff\xfe.bin"}, "\xff\xfe.bin", reported + "\xff\xfe.bin\n", {"\xff\xfe.bin"}},
      {{"with space.txt"}, "with space.txt", reported + "with space.txt\n", {"with space.txt"}},
      // Spaces around a specification are dropped, so a leading space only a wildcard reaches.
      {{" lead.txt"}, " lead.txt", "Could not find:  LEAD.TXT\n", {}},
      {{" lead.txt"}, "?lead.txt", reported + " lead.txt\n", {" lead.txt"}},
      {{"-s"}, "-s", reported + "-s\n", {"-s"}},
      {{"--"}, "--", reported + "--\n", {"--"}},
      {{"-"}, "-", reported + "-\n", {"-"}},
      // Names that differ only in case: a name reaches every one of them, in byte order, as a
      // wildcard does; a directory component reaches one, the spelling typed else the first.
      {{"UPPER.TXT", "upper.txt"},
       "upper.txt",
       reported + "UPPER.TXT\n" + reported + "upper.txt\n",
       {"UPPER.TXT", "upper.txt"}},
      {{"UPPER.TXT", "upper.txt"},
       "upper.*",
       reported + "UPPER.TXT\n" + reported + "upper.txt\n",
       {"UPPER.TXT", "upper.txt"}},
      {{"Case.txt", "case.txt"},
       "case.txt",
       reported + "Case.txt\n" + reported + "case.txt\n",
       {"Case.txt", "case.txt"}},
      {{"Dir/a.txt", "dir/a.txt"}, "dir/a.txt", reported + "DIR/a.txt\n", {"dir/a.txt"}},
      {{"Dir/a.txt", "dir/a.txt"}, "DIR/a.txt", reported + "DIR/a.txt\n", {"Dir/a.txt"}},
      {{longest}, longest, reported + longest + "\n", {longest}},
      {{}, tooLong, "Could not find: " + std::string(252, 'N') + ".TXT\n", {}},
      {{}, huge, "Could not find: " + std::string(10000, 'H') + "\n", {}},
      {{}, "", "Could not find: \n", {}},
      {{}, "   ", "Could not find:    \n", {}},
      {{"a.txt"}, "a.txt\x01", "Could not find: A.TXT\x01\n", {}},
  };
  for (const TargetCase &row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.target.substr(0, 60)));
    const ScratchFolder folder;
    addFiles(folder, row.files);
    const Outcome outcome = run(folder, {row.target});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, reportStart() + row.report);
    EXPECT_EQ(outcome.errors, "");
    expectFiles(folder, row.files, row.stamped);
  }
}

// Columns: the argument, the message after the banner.
struct RefusalCase {
  std::string argument;
  std::string message;
};

TEST(BadInputTest, SwitchValuesWithAwkwardBytesAreRefusedWithTheValueAsTyped) {
  const ScratchFolder folder;
  addFiles(folder, {"a.txt"});
  const std::string banner = reportStart().substr(0, reportStart().find("Date "));
  const RefusalCase cases[] = {
      {"/t:12:00:0\x01", "Invalid time string 12:00:0\x01\n"},
      {"/t:12:00:00\n", "Invalid time string 12:00:00\n\n"},
      {"/d:01/01/2000\t", "Invalid date string: 01/01/2000\t\n"},
      {"/d:\xc3\xa9", "Invalid date string: \xc3\xa9\n"},
      {"/m:\x1b[2J", "Could not open \x1b[2J\n"},
      {"/\xc3\xa9", "Unknown switch: /\xc3\xa9\n"},
      {"/" + std::string(5000, 'x'), "Unknown switch: /" + std::string(5000, 'x') + "\n"},
  };
  for (const RefusalCase &row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.argument.substr(0, 40)));
    Command command;
    command.arguments = {row.argument, "a.txt"};
    command.folder = folder.path;
    const Outcome outcome = runCommand(command);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.output, banner + row.message);
  }
  expectFiles(folder, {"a.txt"}, {});
}

TEST(BadInputTest, AMasterFileWithAwkwardBytesInItsNameIsRead) {
  const ScratchFolder folder;
  addFiles(folder, {"a.txt", "m\xc3\xa9 \x01.ref"});
  setModified(folder.at("m\xc3\xa9 \x01.ref"), newStamp, 0);
  Command command;
  command.arguments = {"/m:m\xc3\xa9 \x01.ref", "a.txt"};
  command.folder = folder.path;
  const Outcome outcome = runCommand(command);
  EXPECT_EQ(outcome.output, reportStart() + reported + "a.txt\n");
  expectFiles(folder, {"a.txt"}, {"a.txt"});
}

TEST(BadInputTest, ListLinesWithAwkwardBytesNameExactlyTheirFiles) {
  const ScratchFolder folder;
  const std::vector<std::string> files = {"tab\there.txt",  "\xc3\xa9t\xc3\xa9.txt",
                                          "with space.txt", "-s",
                                          "a.txt",          "UPPER.TXT",
                                          "upper.txt",      "x.txt"};
  addFiles(folder, files);
  const std::string list = std::string("tab\there.txt\n"
                                       "\xc3\xa9t\xc3\xa9.txt ; UTF-8, and a space before the ;\n"
                                       "with space.txt\r\n"
                                       "-s\n"
                                       "a.txt\0after a zero byte\n"
                                       "upper.txt\n"
                                       "\x1b[31m\n"
                                       "x.txt ; \x01\x02 control bytes in a comment /X\n"
                                       "\x7f\x80\xff\n",
                                       161);
  writeFile(folder.at("names.lst"), list);
  const Outcome outcome = run(folder, {"@names.lst"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, reportStart() + reported + "tab\there.txt\n" + reported +
                                "\xc3\xa9t\xc3\xa9.txt\n" + reported + "with space.txt\n" +
                                reported + "-s\n" + reported + "a.txt\n" + reported +
                                "UPPER.TXT\n" + reported + "upper.txt\n" +
                                "Could not find: \x1b[31M\n" + "Could not find: \x7f\x80\xff\n");
  expectFiles(folder, files,
              {"tab\there.txt", "\xc3\xa9t\xc3\xa9.txt", "with space.txt", "-s", "a.txt",
               "UPPER.TXT", "upper.txt"});
}

} // namespace
