// Find First and Find Next on real folders: which entries search attribute 0 finds, and the
// byte order of the names, whatever order the file system keeps them in.
#include "platform/platform.h"
#include "tests/support/platform_calls.h"
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::findAll;
using win32_testing::TempFolder;

// A folder with ordinary files in several cases and scripts, a read-only one (still found), a
// hidden one, a system one, a subfolder and a name that differs from its 8.3 alias.
struct FindFolder {
  TempFolder folder;
  FindFolder() {
    for (const char *name : {"b.txt", "a.txt", "Z.TXT", "ab.txt", "\xC3\xA9t\xC3\xA9.txt", "readme",
                             "locked.txt", "page.html", "xy.dat", "xay.dat"})
      win32_testing::writeFile(folder.at(name), "content");
    win32_testing::addAttributes(folder.at("locked.txt"), FILE_ATTRIBUTE_READONLY);
    win32_testing::writeFile(folder.at("hidden.txt"), "hidden");
    win32_testing::addAttributes(folder.at("hidden.txt"), FILE_ATTRIBUTE_HIDDEN);
    win32_testing::writeFile(folder.at("system.txt"), "system");
    win32_testing::addAttributes(folder.at("system.txt"), FILE_ATTRIBUTE_SYSTEM);
    win32_testing::makeFolder(folder.at("sub.txt"));
    win32_testing::writeFile(folder.at("sub.txt\\inner.txt"), "inner");
  }
};

TEST(FindTest, FindsOrdinaryFilesInByteOrderOfTheirNames) {
  const FindFolder fixture;
  // Columns: last component of the specification, names found in order.
  const struct {
    const char *pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.*",
       {"Z.TXT", "a.txt", "ab.txt", "b.txt", "locked.txt", "page.html", "readme", "xay.dat",
        "xy.dat", "\xC3\xA9t\xC3\xA9.txt"}},
      {"*",
       {"Z.TXT", "a.txt", "ab.txt", "b.txt", "locked.txt", "page.html", "readme", "xay.dat",
        "xy.dat", "\xC3\xA9t\xC3\xA9.txt"}},
      {"*.TXT", {"Z.TXT", "a.txt", "ab.txt", "b.txt", "locked.txt", "\xC3\xA9t\xC3\xA9.txt"}},
      {"A?.TXT", {"a.txt", "ab.txt"}},
      {"?.TXT", {"Z.TXT", "a.txt", "b.txt"}},
      {"*.", {"readme"}},
      {"*.HTM", {}}, // page.html's short name PAGE~1.HTM must not make it match
      {"README", {"readme"}},
      {"B.TXT", {"b.txt"}},           // a plain name: the system's own case rule
      {"LOCKED.TXT", {"locked.txt"}}, // read-only files are ordinary files
      {"HIDDEN.TXT", {}},
      {"SYSTEM.TXT", {}},
      {"H*.TXT", {}},
      {"SUB.TXT", {}}, // a folder
      {"SUB*", {}},
      {".", {}},
      {"..", {}},
      {"X*Y.DAT", {"xay.dat", "xy.dat"}},
      {"X<Y.DAT", {}}, // "<" is a wildcard of the system's search, not of the program
      {"X>Y.DAT", {}},
      {"MISSING.TXT", {}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(findAll(fixture.folder.at(row.pattern)), row.names);
  }
}

TEST(FindTest, TakesTheDirectoryWithEitherSeparatorAndSurroundingSpaces) {
  const FindFolder fixture;
  const std::string folder = fixture.folder.path;
  // Columns: specification, names found.
  const struct {
    std::string specification;
    std::vector<std::string> names;
  } cases[] = {
      {folder + "\\A?.TXT", {"a.txt", "ab.txt"}},
      {folder + "/A?.TXT", {"a.txt", "ab.txt"}},
      {"  " + folder + "\\B.TXT  ", {"b.txt"}},
      {folder + "\\SUB.TXT\\*.TXT", {"inner.txt"}},
      {folder + "\\", {}},
      {folder + "\\NOWHERE\\*.*", {}},
      {"", {}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.specification);
    EXPECT_EQ(findAll(row.specification), row.names);
  }
}

TEST(FindTest, FindsNamesOnAPathWithADriveLetterRelativeToItsCurrentFolder) {
  const FindFolder fixture;
  wchar_t saved[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(win32_testing::wide(fixture.folder.path).c_str()));
  const std::string drive = fixture.folder.path.substr(0, 2); // "C:"
  const std::vector<std::string> found = findAll(drive + "A?.TXT");
  const std::vector<std::string> plain = findAll("B.TXT");
  SetCurrentDirectoryW(saved);
  EXPECT_EQ(found, (std::vector<std::string>{"a.txt", "ab.txt"}));
  EXPECT_EQ(plain, std::vector<std::string>{"b.txt"});
}

TEST(FindTest, TwoSearchesDoNotDisturbEachOther) {
  const FindFolder fixture;
  platform::FindRecord outer;
  platform::FindRecord inner;
  ASSERT_EQ(platform::findFirst(fixture.folder.at("?.TXT").c_str(), outer), 0);
  EXPECT_EQ(outer.name, "Z.TXT");
  ASSERT_EQ(platform::findFirst(fixture.folder.at("*.HTML").c_str(), inner), 0);
  EXPECT_EQ(inner.name, "page.html");
  EXPECT_EQ(platform::findNext(inner), 1);
  ASSERT_EQ(platform::findNext(outer), 0);
  EXPECT_EQ(outer.name, "a.txt");
  ASSERT_EQ(platform::findNext(outer), 0);
  EXPECT_EQ(outer.name, "b.txt");
  EXPECT_EQ(platform::findNext(outer), 1);
  EXPECT_EQ(platform::findNext(outer), 1);
}

TEST(FindTest, ExplainsWhyNothingWasFound) {
  const FindFolder fixture;
  platform::FindRecord record;
  ASSERT_EQ(platform::findFirst(fixture.folder.at("NOWHERE\\*.*").c_str(), record), 1);
  EXPECT_STRNE(platform::lastErrorText(), "");
  EXPECT_NE(std::string(platform::lastErrorText()).back(), '\n');
  // Bytes that are not UTF-8 name no file.
  ASSERT_EQ(platform::findFirst(fixture.folder.at("\xE9T\xE9.TXT").c_str(), record), 1);
  EXPECT_STRNE(platform::lastErrorText(), "");
}

} // namespace
