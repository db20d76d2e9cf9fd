// Contract cases on the real file system: a temporary folder that is the current directory, in
// a time zone without daylight-saving time.
#include "tests/contract/contract_fixture.h"

#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace contract {
namespace {

struct HostCase {
  testing_support::TempFolder folder;
  std::string previous;
};

std::unique_ptr<HostCase> &current() {
  static std::unique_ptr<HostCase> instance;
  return instance;
}

} // namespace

void beginCase() {
  testing_support::useTimeZone("UTC0");
  current() = std::make_unique<HostCase>();
  char *previous = getcwd(nullptr, 0);
  if (previous == nullptr)
    throw std::runtime_error("cannot read the current directory");
  current()->previous = previous;
  std::free(previous);
  if (chdir(current()->folder.path.c_str()) != 0)
    throw std::runtime_error("cannot enter " + current()->folder.path);
}

void endCase() {
  if (chdir(current()->previous.c_str()) != 0)
    throw std::runtime_error("cannot leave " + current()->folder.path);
  current().reset();
}

void addFile(const std::string &path, const std::string &content) {
  testing_support::writeFile(path, content);
}

void addReadOnlyFile(const std::string &path, const std::string &content) {
  testing_support::writeFile(path, content);
  if (chmod(path.c_str(), 0444) != 0)
    throw std::runtime_error("cannot chmod " + path);
}

void addDirectory(const std::string &path) {
  testing_support::makeFolder(path);
}

void setStamp(const std::string &path, std::uint16_t time, std::uint16_t date) {
  testing_support::setModified(path, ((date >> 9) & 0x7F) + 1980, (date >> 5) & 0x0F, date & 0x1F,
                               (time >> 11) & 0x1F, (time >> 5) & 0x3F, (time & 0x1F) * 2);
}

} // namespace contract
