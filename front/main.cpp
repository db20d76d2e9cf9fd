// The program's entry on every system: the platform hands over the arguments as the program's
// texts, and the program's own entry runs on them.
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
