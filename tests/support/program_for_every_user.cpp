// A copy of the program in a folder every user may enter.
#include "tests/support/program_for_every_user.h"

#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {
namespace {

/// True when every user may pass through each folder of the absolute path, the last included.
bool isOpenToEveryUser(std::string path) {
  while (!path.empty()) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
      return false;
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
      return false;
    path.erase(slash == 0 ? 1 : slash);
    if (path == "/")
      return true;
  }
  return false;
}

std::string baseFolder() {
  const char *chosen = std::getenv("TMPDIR");
  if (chosen != nullptr && chosen[0] == '/' && isOpenToEveryUser(chosen))
    return chosen;
  return "/tmp";
}

} // namespace

ProgramForEveryUser::ProgramForEveryUser(const std::string &program) {
  std::string pattern = baseFolder() + "/mervik-program-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr)
    return;
  folder = pattern;
  const std::string copy = folder + "/mervik";
  try {
    writeFile(copy, readFile(program.empty() ? MERVIK_BINARY : program));
  } catch (const std::exception &) {
    return; // the path stays empty, and the destructor removes the folder
  }
  if (chmod(folder.c_str(), 0755) == 0 && chmod(copy.c_str(), 0755) == 0)
    path = copy;
}

ProgramForEveryUser::~ProgramForEveryUser() {
  if (!folder.empty())
    removeTree(folder);
}

} // namespace testing_support
