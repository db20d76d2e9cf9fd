// Wildcard matching by dynamic programming over pattern and name positions, so that patterns
// full of "*" cost pattern length times name length, never an exponential backtrack.
#include "platform/wildcard.h"

#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool matchesFrom(const std::string &pattern, const char *name, std::size_t nameLength) {
  const std::size_t patternLength = pattern.size();
  // reachable[j]: the pattern consumed so far matches the first j characters of the name.
  std::vector<char> reachable(nameLength + 1, 0);
  std::vector<char> following(nameLength + 1, 0);
  reachable[0] = 1;
  for (std::size_t i = 0; i < patternLength; ++i) {
    const char p = pattern[i];
    std::fill(following.begin(), following.end(), 0);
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
    reachable.swap(following);
  }
  return reachable[nameLength] != 0;
}

} // namespace

bool matchesWildcard(const char *pattern, const char *name) {
  std::string text(pattern);
  const std::size_t nameLength = std::strlen(name);
  const bool nameHasDot = std::strchr(name, '.') != nullptr;
  if (!text.empty() && text.back() == '.') {
    if (nameHasDot)
      return false;
    text.pop_back();
    return matchesFrom(text, name, nameLength);
  }
  if (matchesFrom(text, name, nameLength))
    return true;
  const std::size_t size = text.size();
  if (!nameHasDot && size >= 2 && text[size - 2] == '.' && text[size - 1] == '*')
    return matchesFrom(text.substr(0, size - 2), name, nameLength);
  return false;
}

bool hasWildcard(const char *text) {
  return std::strpbrk(text, "?*") != nullptr;
}

} // namespace platform
