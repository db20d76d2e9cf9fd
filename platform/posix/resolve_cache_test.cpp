// What a run keeps of the paths it has resolved: the folders it holds open, the listings of
// folders it looked names up in, and the folder of the search in progress. Each test changes the
// file system between two uses, as another program may while a run goes on; the second use must
// reach what the file system holds then, never what was kept. A listing just confirmed answers
// the names it holds for a few milliseconds without a look at the folder, as a lookup made that
// much earlier would; the tests let that moment pass after a change, except where they show that
// a name the listing lacks is looked for at once.
#include "platform/platform.h"
#include "platform/posix/posix_test_support.h"
#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"
#include "stamp/specification.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace posix_testing;
using testing_support::makeFolder;
using testing_support::TempFolder;
using testing_support::writeFile;
using Names = std::vector<std::string>;

namespace {

constexpr const char *utc = "UTC0";

const FileStamp firstStamp{packedTime(12, 0, 0), packedDate(2000, 1, 1)};
const FileStamp secondStamp{packedTime(13, 30, 0), packedDate(2001, 2, 3)};

long long secondsOf(const FileStamp &stamp) {
  return civilSeconds(((stamp.date >> 9) & 0x7F) + 1980, (stamp.date >> 5) & 0x0F,
                      stamp.date & 0x1F, (stamp.time >> 11) & 0x1F, (stamp.time >> 5) & 0x3F,
                      (stamp.time & 0x1F) * 2);
}

bool carries(const std::string &path, const FileStamp &stamp) {
  return timesOf(path).modifiedSeconds == secondsOf(stamp);
}

void renameEntry(const std::string &from, const std::string &to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    throw std::runtime_error("cannot rename " + from + ": " + std::strerror(errno));
}

void removeEntry(const std::string &path) {
  if (std::remove(path.c_str()) != 0)
    throw std::runtime_error("cannot remove " + path + ": " + std::strerror(errno));
}

/// Waits until the folders made so far have been left alone long enough for the platform to keep
/// their listings; a listing read moments after a change is read again at every lookup.
void waitUntilQuiet() {
  platform::pauseMilliseconds(3100);
}

/// Lets the moment pass in which a listing just confirmed answers without a look at its folder.
void waitPastTrustedMoment() {
  platform::pauseMilliseconds(20);
}

/// Stamps one specification as the target walk does, with both halves of the stamp given.
void stampTarget(const std::string &specification, const FileStamp &stamp) {
  FileStamp current = stamp;
  ModeFlags flags;
  flags.value = ModeFlags::Time | ModeFlags::Date;
  platform::FindRecord search;
  stampSpecification(specification.c_str(), current, flags, search);
}

TEST(ResolveCacheTest, FoldersChangedBetweenTwoTargets) {
  ZoneScope zone(utc);
  // Where a row's link leads: outside its folder, so that changes there leave the folder as it is.
  std::string outside;
  // Each row works in a folder of its own, named by its absolute path, so that the rows share
  // the folders above it as one run shares the folders of its targets.
  // Columns: what changes between the targets, the file the second target must stamp ("" for
  // none), the file the first target stamped, where it is after the change.
  struct Row {
    const char *change;
    std::function<void(const std::string &)> apply;
    std::string secondStamped;
    std::string firstStamped;
  };
  const auto linkedTarget = [&outside](const std::string &folder) {
    return outside + "/" + folder.substr(folder.rfind('/') + 1);
  };
  const std::vector<Row> rows = {
      {"nothing", [](const std::string &) {}, "sub/a.txt", "sub/a.txt"},
      {"renamed away and a new one made in its place",
       [](const std::string &folder) {
         renameEntry(folder + "/sub", folder + "/old");
         makeFolder(folder + "/sub");
         writeFile(folder + "/sub/a.txt", "new");
       },
       "sub/a.txt", "old/a.txt"},
      {"replaced by a link to another folder",
       [](const std::string &folder) {
         renameEntry(folder + "/sub", folder + "/old");
         makeLink("other", folder + "/sub");
       },
       "other/a.txt", "old/a.txt"},
      {"a folder spelled exactly as typed appears",
       [](const std::string &folder) {
         makeFolder(folder + "/SUB");
         writeFile(folder + "/SUB/a.txt", "exact");
       },
       "SUB/a.txt", "sub/a.txt"},
      {"a folder first in byte order appears",
       [](const std::string &folder) {
         makeFolder(folder + "/Sub");
         writeFile(folder + "/Sub/a.txt", "first");
       },
       "Sub/a.txt", "sub/a.txt"},
      {"replaced by a file",
       [](const std::string &folder) {
         renameEntry(folder + "/sub", folder + "/old");
         writeFile(folder + "/sub", "no folder");
       },
       "", "old/a.txt"},
      {"the linked folder replaced where the link leads",
       [&linkedTarget](const std::string &folder) {
         renameEntry(linkedTarget(folder), linkedTarget(folder) + "-before");
         makeFolder(linkedTarget(folder));
         writeFile(linkedTarget(folder) + "/a.txt", "new");
       },
       "(linked)/a.txt", "(linked)-before/a.txt"},
  };
  // A place in the row's folder, or where its link leads.
  const auto placeOf = [&linkedTarget](const std::string &folder, const std::string &relative) {
    const std::string linked = "(linked)";
    if (relative.compare(0, linked.size(), linked) == 0)
      return linkedTarget(folder) + relative.substr(linked.size());
    return folder + "/" + relative;
  };
  for (const bool quiet : {false, true}) {
    TempFolder top;
    TempFolder linked;
    outside = linked.path;
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string folder = top.path + "/row" + std::to_string(i);
      makeFolder(folder);
      makeFolder(folder + "/other");
      writeFile(folder + "/other/a.txt", "other");
      if (rows[i].firstStamped.compare(0, 8, "(linked)") == 0) {
        makeFolder(linkedTarget(folder));
        writeFile(linkedTarget(folder) + "/a.txt", "linked");
        makeLink(linkedTarget(folder), folder + "/sub");
      } else {
        makeFolder(folder + "/sub");
        writeFile(folder + "/sub/a.txt", "old");
      }
      folders.push_back(folder);
    }
    if (quiet)
      waitUntilQuiet();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row &row = rows[i];
      SCOPED_TRACE(std::string(row.change) + (quiet ? ", folders left alone before" : ""));
      const std::string &folder = folders[i];
      // One run: a child process of its own, so that what it keeps and prints stays there.
      EXPECT_EQ(runInChild([&row, &folder] {
                  stampTarget(folder + "/SUB/*.TXT", firstStamp);
                  row.apply(folder);
                  waitPastTrustedMoment();
                  stampTarget(folder + "/SUB/A.TXT", secondStamp);
                  return 0;
                }),
                0);
      if (!row.secondStamped.empty()) {
        EXPECT_TRUE(carries(placeOf(folder, row.secondStamped), secondStamp));
      }
      if (row.firstStamped != row.secondStamped) {
        EXPECT_TRUE(carries(placeOf(folder, row.firstStamped), firstStamp));
      }
    }
  }
}

