// Stamping specifications end to end: matches, per-file halves, messages, order, and files whose
// content never changes.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

std::string upperCased(std::string text) {
  for (char &c : text)
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// GoogleTest builds a new fixture object for each test, so every test starts with a temporary
// folder of its own and no files from another.
class StampingTest : public ::testing::Test {
protected:
  TempFolder folder;

  // The content is derived from the name, which is what lets expectContentsUnchanged check it
  // later. The time is set last because writing the file would replace it with the current one.
  void addFile(const std::string &name, int year, int month, int day, int hours, int minutes,
               int seconds) {
    writeFile(folder.at(name), "content of " + name);
    setModified(folder.at(name), year, month, day, hours, minutes, seconds);
  }

  // Takes the same strings that addFile was given, subfolder included: "sub/a.txt" must hold
  // "content of sub/a.txt".
  void expectContentsUnchanged(const std::vector<std::string> &names) {
    for (const std::string &name : names)
      EXPECT_EQ(readFile(folder.at(name)), "content of " + name) << name;
  }

  RunResult run(const std::vector<std::string> &arguments) {
    return runProgram(arguments, folder.path);
  }
};

TEST_F(StampingTest, EachFileKeepsItsOwnHalfWhenOnlyOneIsGiven) {
  addFile("a.txt", 1990, 1, 2, 3, 4, 6);
  addFile("b.txt", 2005, 6, 7, 8, 9, 10);

  RunResult result = run({"/t:15:40:00", "*.txt"});
  EXPECT_EQ(result.output, reportStart() + "01/02/1990 15:40:00  a.txt\n"
                                           "06/07/2005 15:40:00  b.txt\n");
  EXPECT_EQ(modified(folder.at("a.txt")), "01/02/1990 15:40:00");
  EXPECT_EQ(modified(folder.at("b.txt")), "06/07/2005 15:40:00");

  // After the first run both files hold 15:40:00. Putting a.txt back to 03:04:06 gives them
  // different times again, so the next run shows that each file keeps its own.
  setModified(folder.at("a.txt"), 1990, 1, 2, 3, 4, 6);
  // The dashed date with a two-digit year, 10-22-94, must come out as 10/22/1994.
  result = run({"/d:10-22-94", "*.txt"});
  EXPECT_EQ(result.output, reportStart() + "10/22/1994 03:04:06  a.txt\n"
                                           "10/22/1994 15:40:00  b.txt\n");

  result = run({"/d:01/01/2000", "/t:12:00:00", "*.txt"});
  EXPECT_EQ(result.output, reportStart() + "01/01/2000 12:00:00  a.txt\n"
                                           "01/01/2000 12:00:00  b.txt\n");
  EXPECT_EQ(modified(folder.at("b.txt")), "01/01/2000 12:00:00");
  expectContentsUnchanged({"a.txt", "b.txt"});
  EXPECT_EQ(result.exitCode, 0);
}

TEST_F(StampingTest, ReadOnlyFileGetsItsMessageAndTheNextMatchIsStillStamped) {
  addFile("a.txt", 1990, 1, 2, 3, 4, 6);
  addFile("b.txt", 1990, 1, 2, 3, 4, 6);
  addFile("c.txt", 1990, 1, 2, 3, 4, 6);
  // The refused file sits between two ordinary ones, so c.txt is stamped only if the run goes on
  // after the failure. The upper-case pattern also has to match lower-case names.
  makeReadOnly(folder.at("b.txt"));
  const RunResult result = run({"/t:12:00:00", "/d:01/01/2000", "*.TXT"});
  EXPECT_EQ(result.output, reportStart() + "01/01/2000 12:00:00  a.txt\n"
                                           "Could not open: b.txt\n"
                                           "01/01/2000 12:00:00  c.txt\n");
  EXPECT_EQ(modified(folder.at("b.txt")), "01/02/1990 03:04:06");
  expectContentsUnchanged({"a.txt", "b.txt", "c.txt"});
}

TEST_F(StampingTest, ReportShowsTheDirectoryAsTypedThenTheStoredName) {
  makeFolder(folder.at("sub"));
  addFile("sub/a.txt", 1990, 1, 2, 3, 4, 6);
  addFile("sub/B.txt", 1990, 1, 2, 3, 4, 6);
  addFile("sub/c.dat", 1990, 1, 2, 3, 4, 6);
  // Columns: target, report after the header.
  const struct {
    // The separators and drive prefix typed here must reappear in the report, while the
    // directory's letters turn to upper case. A target that matches no file is shown in upper case
    // throughout.
    const char *target;
    // Matches come in byte order of their stored names, so B.txt (B is 0x42) stands before a.txt
    // (a is 0x61).
    const char *report;
  } cases[] = {
      {"sub/*.txt", "01/01/2000 12:00:00  SUB/B.txt\n01/01/2000 12:00:00  SUB/a.txt\n"},
      {"Sub\\a.TXT", "01/01/2000 12:00:00  SUB\\a.txt\n"},
      {"c:sub/*.dat", "01/01/2000 12:00:00  C:SUB/c.dat\n"},
      {"sub//c.*", "01/01/2000 12:00:00  SUB//c.dat\n"},
      {"sub/*.", "Could not find: SUB/*.\n"},
      {"sub", "Could not find: SUB\n"},
      {"sub/", "Could not find: SUB/\n"},
      {"nowhere/*.*", "Could not find: NOWHERE/*.*\n"},
  };
  // The rows share one set of files. Each run gives both date and time, so no row's expected
  // report depends on what an earlier one stamped.
  for (const auto &row : cases) {
    SCOPED_TRACE(row.target);
    const RunResult result = run({"/t:12:00:00", "/d:01/01/2000", row.target});
    EXPECT_EQ(result.output, reportStart() + row.report);
  }
  expectContentsUnchanged({"sub/a.txt", "sub/B.txt", "sub/c.dat"});
}

TEST_F(StampingTest, AbsolutePathWithDriveIsResolvedIgnoringCase) {
  addFile("a.txt", 1990, 1, 2, 3, 4, 6);
#ifdef _WIN32
  // The folder's path has its drive already; it is typed in lower case.
  std::string target = folder.path + "/a.txt";
  for (char &c : target)
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const std::string shown = upperCased(folder.path) + "/a.txt";
#else
  const std::string target = "c:" + folder.path + "/a.txt";
  // Only the directory part is in upper case; the file name stays as stored.
  const std::string shown = "C:" + upperCased(folder.path) + "/a.txt";
#endif
  const RunResult result = run({"/t:12:00:00", "/d:01/01/2000", target});
  EXPECT_EQ(result.output, reportStart() + "01/01/2000 12:00:00  " + shown + "\n");
  EXPECT_EQ(modified(folder.at("a.txt")), "01/01/2000 12:00:00");
}

TEST_F(StampingTest, HiddenFilesAndDirectoriesNeverMatch) {
  addFile(".hidden", 1990, 1, 2, 3, 4, 6);
#ifdef _WIN32
  // A leading dot hides nothing on Windows; the attribute does.
  makeHidden(folder.at(".hidden"));
#endif
  makeFolder(folder.at("folder"));
  // The last target, *, would take in both entries if either could match, so its own "Could not
  // find" line covers wildcards as the first two cover exact names.
  const RunResult result = run({"/s", ".hidden", "folder", "*"});
  EXPECT_EQ(result.output, reportStart() + "Could not find: .HIDDEN\n"
                                           "Could not find: FOLDER\n"
                                           "Could not find: *\n");
  EXPECT_EQ(modified(folder.at(".hidden")), "01/02/1990 03:04:06");
}

TEST_F(StampingTest, TargetsKeepCommandLineOrderAndATargetTwiceIsStampedTwice) {
  addFile("a.txt", 1990, 1, 2, 3, 4, 6);
  addFile("b.txt", 1990, 1, 2, 3, 4, 6);
  // The order b, a, b differs from a sorted list and repeats a name, so sorting the targets or
  // dropping duplicates would change the report.
  const RunResult result = run({"/t:12:00:00", "/d:01/01/2000", "b.txt", "a.txt", "b.txt"});
  EXPECT_EQ(result.output, reportStart() + "01/01/2000 12:00:00  b.txt\n"
                                           "01/01/2000 12:00:00  a.txt\n"
                                           "01/01/2000 12:00:00  b.txt\n");
  expectContentsUnchanged({"a.txt", "b.txt"});
}

TEST_F(StampingTest, FilesDatedBeforeTheRangeReadAsItsFirstDay) {
  addFile("old.txt", 1970, 1, 1, 0, 0, 0);
  // Only the time is given, so the date half comes from the file: 1970 lies before 1980 and is
  // read as 01/01/1980. That date is also written back, not just reported.
  const RunResult result = run({"/t:12:00:00", "old.txt"});
  EXPECT_EQ(result.output, reportStart() + "01/01/1980 12:00:00  old.txt\n");
  EXPECT_EQ(modified(folder.at("old.txt")), "01/01/1980 12:00:00");
}

TEST_F(StampingTest, StampInASkippedDaylightSavingHourIsRefusedAndNeverReported) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program takes its time zone from the system, not from TZ; the "
                  "Windows platform's zone tests run the program in zones with daylight-saving "
                  "time";
#endif
  addFile("a.txt", 2026, 1, 2, 3, 4, 6);
  // The zone rule M3.2.0 starts daylight-saving time on the second Sunday of March, which is 03/08
  // in 2026. Clocks go from 02:00 straight to 03:00, so 02:30 does not exist that day. Naming the
  // file twice checks that a second attempt is refused too.
  const RunResult result = runProgram({"/t:02:30:00", "/d:03/08/2026", "a.txt", "a.txt"},
                                      folder.path, {"TZ=EST5EDT,M3.2.0,M11.1.0"});
  EXPECT_EQ(result.output, reportStart() + "Could not open: a.txt\nCould not open: a.txt\n");
  EXPECT_EQ(modified(folder.at("a.txt")), "01/02/2026 03:04:06");
}

