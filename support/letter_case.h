// Letter case as the program sees it: only "a" to "z" and "A" to "Z" have a case; every other
// byte, UTF-8 included, is left as it is.
#pragma once

#include <cstddef>

inline char upperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void upperCaseInPlace(char *text) {
  for (; *text != '\0'; ++text)
    *text = upperCase(*text);
}

/// True when the text begins with the prefix, ignoring letter case.
inline bool startsWithIgnoringCase(const char *text, const char *prefix) {
  for (; *prefix != '\0'; ++text, ++prefix)
    if (upperCase(*text) != upperCase(*prefix))
      return false;
  return true;
}

inline bool equalsIgnoringCase(const char *left, const char *right) {
  return startsWithIgnoringCase(left, right) && startsWithIgnoringCase(right, left);
}
