// Folders whose names differ only in letter case, and folders whose names read as a drive, end to
// end: each target, on the command line or as a list line, stamps exactly the file its report
// line names, and no other.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dirent.h>
#endif

#include <set>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

const std::string given = "01/01/2000 12:00:00  ";
const std::string newStamp = "01/01/2000 12:00:00";
const std::string oldStamp = "01/02/1990 03:04:06";

#ifndef _WIN32
std::string upperCased(std::string text) {
  for (char &c : text)
    c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

/// True when the root folder holds an entry of this name in any letter case.
bool rootHoldsAlike(const std::string &name) {
  DIR *root = opendir("/");
  if (root == nullptr)
    return true;
  bool found = false;
  while (const dirent *entry = readdir(root))
    found = found || upperCased(entry->d_name) == upperCased(name);
  closedir(root);
  return found;
}
#endif

// Columns: the target as typed, the report after the header, the files that end with the new
// stamp (every other file of the folder keeps its old one).
struct PathCase {
  std::string target;
  std::string report;
  std::vector<std::string> stamped;
};

class FolderPathTest : public ::testing::Test {
protected:
  TempFolder folder;
  std::vector<std::string> files;
  std::set<std::string> folders;

  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "Windows ignores letter case itself, so no two folders differ only in case, "
                    "and allows no \":\" in a name";
#endif
  }

  /// Files (with the folders their paths name) holding their own names, with the old stamp.
  void addFiles(const std::vector<std::string> &names) {
    for (const std::string &name : names) {
      for (std::size_t slash = name.find('/'); slash != std::string::npos;
           slash = name.find('/', slash + 1))
        if (folders.insert(name.substr(0, slash)).second)
          makeFolder(folder.at(name.substr(0, slash)));
      writeFile(folder.at(name), "content of " + name);
      files.push_back(name);
    }
    resetStamps();
  }

  void resetStamps() {
    for (const std::string &name : files)
      setModified(folder.at(name), 1990, 1, 2, 3, 4, 6);
  }

  /// Every file carries the new stamp when it is among `stamped`, else its old one, and its
  /// content as written; then each gets its old stamp back for the next run.
  void expectStamps(const std::vector<std::string> &stamped) {
    const std::set<std::string> chosen(stamped.begin(), stamped.end());
    for (const std::string &name : files) {
      EXPECT_EQ(modified(folder.at(name)), chosen.count(name) != 0 ? newStamp : oldStamp) << name;
      EXPECT_EQ(readFile(folder.at(name)), "content of " + name) << name;
    }
    resetStamps();
  }

  /// Stamps each row's target on the command line, then as the line of a list file, and checks
  /// the report and every file's stamp after each run.
  void runRows(const std::vector<PathCase> &rows) {
    for (const PathCase &row : rows) {
      for (const bool asListLine : {false, true}) {
        SCOPED_TRACE(row.target + (asListLine ? " as a list line" : " on the command line"));
        std::string argument = row.target;
        if (asListLine) {
          writeFile(folder.at("list.lst"), row.target + "\n");
          argument = "@list.lst";
        }
        const RunResult result =
            runProgram({"/t:12:00:00", "/d:01/01/2000", argument}, folder.path);
        EXPECT_EQ(result.output, reportStart() + row.report);
        EXPECT_EQ(result.exitCode, 0);
        expectStamps(row.stamped);
      }
    }
  }
};

TEST_F(FolderPathTest, AFolderIsTheOneSpelledAsTypedElseTheFirstInByteOrder) {
  addFiles({"Sub/a.txt", "sub/b.txt"});
  runRows({
      {"sub/b.txt", given + "SUB/b.txt\n", {"sub/b.txt"}},
      {"sub/*.txt", given + "SUB/b.txt\n", {"sub/b.txt"}},
      {"Sub/*.txt", given + "SUB/a.txt\n", {"Sub/a.txt"}},
      // The last component is still every name alike.
      {"sub\\B.TXT", given + "SUB\\b.txt\n", {"sub/b.txt"}},
      {"c:sub/b.*", given + "C:SUB/b.txt\n", {"sub/b.txt"}},
      // No folder is spelled so: the first in byte order, Sub, and only that one.
      {"SUB/a.txt", given + "SUB/a.txt\n", {"Sub/a.txt"}},
      {"sUB/*", given + "SUB/a.txt\n", {"Sub/a.txt"}},
      {"SUB/b.txt", "Could not find: SUB/B.TXT\n", {}},
  });
}

