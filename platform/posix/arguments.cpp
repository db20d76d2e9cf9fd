// The program's arguments: the system hands them to main as the bytes they were given, which are
// the program's texts already.
#include "platform/platform.h"

namespace platform {

std::vector<std::string> programArguments(int count, char **arguments) {
  return std::vector<std::string>(arguments, arguments + count);
}

} // namespace platform
