/*
 * Checks the wildcard matcher against a table of pattern and name pairs, then its cost on a long
 * run of stars, and last the scan that tells whether a text holds a wildcard at all.
 */
#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace {

// Columns: pattern, name, whether the name is selected.
struct WildcardCase {
  const char *pattern;
  const char *name;
  bool selected;
};

const WildcardCase wildcardCases[] = {
    {"A.TXT", "a.txt", true},
    {"A.TXT", "A.TXT", true},
    {"A.TXT", "a.txt2", false},
    {"*", "README", true},
    {"*", "a.b.c", true},
    {"*.TXT", "notes.txt", true},
    {"*.TXT", "notes.txt.bak", false},
    {"*.TXT", "a.b.txt", true},
    {"*.*", "README", true},
    {"*.*", "a.txt", true},
    {"A*.*", "ABC", true},
    {"A*.*", "BC", false},
    {"*.", "README", true},
    {"*.", "a.txt", false},
    {"A.", "a", true},
    {"A?.TXT", "A.TXT", true},
    {"A?.TXT", "AB.TXT", true},
    {"A?.TXT", "ABC.TXT", false},
    {"A??", "A", true},
    {"A??", "ABC", true},
    {"A??", "ABCD", false},
    {"A??.TXT", "A.TXT", true},
    {"A??.TXT", "AB.TXT", true},
    {"A??.TXT", "ABCD.TXT", false},
    {"?B", "B", false},
    {"??B", "AB", false},
    {"?B", "AB", true},
    {"PROJ*.CPP", "proj1.cpp", true},
    {"PROJ*.CPP", "proj.cpp", true},
    {"PROJ*.CPP", "proj1.h", false},
    {"*A*B*C*", "xxaxxbxxcxx", true},
    {"*A*B*C*", "xxaxxcxxbxx", false},
    {"", "a", false},
    {"", "", true},
};

TEST(Wildcard, SelectsNamesByTheDosRules) {
  for (const WildcardCase &row : wildcardCases) {
    // A failed expectation does not end the loop, so the trace tells which row it came from.
    SCOPED_TRACE(std::string(row.pattern) + " vs " + row.name);
    EXPECT_EQ(platform::matchesWildcard(row.pattern, row.name), row.selected);
  }
}

TEST(Wildcard, ManyStarsStayCheap) {
  const std::string pattern(4000, '*');
  const std::string name(4000, 'a');
  EXPECT_TRUE(platform::matchesWildcard((pattern + "B").c_str(), (name + "b").c_str()));
  // The costly case: with no "b" to find, a backtracking matcher would try every way to share 4000
  // letters among 4000 stars before answering false, while the two rows take about 16 million
  // steps.
  EXPECT_FALSE(platform::matchesWildcard((pattern + "B").c_str(), name.c_str()));
}

TEST(Wildcard, HasWildcard) {
  EXPECT_TRUE(platform::hasWildcard("A*"));
  EXPECT_TRUE(platform::hasWildcard("?"));
  EXPECT_FALSE(platform::hasWildcard("C:\\A\\B.TXT"));
}

} // namespace
