// Temporary folders and stamped files for tests, through the system's own calls.
#include "tests/support/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testing_support {
namespace {

/// Removes the entry `name` of the open folder `directory`, going down into folders through
/// their descriptors, so that no path grows with the depth: a test's folders may lie deeper than
/// the longest path the system takes in one call. Links are removed, never followed, and a folder
/// on another file system (a mount a test left behind) is not entered.
void removeAt(int directory, const char *name, dev_t device) {
  struct stat status {};
  if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
    return;
  if (!S_ISDIR(status.st_mode)) {
    unlinkat(directory, name, 0);
    return;
  }
  if (status.st_dev == device) {
    // A folder its test made unreadable or unsearchable still has to go.
    fchmodat(directory, name, 0700, 0);
    const int inner = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *stream = inner >= 0 ? fdopendir(inner) : nullptr;
    if (stream == nullptr && inner >= 0)
      close(inner);
    if (stream != nullptr) {
      std::vector<std::string> names;
      while (const dirent *entry = readdir(stream))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          names.emplace_back(entry->d_name);
      for (const std::string &each : names)
        removeAt(dirfd(stream), each.c_str(), device);
      closedir(stream);
    }
  }
  unlinkat(directory, name, AT_REMOVEDIR);
}

} // namespace

void removeTree(const std::string &path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0)
    removeAt(AT_FDCWD, path.c_str(), status.st_dev);
}

TempFolder::TempFolder() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/mervik-test-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempFolder::~TempFolder() {
  removeTree(path);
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
