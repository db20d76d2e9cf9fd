// Taking a DOS-style path apart, against a split of the same text done another way: drive cut,
// every "\" turned into "/", then pieces between slashes with the empty ones dropped.
#include "tests/fuzz/fuzz_support.h"

#include "platform/host_path.h"

#include <string>
#include <vector>

namespace {

using fuzzing::require;

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(fuzzing::bytesOf(data, size).c_str());
  const platform::HostPath split = platform::splitHostPath(text.c_str());

  std::string rest = text;
  if (rest.size() >= 2 && isLetter(rest[0]) && rest[1] == ':')
    rest.erase(0, 2);
  for (char &c : rest)
    if (c == '\\')
      c = '/';
  std::vector<std::string> expected;
  for (const std::string &piece : fuzzing::splitAt(rest, '/'))
    if (!piece.empty())
      expected.push_back(piece);

  require(split.components == expected, "the components differ", text);
  require(split.absolute == (!rest.empty() && rest[0] == '/'), "absolute is wrong", text);
  const bool endsInSeparator = !text.empty() && (text.back() == '/' || text.back() == '\\');
  require(split.endsInSeparator == endsInSeparator, "endsInSeparator is wrong", text);

  const std::string trimmed = platform::trimSpaces(text.c_str());
  const std::size_t begin = text.find_first_not_of(' ');
  const std::string expectedTrim = begin == std::string::npos
                                       ? std::string()
                                       : text.substr(begin, text.find_last_not_of(' ') - begin + 1);
  require(trimmed == expectedTrim, "trimSpaces is wrong", text);
  return 0;
}
