// What a run keeps of the paths it has resolved: the folders it holds open and the listings of
// folders it looked names up in. Each test changes the file system between two uses, as another
// program may while a run goes on; the second use must reach what the file system holds then,
// never what was kept. Each runs once on folders just made, whose listings are read again at
// every use, and once on folders left alone long enough for their listings to be kept.
#include "platform/platform.h"
#include "platform/posix/file_system_kind.h"
#include "platform/posix/resolve.h"
#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"
#include "stamp/pipeline.h"
#include "stamp/specification.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <sys/vfs.h>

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
/// their listings on any file system; a listing read moments after a change is read again at
/// every lookup. A folder changed in second S is settled once the clock reads S + settleSeconds
/// + 1.
void waitUntilQuiet() {
  platform::pauseMilliseconds(
      static_cast<unsigned>((platform::posix::settleSeconds + 1) * 1000 + 100));
}

/// Stamps one specification as the target walk does, with both halves of the stamp given.
void stampTarget(const std::string &specification, const FileStamp &stamp) {
  ModeFlags flags;
  flags.value = ModeFlags::Time | ModeFlags::Date;
  Pipeline pipeline;
  startPipeline(pipeline, 1, flags);
  platform::FindRecord search;
  stampSpecification(specification.c_str(), stamp, search, pipeline);
  stopPipeline(pipeline);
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
  // Columns: what changes between two searches for README.TXT, what the second one finds (every
  // name equal to it ignoring case, in byte order).
  struct Row {
    const char *change;
    std::function<void(const std::string &)> apply;
    Names found;
  };
  const std::vector<Row> rows = {
      {"nothing", [](const std::string &) {}, {"readme.txt"}},
      {"the name spelled exactly appears",
       [](const std::string &folder) { writeFile(folder + "/README.TXT", ""); },
       {"README.TXT", "readme.txt"}},
      {"a name first in byte order appears",
       [](const std::string &folder) { writeFile(folder + "/Readme.txt", ""); },
       {"Readme.txt", "readme.txt"}},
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
       {"README.TXT", "readme.txt"}},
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
      const unsigned long readings = platform::posix::listingsRead();
      EXPECT_EQ(findAll(folders[i] + "/OTHER.TXT"), Names{"other.txt"});
      // A settled folder's listing answers the second search. (One just made is read again
      // only for a few milliseconds on a local file system, too short for a test to rely on.)
      if (quiet) {
        EXPECT_EQ(platform::posix::listingsRead() - readings, 0UL);
      }
      rows[i].apply(folders[i]);
      EXPECT_EQ(findAll(folders[i] + "/README.TXT"), rows[i].found);
    }
  }
}

// On a local file system that keeps fractions of a second, a folder left alone for a moment is
// read once for many searches, through the current folder as through a path: a run right after
// a build must not read a large folder again and again.
TEST(ResolveCacheTest, AFolderLeftAloneForAMomentIsReadOnce) {
  WorkingFolder working;
  struct statfs fileSystem {};
  ASSERT_EQ(statfs(".", &fileSystem), 0);
  if (!platform::posix::isLocalFileSystem(fileSystem))
    GTEST_SKIP() << "not ext4, tmpfs, xfs, btrfs or f2fs: listings settle after two seconds there";
  makeFolder("sub");
  writeFile("a.txt", "");
  writeFile("sub/b.txt", "");
  if (timesOf(".").modifiedNanoseconds == 0 && timesOf("sub").modifiedNanoseconds == 0)
    GTEST_SKIP() << "the file system keeps whole seconds here";
  platform::pauseMilliseconds(200);
  for (const std::string &specification :
       {std::string("A.TXT"), working.folder.path + "/SUB/B.TXT"}) {
    SCOPED_TRACE(specification);
    ASSERT_EQ(findAll(specification).size(), 1u);
    const unsigned long readings = platform::posix::listingsRead();
    for (int i = 0; i < 5; ++i)
      ASSERT_EQ(findAll(specification).size(), 1u);
    EXPECT_EQ(platform::posix::listingsRead() - readings, 0UL);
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

// Whatever took a match's place after its search is what the services see: its examination and
// its open tell the file system as it is then.
TEST(ResolveCacheTest, AMatchReplacedAfterItsSearchIsSeenAsItIsNow) {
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

} // namespace
