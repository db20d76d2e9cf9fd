#include "platform/host_path.h"

#include <gtest/gtest.h>

namespace {

/// The components joined by "|".
std::string joined(const platform::HostPath &split) {
  std::string text;
  for (const std::string &component : split.components)
    text += (text.empty() ? "" : "|") + component;
  return text;
}

// Columns: DOS-style path, absolute, ends in a separator, components joined by "|", where the
// last component begins (the length when there is none).
struct SplitCase {
  const char *path;
  bool absolute;
  bool endsInSeparator;
  const char *components;
  std::size_t lastStart;
};

const SplitCase splitCases[] = {
    {"C:\\A\\B", true, false, "A|B", 5},
    {"c:/a/b", true, false, "a|b", 5},
    {"C:A", false, false, "A", 2},
    {"\\HOME\\X.TXT", true, false, "HOME|X.TXT", 6},
    {"SUB/A.TXT", false, false, "SUB|A.TXT", 4},
    {"SUB\\\\A.TXT", false, false, "SUB|A.TXT", 5},
    {"SUB/", false, true, "SUB", 0},
    {"A.TXT", false, false, "A.TXT", 0},
    {"", false, false, "", 0},
    {"C:", false, false, "", 2},
    {"1:A", false, false, "1:A", 0},
    {"\\", true, true, "", 1},
};

TEST(HostPath, SplitsDosPathsIntoHostComponents) {
  for (const SplitCase &row : splitCases) {
    SCOPED_TRACE(row.path);
    const platform::HostPath split = platform::splitHostPath(row.path);
    EXPECT_EQ(split.absolute, row.absolute);
    EXPECT_EQ(split.endsInSeparator, row.endsInSeparator);
    EXPECT_EQ(joined(split), row.components);
    EXPECT_EQ(split.lastStart, row.lastStart);
  }
}

TEST(HostPath, AHostTextHasNoDriveToTakeOff) {
  // Columns: a path whose drive is already off, absolute, components joined by "|".
  const struct {
    const char *path;
    bool absolute;
    const char *components;
  } cases[] = {
      {"C:D/F", false, "C:D|F"}, // a folder named "C:D", not the drive C: again
      {"c:/f", false, "c:|f"},   // a folder named "c:", not the root
      {"c:", false, "c:"},       {"/c:/f", true, "c:|f"}, {"D/F", false, "D|F"}, {"", false, ""},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.path);
    const platform::HostPath split = platform::splitHostText(row.path);
    EXPECT_EQ(split.absolute, row.absolute);
    EXPECT_EQ(joined(split), row.components);
  }
  // The same text through splitHostPath loses its first two characters as a drive.
  EXPECT_EQ(platform::splitHostPath("c:/f").components, std::vector<std::string>{"f"});
}

TEST(HostPath, ASplitIntoReusedStorageLeavesNothingOfTheLastOne) {
  platform::HostPath split;
  platform::splitHostPath("C:\\LONG\\DEEP\\PATH.TXT", split);
  platform::splitHostPath("A.TXT", split);
  EXPECT_FALSE(split.absolute);
  EXPECT_EQ(split.components, std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(split.lastStart, 0u);
  platform::splitHostPath("", split);
  EXPECT_TRUE(split.components.empty());
}

TEST(HostPath, TrimsSpacesAroundASpecification) {
  EXPECT_EQ(platform::trimSpaces("  A.TXT  "), "A.TXT");
  EXPECT_EQ(platform::trimSpaces("A B.TXT "), "A B.TXT");
  EXPECT_EQ(platform::trimSpaces("   "), "");
}

} // namespace