TEST_F(StampingTest, LongTargetIsStampedWhole) {
  std::string relative;
  for (int depth = 0; depth < 6; ++depth) {
    // Six levels of 60 letters and a slash make 366 characters, beyond the traditional
    // 260-character Windows path limit, though each single name stays short. Every parent is made
    // before its child.
    relative += std::string(60, static_cast<char>('a' + depth)) + "/";
    makeFolder(folder.at(relative));
  }
  addFile(relative + "deep.txt", 1990, 1, 2, 3, 4, 6);
  const RunResult result = run({"/t:12:00:00", "/d:01/01/2000", relative + "*.txt"});
  EXPECT_EQ(result.output,
            reportStart() + "01/01/2000 12:00:00  " + upperCased(relative) + "deep.txt\n");
  EXPECT_EQ(modified(folder.at(relative + "deep.txt")), "01/01/2000 12:00:00");
}

TEST_F(StampingTest, NothingIsEverCreated) {
  const RunResult result = run({"/s", "new.txt", "*.new"});
  EXPECT_EQ(result.output, reportStart() + "Could not find: NEW.TXT\nCould not find: *.NEW\n");
  EXPECT_EQ(modified(folder.at("new.txt")), "missing");
  // The report shows the name in upper case, and on a case-sensitive file system NEW.TXT would be
  // a separate file, so both spellings are checked.
  EXPECT_EQ(modified(folder.at("NEW.TXT")), "missing");
}

} // namespace