TEST_F(FolderPathTest, AFolderInUpperCaseIsTheOneTypedSo) {
  addFiles({"SUB/upper.txt", "sub/lower.txt"});
  runRows({
      {"SUB/*", given + "SUB/upper.txt\n", {"SUB/upper.txt"}},
      {"sub/*", given + "SUB/lower.txt\n", {"sub/lower.txt"}},
      {"Sub/*", given + "SUB/upper.txt\n", {"SUB/upper.txt"}}, // "SUB" < "sub"
  });
}

TEST_F(FolderPathTest, EveryFolderOfAPathFollowsTheRuleOnItsOwn) {
  addFiles({"Top/Mid/f.txt", "top/Mid/g.txt", "top/mid/h.txt"});
  runRows({
      {"top/mid/*", given + "TOP/MID/h.txt\n", {"top/mid/h.txt"}},
      {"top/Mid/*", given + "TOP/MID/g.txt\n", {"top/Mid/g.txt"}},
      {"top/MID/*", given + "TOP/MID/g.txt\n", {"top/Mid/g.txt"}}, // "Mid" < "mid"
      {"TOP/mid/*", given + "TOP/MID/f.txt\n", {"Top/Mid/f.txt"}}, // Top holds only Mid
      {"Top/mid/f.txt", given + "TOP/MID/f.txt\n", {"Top/Mid/f.txt"}},
  });
}

// A master file and a list file are one entry each, found by the same rule as a folder.
TEST_F(FolderPathTest, MasterAndListFilesInFoldersAlikeFollowTheSameRule) {
  addFiles({"Sub/a.txt", "sub/b.txt", "Sub/l.lst", "sub/l.lst", "t.txt"});
  setModified(folder.at("Sub/a.txt"), 1995, 5, 6, 7, 8, 10);
  setModified(folder.at("sub/b.txt"), 1996, 6, 7, 8, 9, 12);
  writeFile(folder.at("Sub/l.lst"), "t.txt\n");
  writeFile(folder.at("sub/l.lst"), "sub/b.txt\n");
  const std::string header = reportStart().substr(banner().size());
  // Columns: the arguments, what the program prints after the banner, a file and the stamp it
  // carries afterwards.
  const struct {
    std::vector<std::string> arguments;
    std::string output;
    const char *file;
    const char *stamp;
  } cases[] = {
      {{"/m:sub/b.txt", "t.txt"},
       header + "06/07/1996 08:09:12  t.txt\n",
       "t.txt",
       "06/07/1996 08:09:12"},
      {{"/m:SUB/A.TXT", "t.txt"},
       header + "05/06/1995 07:08:10  t.txt\n",
       "t.txt",
       "05/06/1995 07:08:10"},
      // Sub is spelled so, and holds no b.txt.
      {{"/m:Sub/b.txt", "t.txt"}, "Could not open Sub/b.txt\n", "t.txt", oldStamp.c_str()},
      {{"/t:12:00:00", "/d:01/01/2000", "@sub/l.lst"},
       header + given + "SUB/b.txt\n",
       "sub/b.txt",
       newStamp.c_str()},
      // Neither is spelled so: Sub, the first in byte order.
      {{"/t:12:00:00", "/d:01/01/2000", "@SUB/L.LST"},
       header + given + "t.txt\n",
       "t.txt",
       newStamp.c_str()},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.arguments.front() + " " + row.arguments.back());
    EXPECT_EQ(runProgram(row.arguments, folder.path).output, banner() + row.output);
    EXPECT_EQ(modified(folder.at(row.file)), row.stamp);
    setModified(folder.at("t.txt"), 1990, 1, 2, 3, 4, 6);
  }
}

