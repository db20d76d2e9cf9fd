// Test support: a fresh temporary folder per test, and files in it with chosen stamps.
#pragma once

#include <string>

namespace testing_support {

/// Creates a unique folder under $TMPDIR (or /tmp) and removes it with everything inside.
struct TempFolder {
  std::string path;
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  /// The folder's path joined with a relative name.
  std::string at(const std::string &name) const;
};

void writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);
void makeFolder(const std::string &path);

/// Sets the file's modification time to a local wall time of the test process's zone.
void setModified(const std::string &path, int year, int month, int day, int hours, int minutes,
                 int seconds);

/// The file's modification time as local "MM/DD/YYYY HH:MM:SS", the report's own form.
std::string modified(const std::string &path);

/// The file's modification time in seconds since the epoch.
long long modifiedSeconds(const std::string &path);

/// Makes the test process use the zone (a POSIX TZ text such as "UTC0").
void useTimeZone(const char *zone);

} // namespace testing_support
