// The wildcard matcher against a plain recursive reading of its rules (memoised, so that patterns
// full of "*" stay cheap). The input is the pattern, a zero byte, and the name.
#include "tests/fuzz/fuzz_support.h"

#include "platform/wildcard.h"

#include <string>
#include <vector>

namespace {

using fuzzing::require;

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Recursive matcher of one pattern against one name, remembering every (pattern, name)
/// position pair it has answered.
struct Reference {
  const std::string &pattern;
  const std::string &name;
  std::vector<signed char> known; // -1 unknown, else the answer

  Reference(const std::string &p, const std::string &n)
      : pattern(p), name(n), known((p.size() + 1) * (n.size() + 1), -1) {}

  bool matches(std::size_t i, std::size_t j) {
    signed char &slot = known[i * (name.size() + 1) + j];
    if (slot < 0)
      slot = answer(i, j) ? 1 : 0;
    return slot == 1;
  }

  bool answer(std::size_t i, std::size_t j) {
    if (i == pattern.size())
      return j == name.size();
    const char p = pattern[i];
    const bool nameLeft = j < name.size();
    if (p == '*')
      return matches(i + 1, j) || (nameLeft && matches(i, j + 1));
    if (p == '?') {
      // One character, or none when the run of "?" it stands in ends the pattern or stands
      // right before a dot.
      const std::size_t runEnd = pattern.find_first_not_of('?', i);
      const bool mayBeEmpty = runEnd == std::string::npos || pattern[runEnd] == '.';
      return (nameLeft && matches(i + 1, j + 1)) || (mayBeEmpty && matches(i + 1, j));
    }
    return nameLeft && upper(p) == upper(name[j]) && matches(i + 1, j + 1);
  }
};

bool referenceMatch(const std::string &pattern, const std::string &name) {
  const bool nameHasDot = name.find('.') != std::string::npos;
  // A final "." selects names without a dot; a final ".*" also lets a name without a dot match
  // what comes before it.
  if (!pattern.empty() && pattern.back() == '.') {
    const std::string rest = pattern.substr(0, pattern.size() - 1);
    return !nameHasDot && Reference(rest, name).matches(0, 0);
  }
  if (Reference(pattern, name).matches(0, 0))
    return true;
  const std::size_t size = pattern.size();
  if (nameHasDot || size < 2 || pattern.compare(size - 2, 2, ".*") != 0)
    return false;
  const std::string rest = pattern.substr(0, size - 2);
  return Reference(rest, name).matches(0, 0);
}

std::string swappedCase(std::string text) {
  for (char &c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string bytes = fuzzing::bytesOf(data, size);
  const std::size_t zero = bytes.find('\0');
  const std::string pattern = bytes.substr(0, zero);
  const std::string name =
      zero == std::string::npos ? std::string() : std::string(bytes.c_str() + zero + 1);
  const bool matched = platform::matchesWildcard(pattern.c_str(), name.c_str());
  require(matched == referenceMatch(pattern, name), "the matcher disagrees with its rules",
          pattern + " | " + name);
  require(platform::matchesWildcard(swappedCase(pattern).c_str(), name.c_str()) == matched,
          "letter case of the pattern changed the answer", pattern + " | " + name);
  require(platform::matchesWildcard(pattern.c_str(), swappedCase(name).c_str()) == matched,
          "letter case of the name changed the answer", pattern + " | " + name);
  require(platform::hasWildcard(pattern.c_str()) ==
              (pattern.find_first_of("?*") != std::string::npos),
          "hasWildcard is wrong", pattern);
  // A name without wildcard characters, dots or zero bytes selects itself.
  if (pattern.find_first_of("?*.") == std::string::npos)
    require(platform::matchesWildcard(pattern.c_str(), pattern.c_str()),
            "a plain name does not select itself", pattern);
  return 0;
}
