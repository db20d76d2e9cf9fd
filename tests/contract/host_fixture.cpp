// Contract cases on the real file system: a temporary folder that is the current directory, in
// a time zone without daylight-saving time. Windows reads its zone when the process starts, so
// there the zone is the one the test was started in: the cases write and read their stamps in
// that one zone, at times on which no change of the clocks falls.
#include "tests/contract/contract_fixture.h"

#include "tests/support/temp_folder.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace contract {
namespace {

struct HostCase {
  testing_support::TempFolder folder;
  std::filesystem::path previous;
};

std::unique_ptr<HostCase> &current() {
  static std::unique_ptr<HostCase> instance;
  return instance;
}

} // namespace

void beginCase() {
#ifndef _WIN32
  testing_support::useTimeZone("UTC0");
#endif
  current() = std::make_unique<HostCase>();
  std::error_code error;
  current()->previous = std::filesystem::current_path(error);
  if (error)
    throw std::runtime_error("cannot read the current directory");
  std::filesystem::current_path(std::filesystem::u8path(current()->folder.path), error);
  if (error)
    throw std::runtime_error("cannot enter " + current()->folder.path);
}

void endCase() {
  std::error_code error;
  std::filesystem::current_path(current()->previous, error);
  if (error)
    throw std::runtime_error("cannot leave " + current()->folder.path);
  current().reset();
}

void addFile(const std::string &path, const std::string &content) {
  testing_support::writeFile(path, content);
}

void addReadOnlyFile(const std::string &path, const std::string &content) {
  testing_support::writeFile(path, content);
  testing_support::makeReadOnly(path);
}

void addHiddenFile(const std::string &path, const std::string &content) {
  testing_support::writeFile(path, content);
#ifdef _WIN32
  testing_support::makeHidden(path);
#endif
}

void addDirectory(const std::string &path) {
  testing_support::makeFolder(path);
}

void setStamp(const std::string &path, std::uint16_t time, std::uint16_t date) {
  testing_support::setModified(path, ((date >> 9) & 0x7F) + 1980, (date >> 5) & 0x0F, date & 0x1F,
                               (time >> 11) & 0x1F, (time >> 5) & 0x3F, (time & 0x1F) * 2);
}

std::string closedHandleText() {
#ifdef _WIN32
  // The system's message for an invalid handle, without the full stop and line end that the
  // platform leaves out of the texts it puts inside a line.
  wchar_t *message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ERROR_INVALID_HANDLE, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  std::string text;
  if (length > 0)
    text = std::filesystem::path(std::wstring(message, length)).u8string();
  LocalFree(message);
  while (!text.empty() && std::string("\r\n .").find(text.back()) != std::string::npos)
    text.pop_back();
  return text;
#else
  return "Bad file descriptor";
#endif
}

} // namespace contract
