// How every path handed to the platform reaches a host entry: both separators, drive prefixes,
// and components found ignoring letter case, the exact spelling first.
#include "platform/platform.h"
#include "platform/posix/resolve.h"
#include "tests/support/posix_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace posix_testing;
using testing_support::makeFolder;
using testing_support::writeFile;
using Names = std::vector<std::string>;

namespace {

/// The path with every "/" written as "\".
std::string backslashed(std::string path) {
  for (char &c : path)
    if (c == '/')
      c = '\\';
  return path;
}

TEST(ResolveTest, SeparatorsAndDrivePrefixes) {
  WorkingFolder working;
  makeFolder("dir");
  makeFolder("dir/deeper");
  writeFile("dir/deeper/file.txt", "deep");
  writeFile("top.txt", "top");
  const std::string absolute = working.folder.path + "/dir/deeper/file.txt";
  // Columns: path as handed to the platform, the content reached ("(no open)" when none).
  const struct {
    std::string path;
    const char *content;
  } cases[] = {
      {"dir/deeper/file.txt", "deep"},
      {"DIR\\DEEPER\\FILE.TXT", "deep"},
      {"dir\\deeper/file.txt", "deep"},
      {"dir//deeper\\\\file.txt", "deep"},
      {"C:TOP.TXT", "top"},
      {"c:dir\\deeper\\file.txt", "deep"},
      {"Z:DIR/DEEPER/FILE.TXT", "deep"},
      {"DIR\\..\\TOP.TXT", "top"},
      {".\\DIR\\.\\DEEPER\\FILE.TXT", "deep"},
      {absolute, "deep"},
      {"C:" + backslashed(absolute), "deep"},
      {"x:" + absolute, "deep"},
      {backslashed(absolute), "deep"},
      {"C:\\TOP.TXT", "(no open)"}, // the root of the file system, not the current folder
      {"1:TOP.TXT", "(no open)"},   // only a letter names a drive
      {"DIR\\DEEPER", "(no open)"},
      {"DIR\\DEEPER\\FILE.TXT\\", "(no open)"},
      {"TOP.TXT\\FILE.TXT", "(no open)"},
      {"", "(no open)"},
      {"C:", "(no open)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(contentThrough(c.path), c.content);
  }
}

TEST(ResolveTest, DrivePrefixesReachTheSameFileForEveryService) {
  WorkingFolder working;
  writeFile("note.txt", "n");
  const std::string path = "C:" + backslashed(working.folder.path) + "\\NOTE.TXT";
  platform::FileAttributes attributes;
  EXPECT_EQ(platform::getFileAttributes(path.c_str(), attributes), 0);
  EXPECT_EQ(findAll(path), Names{"note.txt"});
  EXPECT_EQ(findAll("C:" + backslashed(working.folder.path) + "\\*.TXT"), Names{"note.txt"});
  EXPECT_EQ(findAll("C:NOTE.TXT"), Names{"note.txt"});
}

/// True when the descriptor and the path name the same directory.
bool isSameDirectory(int descriptor, const std::string &path) {
  struct stat opened {};
  struct stat named {};
  return fstat(descriptor, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

TEST(ResolveTest, TheDriveComesOffOnceSoAFolderNamedLikeADriveIsReached) {
  WorkingFolder working;
  for (const char *folder : {"c:", "c:d", "d"}) {
    makeFolder(folder);
    writeFile(std::string(folder) + "/f", folder);
  }
  // Columns: path handed to the platform, the folder holding the entry that the lookup ignoring
  // case reaches. Each path is looked up ignoring case even where it is spelled as stored, as a
  // path whose first try failed would be.
  const struct {
    const char *path;
    const char *folder;
  } cases[] = {
      {"X:C:/F", "c:"},   {"x:c:/f", "c:"},    // never the root
      {"X:C:D/F", "c:d"}, {"x:c:d\\f", "c:d"}, // never d
      {"C:D/F", "d"},     {"c:d/f", "d"},      // the first "c:" is the drive
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    platform::posix::ResolvedPath resolved;
    ASSERT_EQ(platform::posix::preparePath(c.path, platform::PathWords::Typed, resolved), 0);
    const bool found = platform::posix::lookUpIgnoringCase(resolved) == 0;
    EXPECT_TRUE(found) << lastError();
    const bool reached = found && isSameDirectory(resolved.directory.descriptor, c.folder);
    EXPECT_TRUE(reached);
    EXPECT_EQ(resolved.name, "f");
    // Opened only once the lookup is known to stay in the working folder.
    if (reached) {
      EXPECT_EQ(contentThrough(c.path), c.folder);
    }
  }
}

/// What a path a search found reaches, read through the platform as found.
std::string contentOfFound(const std::string &path) {
  platform::FileAttributes attributes;
  if (platform::getFileAttributes(path.c_str(), attributes, platform::PathWords::Found) != 0)
    return "(none)";
  platform::FileHandle handle;
  if (platform::openDenyAll(path.c_str(), platform::AccessMode::Read, handle,
                            platform::PathWords::Found) != 0)
    return "(no open)";
  char buffer[64];
  std::size_t count = 0;
  platform::readFile(handle, buffer, sizeof buffer, count);
  platform::closeFile(handle);
  return std::string(buffer, count);
}

// A found path is the host's own words: a "\\" or a leading "x:" in a stored name is part of the
// name, each component is the one stored so (never one alike), and a path too long for one call
// is walked the same way.
TEST(ResolveTest, AFoundPathReachesTheEntriesItNamesByteForByte) {
  WorkingFolder working;
  std::string deep;
  int inner = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < 24 && inner >= 0; ++level) {
    const std::string name = (level % 2 == 0 ? "c:" : "d\\") + std::string(200, 'k');
    deep += name + "/";
    const int next = mkdirat(inner, name.c_str(), 0755) == 0
                         ? openat(inner, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
    close(inner);
    inner = next;
  }
  ASSERT_GE(inner, 0);
  ASSERT_GT(deep.size(), 4096u);
  const int top = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const auto &place : {std::make_pair(std::string(), top), std::make_pair(deep, inner)}) {
    SCOPED_TRACE(place.first.size());
    mkdirat(place.second, "a", 0755);
    for (const char *name : {"a\\b.txt", "a/b.txt", "x:y.txt", "y.txt", "Y.TXT"}) {
      const int file = openat(place.second, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      EXPECT_EQ(write(file, name, std::strlen(name)), static_cast<ssize_t>(std::strlen(name)));
      close(file);
    }
    const struct {
      const char *name;
      const char *reached;
    } cases[] = {
        {"a\\b.txt", "a\\b.txt"}, {"x:y.txt", "x:y.txt"}, {"y.txt", "y.txt"},
        {"Y.TXT", "Y.TXT"},       {"y.TXT", "(none)"},    {"A\\B.TXT", "(none)"},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(contentOfFound(place.first + c.name), c.reached);
    }
  }
  close(top);
  close(inner);
}

TEST(ResolveTest, CaseIsIgnoredAndTheExactSpellingWins) {
  WorkingFolder working;
  // "Sub" < "sUB" < "sub" in byte order; each folder's file says which folder it is in.
  for (const char *folder : {"sUB", "Sub", "sub"}) {
    makeFolder(folder);
    writeFile(std::string(folder) + "/Name.txt", std::string(folder) + "/Name.txt");
    writeFile(std::string(folder) + "/name.TXT", std::string(folder) + "/name.TXT");
  }
  makeFolder("Other");
  writeFile("Other/a", "Other/a");
  // Columns: path as typed, the file it reaches.
  const struct {
    const char *path;
    const char *reached;
  } cases[] = {
      {"SUB\\NAME.TXT", "Sub/Name.txt"}, // neither spelled so: the first in byte order, each time
      {"sub\\name.txt", "sub/Name.txt"}, // the folder spelled exactly, the file first in order
      {"sUB\\name.TXT", "sUB/name.TXT"}, {"Sub\\NAME.txt", "Sub/Name.txt"},
      {"sub\\Name.txt", "sub/Name.txt"}, {"OTHER\\A", "Other/a"},
      {"other\\A", "Other/a"},           {"OTHER\\B", "(no open)"},
      {"SU\\NAME.TXT", "(no open)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(contentThrough(c.path), c.reached);
  }
}

TEST(ResolveTest, FindUsesTheSameFolderAsOpening) {
  WorkingFolder working;
  for (const char *folder : {"sUB", "Sub"}) {
    makeFolder(folder);
    writeFile(std::string(folder) + "/" + folder + ".txt", "");
  }
  EXPECT_EQ(findAll("SUB\\*.TXT"), Names{"Sub.txt"});
  EXPECT_EQ(findAll("sUB\\*.TXT"), Names{"sUB.txt"});
  makeFolder("SUB");
  writeFile("SUB/exact.txt", "");
  // A listing just confirmed answers the names it holds for a few milliseconds more.
  platform::pauseMilliseconds(20);
  EXPECT_EQ(findAll("SUB\\*.TXT"), Names{"exact.txt"});
}

TEST(ResolveTest, TheExactEntryWinsEvenWhenItIsNoFolder) {
  WorkingFolder working;
  writeFile("DATA", "a file spelled exactly as typed");
  makeFolder("data");
  writeFile("data/inner.txt", "inner");
  EXPECT_EQ(contentThrough("DATA\\INNER.TXT"), "(no open)");
  EXPECT_EQ(contentThrough("data\\INNER.TXT"), "inner");
  EXPECT_EQ(findAll("DATA\\*"), Names{});
}

TEST(ResolveTest, ADanglingLinkSpelledExactlyStillWins) {
  WorkingFolder working;
  makeLink("nowhere", "NOTE.TXT");
  writeFile("note.txt", "reachable only by its own spelling");
  platform::FileAttributes attributes;
  EXPECT_EQ(platform::getFileAttributes("NOTE.TXT", attributes), 1);
  EXPECT_EQ(platform::getFileAttributes("note.txt", attributes), 0);
  // A search looks at every name alike, as a pattern does, and the link leads to no file.
  EXPECT_EQ(findAll("NOTE.TXT"), Names{"note.txt"});
  EXPECT_EQ(findAll("*.TXT"), Names{"note.txt"});
}

TEST(ResolveTest, LinkedFoldersAreFollowed) {
  WorkingFolder working;
  makeFolder("real");
  writeFile("real/file", "through the link");
  makeLink("real", "Linked");
  EXPECT_EQ(contentThrough("LINKED\\FILE"), "through the link");
  EXPECT_EQ(findAll("LINKED\\*"), Names{"file"});
}

} // namespace
