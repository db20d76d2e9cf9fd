// Temporary folders and stamped files for tests, through the system's own calls.
#include "tests/support/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {
namespace {

// Only folders are opened up: chmod follows a link, and a test's link to a file elsewhere
// (/dev/null among them) must leave that file's mode alone.
int removeEntry(const char *path, const struct stat *, int type, struct FTW *) {
  if (type == FTW_DP || type == FTW_DNR)
    chmod(path, 0700); // a read-only folder would keep its entries
  return remove(path);
}

int openUp(const char *path, const struct stat *status, int type, struct FTW *) {
  if (type == FTW_D || type == FTW_DNR)
    chmod(path, 0700);
  (void)status;
  return 0;
}

} // namespace

TempFolder::TempFolder() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/mervik-test-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempFolder::~TempFolder() {
  nftw(path.c_str(), openUp, 16, FTW_PHYS);
  nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempFolder::at(const std::string &name) const {
  return path + "/" + name;
}

void writeFile(const std::string &path, const std::string &content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file)
    throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void makeFolder(const std::string &path) {
  if (mkdir(path.c_str(), 0755) != 0)
    throw std::runtime_error("cannot create " + path);
}

void makeReadOnly(const std::string &path) {
  if (chmod(path.c_str(), 0444) != 0)
    throw std::runtime_error("cannot make " + path + " read-only");
}

void setModified(const std::string &path, int year, int month, int day, int hours, int minutes,
                 int seconds) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hours;
  local.tm_min = minutes;
  local.tm_sec = seconds;
  local.tm_isdst = -1;
  const timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&local), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot stamp " + path);
}

std::string modified(const std::string &path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return "missing";
  std::tm local{};
  localtime_r(&status.st_mtime, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &local);
  return text;
}

long long modifiedSeconds(const std::string &path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return -1;
  return static_cast<long long>(status.st_mtime);
}

void useTimeZone(const char *zone) {
  setenv("TZ", zone, 1);
  tzset();
}

} // namespace testing_support
