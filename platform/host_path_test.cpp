#include "platform/host_path.h"

#include <gtest/gtest.h>

namespace {

// Columns: DOS-style path, absolute, ends in a separator, components joined by "|".
struct SplitCase {
  const char *path;
  bool absolute;
  bool endsInSeparator;
  const char *components;
};

const SplitCase splitCases[] = {
    {"C:\\A\\B", true, false, "A|B"},
    {"c:/a/b", true, false, "a|b"},
    {"C:A", false, false, "A"},
    {"\\HOME\\X.TXT", true, false, "HOME|X.TXT"},
    {"SUB/A.TXT", false, false, "SUB|A.TXT"},
    {"SUB\\\\A.TXT", false, false, "SUB|A.TXT"},
    {"SUB/", false, true, "SUB"},
    {"A.TXT", false, false, "A.TXT"},
    {"", false, false, ""},
    {"C:", false, false, ""},
    {"1:A", false, false, "1:A"},
    {"\\", true, true, ""},
};

TEST(HostPath, SplitsDosPathsIntoHostComponents) {
  for (const SplitCase &row : splitCases) {
    SCOPED_TRACE(row.path);
    const platform::HostPath split = platform::splitHostPath(row.path);
    EXPECT_EQ(split.absolute, row.absolute);
    EXPECT_EQ(split.endsInSeparator, row.endsInSeparator);
    std::string joined;
    for (const std::string &component : split.components)
      joined += (joined.empty() ? "" : "|") + component;
    EXPECT_EQ(joined, row.components);
  }
}

TEST(HostPath, TrimsSpacesAroundASpecification) {
  EXPECT_EQ(platform::trimSpaces("  A.TXT  "), "A.TXT");
  EXPECT_EQ(platform::trimSpaces("A B.TXT "), "A B.TXT");
  EXPECT_EQ(platform::trimSpaces("   "), "");
}

} // namespace
