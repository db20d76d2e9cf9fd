#include "front/entry.h"
#include "platform/platform.h"

#include <string>
#include <vector>

int main(int count, char **given) {
  std::vector<std::string> texts = platform::programArguments(count, given);
  // The walk upper-cases targets in place, so each argument is a writable string of its own.
  std::vector<char *> arguments;
  arguments.reserve(texts.size() + 1);
  for (std::string &text : texts)
    arguments.push_back(&text[0]);
  arguments.push_back(nullptr);
  return runProgram(static_cast<int>(texts.size()), arguments.data());
}
