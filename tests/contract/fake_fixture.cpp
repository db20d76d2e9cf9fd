// Contract cases in the fake platform's memory.
#include "tests/contract/contract_fixture.h"

#include "tests/fake/fake_platform.h"

#include <stdexcept>

namespace contract {

// The fake's files outlive a case, so they are dropped here as well as in endCase; leftovers would
// turn up in the next case's finds.
void beginCase() {
  fake::reset();
}

void endCase() {
  fake::reset();
}

void addFile(const std::string &path, const std::string &content) {
  fake::addFile(path).content = content;
}

void addReadOnlyFile(const std::string &path, const std::string &content) {
  fake::FakeFile &file = fake::addFile(path);
  file.content = content;
  file.readOnly = true;
}

void addHiddenFile(const std::string &path, const std::string &content) {
  fake::addFile(path).content = content;
}

void addDirectory(const std::string &path) {
  fake::addDirectory(path);
}

void setStamp(const std::string &path, std::uint16_t time, std::uint16_t date) {
  fake::FakeFile *file = fake::findFile(path);
  // A path that was never added ends the case here with its name, where writing through the null
  // pointer would crash the whole test program.
  if (file == nullptr)
    throw std::runtime_error("no file " + path);
  file->time = time;
  file->date = date;
}

std::string closedHandleText() {
  return "Bad file descriptor";
}

} // namespace contract