TEST(ResolveCacheTest, NamesFollowTheFolderBetweenLines) {
  // Columns: what changes between two searches for README.TXT, what the second one finds.
  struct Row {
    const char *change;
    std::function<void(const std::string &)> apply;
    Names found;
  };
  const std::vector<Row> rows = {
      {"nothing", [](const std::string &) {}, {"readme.txt"}},
      {"the name spelled exactly appears",
       [](const std::string &folder) { writeFile(folder + "/README.TXT", ""); },
       {"README.TXT"}},
      {"a name first in byte order appears",
       [](const std::string &folder) { writeFile(folder + "/Readme.txt", ""); },
       {"Readme.txt"}},
      {"the file is removed",
       [](const std::string &folder) { removeEntry(folder + "/readme.txt"); },
       {}},
      {"the file is renamed",
       [](const std::string &folder) {
         renameEntry(folder + "/readme.txt", folder + "/notes.txt");
       },
       {}},
      {"the file is replaced by a folder",
       [](const std::string &folder) {
         removeEntry(folder + "/readme.txt");
         makeFolder(folder + "/readme.txt");
       },
       {}},
      {"the file is replaced by a FIFO",
       [](const std::string &folder) {
         removeEntry(folder + "/readme.txt");
         makeFifo(folder + "/readme.txt");
       },
       {}},
      {"the name spelled exactly appears, and the folder's time is set back as it was",
       [](const std::string &folder) {
         const FileTimes before = timesOf(folder);
         writeFile(folder + "/README.TXT", "");
         setModifiedAt(folder, before.modifiedSeconds, before.modifiedNanoseconds);
       },
       {"README.TXT"}},
  };
  for (const bool quiet : {false, true}) {
    TempFolder top;
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      folders.push_back(top.path + "/row" + std::to_string(i));
      makeFolder(folders.back());
      writeFile(folders.back() + "/readme.txt", "");
      writeFile(folders.back() + "/other.txt", "");
    }
    if (quiet)
      waitUntilQuiet();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(std::string(rows[i].change) + (quiet ? ", folder left alone before" : ""));
      EXPECT_EQ(findAll(folders[i] + "/README.TXT"), Names{"readme.txt"});
      EXPECT_EQ(findAll(folders[i] + "/OTHER.TXT"), Names{"other.txt"});
      rows[i].apply(folders[i]);
      waitPastTrustedMoment();
      EXPECT_EQ(findAll(folders[i] + "/README.TXT"), rows[i].found);
    }
  }
}

