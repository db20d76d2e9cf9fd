// Get File Attributes on real files: existence, and the read-only attribute as "may not be
// written".
#include "platform/platform.h"
#include "tests/support/windows_files.h"

#include <gtest/gtest.h>

namespace {

using win32_testing::TempFolder;

// Checks platform::getFileAttributes against real files in a temporary folder. One test runs a
// table of names through it, comparing status and read-only flag; the other queries a single file
// before and after its attribute changes.
TEST(AttributesTest, ReportsExistenceAndTheReadOnlyAttribute) {
  const TempFolder folder;
  win32_testing::writeFile(folder.at("plain.txt"), "x");
  win32_testing::writeFile(folder.at("locked.txt"), "x");
  win32_testing::addAttributes(folder.at("locked.txt"), FILE_ATTRIBUTE_READONLY);
  win32_testing::writeFile(folder.at("hidden.txt"), "x");
  // Hidden and system files are here to show that neither attribute is mistaken for read-only.
  win32_testing::addAttributes(folder.at("hidden.txt"), FILE_ATTRIBUTE_HIDDEN);
  win32_testing::writeFile(folder.at("system.txt"), "x");
  win32_testing::addAttributes(folder.at("system.txt"), FILE_ATTRIBUTE_SYSTEM);
  // The bytes are UTF-8 for "été.txt", so the name has to survive conversion to UTF-16.
  win32_testing::writeFile(folder.at("\xC3\xA9t\xC3\xA9.txt"), "x");
  win32_testing::makeFolder(folder.at("sub"));
  // Columns: name, exists, read-only.
  const struct {
    const char *name;
    bool exists;
    bool readOnly;
  } cases[] = {
      {"plain.txt", true, false},  {"PLAIN.TXT", true, false},
      {"locked.txt", true, true},  {"hidden.txt", true, false},
      {"system.txt", true, false}, {"\xC3\xA9t\xC3\xA9.txt", true, false},
      {"sub", true, false},        {"missing.txt", false, false},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name);
    platform::FileAttributes attributes;
    // Starts from the opposite of the expected answer: for locked.txt it is false beforehand, so a
    // call that succeeds without setting the field fails the row.
    attributes.readOnly = !row.readOnly;
    const int status = platform::getFileAttributes(folder.at(row.name).c_str(), attributes);
    EXPECT_EQ(status, row.exists ? 0 : 1);
    if (row.exists) {
      EXPECT_EQ(attributes.readOnly, row.readOnly);
    } else {
      EXPECT_STRNE(platform::lastErrorText(), "");
    }
  }
}

// The same result object serves all three queries, so the flag must be cleared as well as set.
TEST(AttributesTest, FollowsTheAttributeWhenItChanges) {
  const TempFolder folder;
  const std::string path = folder.at("file.txt");
  win32_testing::writeFile(path, "x");
  platform::FileAttributes attributes;
  ASSERT_EQ(platform::getFileAttributes(path.c_str(), attributes), 0);
  EXPECT_FALSE(attributes.readOnly);
  win32_testing::addAttributes(path, FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(platform::getFileAttributes(path.c_str(), attributes), 0);
  EXPECT_TRUE(attributes.readOnly);
  // FILE_ATTRIBUTE_NORMAL stands for no other attributes, so setting it drops read-only.
  ASSERT_TRUE(SetFileAttributesW(win32_testing::wide(path).c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(platform::getFileAttributes(path.c_str(), attributes), 0);
  EXPECT_FALSE(attributes.readOnly);
}

} // namespace
