// Wildcard matching by dynamic programming over pattern and name positions, so that patterns
// full of "*" cost pattern length times name length, never an exponential backtrack.
#include "platform/wildcard.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// The first `patternLength` characters of the pattern against the whole name, over two rows of
/// nameLength + 1 cells each.
bool matchesFrom(const char *pattern, std::size_t patternLength, const char *name,
                 std::size_t nameLength, char *reachable, char *following) {
  // reachable[j]: the pattern consumed so far matches the first j characters of the name.
  std::fill(reachable, reachable + nameLength + 1, 0);
  reachable[0] = 1;
  for (std::size_t i = 0; i < patternLength; ++i) {
    const char p = pattern[i];
    std::fill(following, following + nameLength + 1, 0);
    if (p == '*') {
      char any = 0;
      for (std::size_t j = 0; j <= nameLength; ++j) {
        any = static_cast<char>(any | reachable[j]);
        following[j] = any;
      }
    } else if (p == '?') {
      // A run of "?" before a "." or the pattern's end matches up to its length, so every "?"
      // in it may match nothing ("A??" selects A, AB and ABC).
      std::size_t runEnd = i + 1;
      while (runEnd < patternLength && pattern[runEnd] == '?')
        ++runEnd;
      const bool mayBeEmpty = runEnd == patternLength || pattern[runEnd] == '.';
      for (std::size_t j = 0; j <= nameLength; ++j) {
        if (!reachable[j])
          continue;
        if (j < nameLength)
          following[j + 1] = 1;
        if (mayBeEmpty)
          following[j] = 1;
      }
    } else {
      for (std::size_t j = 0; j < nameLength; ++j)
        if (reachable[j] && upper(name[j]) == upper(p))
          following[j + 1] = 1;
    }
    std::swap(reachable, following);
  }
  return reachable[nameLength] != 0;
}

/// matchesFrom with rows of its own: on the stack for names of ordinary length, since a search
/// tries every name of a directory, and on the heap for longer ones.
bool matchesPrefix(const char *pattern, std::size_t patternLength, const char *name,
                   std::size_t nameLength) {
  constexpr std::size_t onStack = 256;
  if (nameLength < onStack) {
    char rows[2][onStack + 1];
    return matchesFrom(pattern, patternLength, name, nameLength, rows[0], rows[1]);
  }
  std::vector<char> rows(2 * (nameLength + 1));
  return matchesFrom(pattern, patternLength, name, nameLength, rows.data(),
                     rows.data() + nameLength + 1);
}

} // namespace

bool matchesWildcard(const char *pattern, const char *name) {
  // The patterns of "every file", which a search tries on every name of a directory.
  if (std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0)
    return true;
  const std::size_t size = std::strlen(pattern);
  const std::size_t nameLength = std::strlen(name);
  const bool nameHasDot = std::strchr(name, '.') != nullptr;
  if (size > 0 && pattern[size - 1] == '.') {
    if (nameHasDot)
      return false;
    return matchesPrefix(pattern, size - 1, name, nameLength);
  }
  if (matchesPrefix(pattern, size, name, nameLength))
    return true;
  if (!nameHasDot && size >= 2 && pattern[size - 2] == '.' && pattern[size - 1] == '*')
    return matchesPrefix(pattern, size - 2, name, nameLength);
  return false;
}

bool hasWildcard(const char *text) {
  // A plain loop: the library's search for a set of characters costs more to set up than a
  // file name takes to scan, and a list file asks once per line.
  for (; *text != '\0'; ++text)
    if (*text == '?' || *text == '*')
      return true;
  return false;
}

} // namespace platform