// A list file's lines are answered from the listing just read, but a name it does not hold is
// looked for in the folder at once: a file made during the run is never reported missing.
TEST(ResolveCacheTest, ANameMadeMomentsAgoIsFound) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "folder left alone before" : "folder just made");
    TempFolder top;
    writeFile(top.path + "/readme.txt", "");
    if (quiet)
      waitUntilQuiet();
    EXPECT_EQ(findAll(top.path + "/README.TXT"), Names{"readme.txt"});
    writeFile(top.path + "/new.txt", "");
    EXPECT_EQ(findAll(top.path + "/NEW.TXT"), Names{"new.txt"});
    EXPECT_EQ(findAll(top.path + "/README.TXT"), Names{"readme.txt"});
  }
}

// A kept listing tries the entry after the one it last found before its table, since list files
// name files in the order a listing holds them; that entry may be alike but not the one to take.
TEST(ResolveCacheTest, LookupsInARowChooseAsALookupAlone) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "folder left alone before" : "folder just made");
    TempFolder top;
    // In byte order: "B.TXT" < "D.txt" < "a.txt" < "b.txt" < "d.TXT".
    for (const char *name : {"B.TXT", "D.txt", "a.txt", "b.txt", "d.TXT"})
      writeFile(top.path + "/" + name, "");
    if (quiet)
      waitUntilQuiet();
    // Columns: the name as typed, the entry it reaches. Each row follows the one before at once.
    const struct {
      const char *typed;
      const char *found;
    } rows[] = {
        {"A.TXT", "a.txt"}, // next comes "b.txt", alike "B.TXT", which is spelled exactly so
        {"B.TXT", "B.TXT"}, {"b.txt", "b.txt"},
        {"D.TXT", "D.txt"}, // next came "d.TXT", alike but after "D.txt"
        {"D.TXT", "D.txt"}, {"E.TXT", nullptr},
        {"A.TXT", "a.txt"},
    };
    for (const auto &row : rows) {
      SCOPED_TRACE(row.typed);
      EXPECT_EQ(findAll(top.path + "/" + row.typed),
                row.found == nullptr ? Names{} : Names{row.found});
    }
  }
}

// The matches of a search are the files of the folder it searched: a folder put in place of that
// one meanwhile holds other files, which the search never found.
TEST(ResolveCacheTest, ASearchKeepsItsFolderUntilItsMatchesAreExhausted) {
  ZoneScope zone(utc);
  WorkingFolder working;
  makeFolder("sub");
  writeFile("sub/a.txt", "");
  writeFile("sub/b.txt", "");
  platform::FindRecord search;
  ASSERT_EQ(platform::findFirst("SUB\\*.TXT", search), 0);
  EXPECT_EQ(search.name, "a.txt");
  EXPECT_EQ(writeStamp("SUB\\a.txt", firstStamp), 0);
  renameEntry("sub", "old");
  makeFolder("sub");
  writeFile("sub/b.txt", "");
  ASSERT_EQ(platform::findNext(search), 0);
  EXPECT_EQ(search.name, "b.txt");
  EXPECT_EQ(writeStamp("SUB\\b.txt", firstStamp), 0);
  EXPECT_TRUE(carries("old/a.txt", firstStamp));
  EXPECT_TRUE(carries("old/b.txt", firstStamp));
  EXPECT_FALSE(carries("sub/b.txt", firstStamp));
  EXPECT_EQ(platform::findNext(search), 1);
  // The search is over: the same words name the folder that is there now.
  EXPECT_EQ(writeStamp("SUB\\B.TXT", secondStamp), 0);
  EXPECT_TRUE(carries("sub/b.txt", secondStamp));
  EXPECT_TRUE(carries("old/b.txt", firstStamp));
}