// A search keeps its folder for the next target or line named by the same words: spellings that
// differ only in case are other words, and reach their own folders.
TEST_F(FolderPathTest, TargetsInTurnReachTheFolderEachSpells) {
  addFiles({"Sub/a.txt", "sub/b.txt"});
  const std::vector<std::string> targets{"sub/*.txt", "Sub/*.txt", "sub/b.txt", "SUB/*.txt"};
  const std::string report =
      given + "SUB/b.txt\n" + given + "SUB/a.txt\n" + given + "SUB/b.txt\n" + given + "SUB/a.txt\n";
  std::vector<std::string> arguments{"/t:12:00:00", "/d:01/01/2000"};
  arguments.insert(arguments.end(), targets.begin(), targets.end());
  EXPECT_EQ(runProgram(arguments, folder.path).output, reportStart() + report);
  expectStamps({"Sub/a.txt", "sub/b.txt"});

  std::string list;
  for (const std::string &target : targets)
    list += target + "\n";
  writeFile(folder.at("list.lst"), list);
  EXPECT_EQ(runProgram({"/t:12:00:00", "/d:01/01/2000", "@list.lst"}, folder.path).output,
            reportStart() + report);
  expectStamps({"Sub/a.txt", "sub/b.txt"});
}

// Only the first letter and colon are a drive; what follows is a path of the current folder,
// even when it reads as a drive again.
TEST_F(FolderPathTest, AFolderNamedLikeADriveIsReachedAfterTheDrive) {
  addFiles({"c:d/f", "d/f"});
  runRows({
      {"x:c:d/f", given + "X:C:D/f\n", {"c:d/f"}},
      {"X:C:D/F", given + "X:C:D/f\n", {"c:d/f"}},
      {"c:d/f", given + "C:D/f\n", {"d/f"}},
      {"C:D\\F", given + "C:D\\f\n", {"d/f"}},
  });
}

// A name stored with a "\\" or beginning like a drive is a name of its own on this system: the file
// a search found is the one stamped, and with one half given the other is that file's own.
TEST_F(FolderPathTest, ANameFoundIsTheFileStampedWhateverItReadsAs) {
  addFiles({"a\\b.txt", "a/b.txt", "x:y.txt", "y.txt"});
  const struct {
    const char *name;
    int month;
  } own[] = {{"a\\b.txt", 3}, {"a/b.txt", 4}, {"x:y.txt", 5}, {"y.txt", 6}};
  for (const bool asListLine : {false, true}) {
    SCOPED_TRACE(asListLine ? "as a list line" : "on the command line");
    for (const auto &file : own)
      setModified(folder.at(file.name), 1990, file.month, 2, 3, 4, 6);
    std::string argument = "*.txt";
    if (asListLine) {
      writeFile(folder.at("list.lst"), "*.txt\n");
      argument = "@list.lst";
    }
    const RunResult result = runProgram({"/t:12:00:00", argument}, folder.path);
    EXPECT_EQ(result.output, reportStart() + "03/02/1990 12:00:00  a\\b.txt\n"
                                             "05/02/1990 12:00:00  x:y.txt\n"
                                             "06/02/1990 12:00:00  y.txt\n");
    EXPECT_EQ(modified(folder.at("a\\b.txt")), "03/02/1990 12:00:00");
    EXPECT_EQ(modified(folder.at("a/b.txt")), "04/02/1990 03:04:06");
    EXPECT_EQ(modified(folder.at("x:y.txt")), "05/02/1990 12:00:00");
    EXPECT_EQ(modified(folder.at("y.txt")), "06/02/1990 12:00:00");
  }
  for (const std::string &name : files)
    EXPECT_EQ(readFile(folder.at(name)), "content of " + name) << name;
}

TEST_F(FolderPathTest, AFolderNamedLikeADriveIsNeverTheRoot) {
#ifndef _WIN32
  // A name no entry of the root has in any case, so that a lookup gone wrong cannot stamp there.
  const std::string name = folder.path.substr(folder.path.find_last_of('/') + 1) + ".txt";
  if (rootHoldsAlike(name))
    GTEST_SKIP() << "the root holds an entry named " << name;
  addFiles({"c:/" + name});
  runRows({
      {"x:c:/" + name, given + "X:C:/" + name + "\n", {"c:/" + name}},
      {"X:C:/" + upperCased(name), given + "X:C:/" + name + "\n", {"c:/" + name}},
  });
#endif
}

} // namespace
