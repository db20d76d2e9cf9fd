// Taking a DOS-style path apart, against a split of the same text done another way: drive cut,
// every "\" turned into "/", then pieces between slashes with the empty ones dropped; and the
// same text taken apart as a host text, whose drive is already off, with nothing cut.
#include "tests/fuzz/fuzz_support.h"

#include "platform/host_path.h"

#include <string>
#include <vector>

namespace {

using fuzzing::require;

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// The pieces between separators, the empty ones dropped.
std::vector<std::string> piecesOf(std::string text) {
  for (char &c : text)
    if (c == '\\')
      c = '/';
  std::vector<std::string> pieces;
  for (const std::string &piece : fuzzing::splitAt(text, '/'))
    if (!piece.empty())
      pieces.push_back(piece);
  return pieces;
}

bool startsWithSeparator(const std::string &text) {
  return !text.empty() && (text[0] == '/' || text[0] == '\\');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(fuzzing::bytesOf(data, size).c_str());
  const platform::HostPath split = platform::splitHostPath(text.c_str());

  std::string rest = text;
  if (rest.size() >= 2 && isLetter(rest[0]) && rest[1] == ':')
    rest.erase(0, 2);
  require(split.components == piecesOf(rest), "the components differ", text);
  require(split.absolute == startsWithSeparator(rest), "absolute is wrong", text);

  // A text whose drive is already off is taken apart whole: a leading "X:" is a name there.
  const platform::HostPath whole = platform::splitHostText(text.c_str());
  require(whole.components == piecesOf(text), "the components of a host text differ", text);
  require(whole.absolute == startsWithSeparator(text), "a host text's absolute is wrong", text);

  const bool endsInSeparator = !text.empty() && (text.back() == '/' || text.back() == '\\');
  require(split.endsInSeparator == endsInSeparator, "endsInSeparator is wrong", text);
  require(whole.endsInSeparator == endsInSeparator, "a host text's endsInSeparator is wrong", text);

  const std::string trimmed = platform::trimSpaces(text.c_str());
  const std::size_t begin = text.find_first_not_of(' ');
  const std::string expectedTrim = begin == std::string::npos
                                       ? std::string()
                                       : text.substr(begin, text.find_last_not_of(' ') - begin + 1);
  require(trimmed == expectedTrim, "trimSpaces is wrong", text);
  return 0;
}