// A match's name is read as a DOS path like any other, even where it could be taken for more
// than a name: a "\" separates, and a name that begins with a letter and a colon names a drive.
TEST(ResolveCacheTest, TheNamesOfMatchesAreReadAsEveryPath) {
  WorkingFolder working;
  // Columns: a name in the folder, the content of the file that name reaches as a path.
  const struct {
    const char *name;
    const char *reached;
  } cases[] = {
      {"A.txt", "A.txt"}, // first in byte order: reached by its name
      {"C:y", "y"},       // the drive C: and the file y
      {"p\\q", "p/q"},    // the folder p and its file q
      {"x.txt", "x.txt"},
  };
  makeFolder("p");
  writeFile("p/q", "p/q");
  writeFile("y", "y");
  for (const auto &c : cases)
    writeFile(c.name, c.name);
  platform::FindRecord search;
  ASSERT_EQ(platform::findFirst("*", search), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    while (search.name != c.name)
      ASSERT_EQ(platform::findNext(search), 0);
    EXPECT_EQ(contentThrough(search.name), c.reached);
  }
}

// Opening a match takes its kind and permission bits from the examination just before it, so
// whatever took the match's place by then is refused without being opened.
TEST(ResolveCacheTest, AMatchIsExaminedBeforeItsOpen) {
  // Columns: what replaces the match between the search and its examination, the access asked
  // for, whether it is read-only then, the reason the open fails ("" when it opens).
  struct Row {
    const char *change;
    std::function<void()> apply;
    platform::AccessMode mode;
    bool readOnly;
    int refusal;
  };
  const std::vector<Row> rows = {
      {"nothing", [] {}, platform::AccessMode::ReadWrite, false, 0},
      {"a FIFO",
       [] {
         removeEntry("match");
         makeFifo("match");
       },
       platform::AccessMode::Read, false, ENXIO},
      {"a folder",
       [] {
         removeEntry("match");
         makeFolder("match");
       },
       platform::AccessMode::Read, false, EISDIR},
      {"the same file made read-only", [] { setMode("match", 0444); },
       platform::AccessMode::ReadWrite, true, EACCES},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.change);
    WorkingFolder working;
    writeFile("match", "m");
    platform::FindRecord search;
    ASSERT_EQ(platform::findFirst("MATCH", search), 0);
    row.apply();
    platform::FileAttributes attributes;
    ASSERT_EQ(platform::getFileAttributes("match", attributes), 0);
    EXPECT_EQ(attributes.readOnly, row.readOnly);
    platform::FileHandle handle;
    const int opened = platform::openDenyAll("match", row.mode, handle);
    EXPECT_EQ(opened, row.refusal == 0 ? 0 : 1);
    if (opened == 0) {
      platform::closeFile(handle);
    } else {
      EXPECT_EQ(lastError(), std::strerror(row.refusal));
    }
  }
}

// What one examination told serves one open only: a second open looks at the file itself.
TEST(ResolveCacheTest, AnExaminationServesOneOpen) {
  WorkingFolder working;
  writeFile("match", "m");
  platform::FindRecord search;
  ASSERT_EQ(platform::findFirst("MATCH", search), 0);
  platform::FileAttributes attributes;
  ASSERT_EQ(platform::getFileAttributes("match", attributes), 0);
  EXPECT_FALSE(attributes.readOnly);
  platform::FileHandle handle;
  ASSERT_EQ(platform::openDenyAll("match", platform::AccessMode::ReadWrite, handle), 0);
  platform::closeFile(handle);
  setMode("match", 0444);
  EXPECT_EQ(platform::openDenyAll("match", platform::AccessMode::ReadWrite, handle), 1);
  EXPECT_EQ(lastError(), std::strerror(EACCES));
}

} // namespace
