// Find First and Find Next on a real file system: which entries count as ordinary files, the
// wildcard rules, the order of matches and the spelling of the names returned.
#include "platform/platform.h"
#include "platform/posix/find.h"
#include "platform/posix/resolve.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace posix_testing;
using testing_support::makeFolder;
using testing_support::writeFile;
using Names = std::vector<std::string>;

namespace {

/// A folder holding one entry of every kind a POSIX file system has.
void makeEveryKind() {
  writeFile("plain", "plain file");
  makeFolder("folder");
  makeFifo("fifo");
  makeSocket("socket");
  makeLink("missing-target", "dangling");
  makeLink("plain", "to-plain");
  makeLink("folder", "to-folder");
  makeLink("/dev/null", "to-device");
  writeFile(".hidden", "dot file");
  makeLink("plain", ".hidden-link");
}

TEST(FindTest, OnlyRegularFilesAndLinksToThemMatch) {
  WorkingFolder working;
  makeEveryKind();
  EXPECT_EQ(findAll("*"), (Names{"plain", "to-plain"}));
  EXPECT_EQ(findAll("*.*"), (Names{"plain", "to-plain"}));
}

TEST(FindTest, EveryKindNamedExactly) {
  WorkingFolder working;
  makeEveryKind();
  // Columns: name as typed, whether it is found.
  const struct {
    const char *name;
    bool found;
  } cases[] = {
      {"PLAIN", true},    {"TO-PLAIN", true},  {"FOLDER", false},       {"FIFO", false},
      {"SOCKET", false},  {"DANGLING", false}, {"TO-FOLDER", false},    {"TO-DEVICE", false},
      {".HIDDEN", false}, {".hidden", false},  {".HIDDEN-LINK", false}, {"MISSING", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    platform::FindRecord record;
    EXPECT_EQ(platform::findFirst(c.name, record), c.found ? 0 : 1);
    if (c.found) {
      EXPECT_EQ(findAll(c.name).size(), 1u);
    }
  }
}

TEST(FindTest, LinksThatLeadNowhereNeverMatch) {
  WorkingFolder working;
  writeFile("file", "f");
  makeLink("missing", "dangling");
  makeLink("file/inside", "through-a-file");
  makeLink("loop", "loop");
  makeLink("file", "good");
  EXPECT_EQ(findAll("*"), (Names{"file", "good"}));
}

// A link whose target the user may not examine is kept, so that opening it reports the failure
// rather than the file going unseen.
TEST(FindTest, ALinkWhoseTargetCannotBeExaminedStillMatches) {
  WorkingFolder working;
  setMode(working.folder.path, 0755);
  makeFolder("closed");
  writeFile("closed/target", "t");
  setMode("closed", 0000); // not even its owner may look inside
  makeLink("closed/target", "link");
  writeFile("plain", "p");
  const passwd *nobody = getpwnam("nobody");
  if (geteuid() == 0 && nobody == nullptr)
    GTEST_SKIP() << "no user to act as";
  const uid_t user = nobody != nullptr ? nobody->pw_uid : 0;
  const gid_t group = nobody != nullptr ? nobody->pw_gid : 0;
  // Exit status: 0 when the checks held, else the number of the first that failed.
  const int status = runInChild([user, group] {
    if (geteuid() == 0 && (setgid(group) != 0 || setuid(user) != 0))
      return 10;
    if (findAll("*") != Names{"link", "plain"})
      return 1;
    platform::FileHandle handle;
    if (platform::openDenyAll("LINK", platform::AccessMode::Read, handle) != 1)
      return 2;
    return lastError() == std::strerror(EACCES) ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}

TEST(FindTest, DevicesNeverMatch) {
  EXPECT_EQ(findAll("/dev/null"), Names{});
  EXPECT_EQ(findAll("C:\\DEV\\NULL"), Names{});
  EXPECT_EQ(findAll("\\dev\\zero"), Names{});
}

TEST(FindTest, WildcardsFollowTheDosRules) {
  WorkingFolder working;
  for (const char *name : {"A.TXT", "AB.TXT", "abc.txt", "README", "b.doc", "archive.tar.gz", "x",
                           "xy.", "Makefile.am"})
    writeFile(name, name);
  // Columns: pattern, names found in byte order.
  const struct {
    const char *pattern;
    Names names;
  } cases[] = {
      {"*",
       {"A.TXT", "AB.TXT", "Makefile.am", "README", "abc.txt", "archive.tar.gz", "b.doc", "x",
        "xy."}},
      {"*.*",
       {"A.TXT", "AB.TXT", "Makefile.am", "README", "abc.txt", "archive.tar.gz", "b.doc", "x",
        "xy."}},
      {"*.", {"README", "x"}},
      {"*.TXT", {"A.TXT", "AB.TXT", "abc.txt"}},
      {"A?.TXT", {"A.TXT", "AB.TXT"}},
      {"A??.TXT", {"A.TXT", "AB.TXT", "abc.txt"}},
      {"?", {"x"}},
      {"??", {"x"}},
      {"?.*", {"A.TXT", "b.doc", "x"}},
      {"A*", {"A.TXT", "AB.TXT", "abc.txt", "archive.tar.gz"}},
      {"*.GZ", {"archive.tar.gz"}},
      {"*.TAR", {}},
      {"*TAR*", {"archive.tar.gz"}},
      {"READ?E", {"README"}},
      {"READ?", {}},
      {"MAKEFILE.*", {"Makefile.am"}},
      {"*.Q*", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(findAll(c.pattern), c.names);
  }
}

// A name without wildcards is a search like a pattern's: every ordinary file whose name equals
// it ignoring case, in byte order, as what "NOTES.TX?" finds, less the wildcard.
TEST(FindTest, ANameWithoutWildcardsFindsEveryNameEqualToItIgnoringCase) {
  WorkingFolder working;
  writeFile("README", "no dot");
  writeFile("Notes.txt", "mixed case");
  writeFile("notes.TXT", "other case");
  writeFile("file.", "stored with a final dot");
  makeFolder("NOTES.TXT.D");
  makeFolder("notes");
  writeFile(".notes.txt", "hidden");
  // Columns: name as typed, the names found.
  const struct {
    const char *typed;
    Names names;
  } cases[] = {
      {"README", {"README"}},
      {"readme", {"README"}},
      {"README.", {"README"}}, // a trailing dot names the empty extension
      {"NOTES.TXT", {"Notes.txt", "notes.TXT"}},
      {"notes.TXT", {"Notes.txt", "notes.TXT"}},
      {"NOTES", {}},       // a folder is no file
      {"NOTES.TXT.D", {}}, // nor is one spelled exactly
      {"FILE.", {}},       // a final dot is "no extension", never the stored dot
      {".NOTES.TXT", {}},  // hidden
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(findAll(c.typed), c.names);
  }
}

TEST(FindTest, MatchesComeInByteOrderOfTheStoredNames) {
  WorkingFolder working;
  // Created out of order; "\xc3\xa9" (an e with an accent in UTF-8) sorts after every ASCII byte.
  for (const char *name : {"b", "\xc3\xa9t\xc3\xa9", "B", "_", "a", "Z", "10", "9", "A"})
    writeFile(name, name);
  EXPECT_EQ(findAll("*"), (Names{"10", "9", "A", "B", "Z", "_", "a", "b", "\xc3\xa9t\xc3\xa9"}));
}

TEST(FindTest, SpacesAroundTheSpecificationAreIgnored) {
  WorkingFolder working;
  makeFolder("sub");
  writeFile("sub/a.txt", "a");
  writeFile("b.txt", "b");
  // Columns: specification, names found.
  const struct {
    const char *specification;
    Names names;
  } cases[] = {
      {"  B.TXT", {"b.txt"}},
      {"B.TXT   ", {"b.txt"}},
      {"  *.TXT  ", {"b.txt"}},
      {" SUB\\A.TXT ", {"a.txt"}},
      {"   ", {}},
      {"", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.specification + "\"");
    EXPECT_EQ(findAll(c.specification), c.names);
  }
}

TEST(FindTest, SpecificationsNamingNoFile) {
  WorkingFolder working;
  makeFolder("Sub");
  writeFile("Sub/a.txt", "a");
  writeFile("file", "f");
  // Columns: specification that matches nothing.
  const char *cases[] = {
      "SUB\\",     "SUB/",       "C:SUB\\",    "SUB\\A.TXT\\", // a separator at the end
      "S*\\A.TXT", "S?B\\A.TXT", "*\\A.TXT",                   // wildcards before the last one
      "NONE\\*",   "FILE\\*",    "SUB\\B.TXT", "C:",
  };
  for (const char *specification : cases) {
    SCOPED_TRACE(specification);
    platform::FindRecord record;
    EXPECT_EQ(platform::findFirst(specification, record), 1);
    EXPECT_NE(lastError(), "");
  }
  EXPECT_EQ(findAll("SUB\\*"), Names{"a.txt"});
}

TEST(FindTest, FindNextFailsOnceTheMatchesAreExhausted) {
  WorkingFolder working;
  writeFile("one", "1");
  writeFile("two", "2");
  platform::FindRecord record;
  ASSERT_EQ(platform::findFirst("*", record), 0);
  EXPECT_EQ(record.name, "one");
  ASSERT_EQ(platform::findNext(record), 0);
  EXPECT_EQ(record.name, "two");
  EXPECT_EQ(platform::findNext(record), 1);
  EXPECT_EQ(platform::findNext(record), 1);
}

TEST(FindTest, TwoSearchesNeverDisturbEachOther) {
  WorkingFolder working;
  makeFolder("list");
  writeFile("a1", "");
  writeFile("a2", "");
  writeFile("list/b1", "");
  writeFile("list/b2", "");
  platform::FindRecord outer;
  platform::FindRecord inner;
  ASSERT_EQ(platform::findFirst("A*", outer), 0);
  ASSERT_EQ(platform::findFirst("LIST\\B*", inner), 0);
  EXPECT_EQ(inner.name, "b1");
  ASSERT_EQ(platform::findNext(outer), 0);
  EXPECT_EQ(outer.name, "a2");
  ASSERT_EQ(platform::findNext(inner), 0);
  EXPECT_EQ(inner.name, "b2");
  EXPECT_EQ(platform::findNext(outer), 1);
}

TEST(FindTest, AStartedSearchIsNotChangedByLaterEntries) {
  WorkingFolder working;
  writeFile("a", "");
  writeFile("c", "");
  platform::FindRecord record;
  ASSERT_EQ(platform::findFirst("*", record), 0);
  writeFile("b", "");
  Names rest;
  while (platform::findNext(record) == 0)
    rest.push_back(record.name);
  EXPECT_EQ(rest, Names{"c"});
}

/// The matches the search selects from the current folder's listing as a file server gives it,
/// with every entry's type unknown: each name with "?" when its kind was left to the stamping
/// job, and whether the search handed out the first match with its kind known.
struct UntypedSearch {
  std::vector<std::string> handedOut;
  bool firstKnown = false;
};

UntypedSearch searchWithoutTypes(const std::string &pattern) {
  std::shared_ptr<const platform::posix::DirectoryListing> listing;
  UntypedSearch search;
  if (platform::posix::listDirectory(AT_FDCWD, listing) != 0)
    return search;
  platform::posix::DirectoryListing untyped;
  untyped.names = listing->names;
  untyped.entries = listing->entries;
  for (platform::posix::ListedEntry &entry : untyped.entries)
    entry.type = DT_UNKNOWN;
  platform::FindRecord record;
  platform::posix::collectListedMatches(AT_FDCWD, untyped, pattern, record);
  for (bool first = true; platform::findNext(record) == 0; first = false) {
    if (first)
      search.firstKnown = record.kindKnown;
    search.handedOut.push_back(record.kindKnown ? record.name : record.name + "?");
  }
  return search;
}

/// What the stamping job keeps of the matches handed out: those of unknown kind that
/// getFileAttributes finds to be ordinary files, and all the others.
Names keptByTheJob(const std::vector<std::string> &handedOut) {
  Names kept;
  for (const std::string &match : handedOut) {
    if (match.back() != '?') {
      kept.push_back(match);
      continue;
    }
    const std::string name = match.substr(0, match.size() - 1);
    platform::FileAttributes attributes;
    const int status = platform::getFileAttributes(name.c_str(), attributes);
    if (attributes.ordinaryFile) {
      EXPECT_EQ(status, 0) << name;
      kept.push_back(name);
    }
  }
  return kept;
}

// A file server's listing tells no entry's type. The search then examines entries only until
// one ordinary file is among the matches, so that "nothing matches" is still its to tell, and
// hands the rest out with their kind not known; the job's look at each file then keeps exactly
// what a listing with types selects.
TEST(FindTest, EntriesListedWithoutATypeAreLeftToTheJobOnceAFileMatched) {
  WorkingFolder working;
  makeEveryKind();
  makeLink("nowhere", "zz-dangling");
  makeLink("zz-loop", "zz-loop");
  makeFolder("zz-folder");
  writeFile("zz-plain", "z");
  // Columns: pattern, matches handed out in order ("?": kind left to the job).
  const struct {
    const char *pattern;
    Names handedOut;
  } cases[] = {
      {"*",
       {"plain", "socket?", "to-device?", "to-folder?", "to-plain?", "zz-dangling?", "zz-folder?",
        "zz-loop?", "zz-plain?"}},
      {"*.*",
       {"plain", "socket?", "to-device?", "to-folder?", "to-plain?", "zz-dangling?", "zz-folder?",
        "zz-loop?", "zz-plain?"}},
      {"TO-*", {"to-plain"}},
      {"ZZ-*", {"zz-plain"}},
      {"F*", {}},
      {"*D*", {}},
      {"PLAIN", {"plain"}},
      {"FOLDER", {}},
      {"DANGLING", {}},
      {".HIDDEN", {}},
      {"?????", {"plain"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pattern);
    const UntypedSearch search = searchWithoutTypes(c.pattern);
    EXPECT_EQ(search.handedOut, c.handedOut);
    if (!search.handedOut.empty()) {
      EXPECT_TRUE(search.firstKnown) << "the first match must be known to be a file";
    }
    EXPECT_EQ(keptByTheJob(search.handedOut), findAll(c.pattern));
  }
}

// With the types given, as every local file system gives them, no match is left undecided.
TEST(FindTest, ALocalListingLeavesNoKindUndecided) {
  WorkingFolder working;
  makeEveryKind();
  platform::FindRecord record;
  ASSERT_EQ(platform::findFirst("*", record), 0);
  do
    EXPECT_TRUE(record.kindKnown) << record.name;
  while (platform::findNext(record) == 0);
  EXPECT_FALSE(record.onSharedFileSystem);
}

} // namespace
