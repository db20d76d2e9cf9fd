// Test support: a fresh temporary folder per test, and files in it with chosen stamps.
#pragma once

#include <string>

namespace testing_support {

/// Creates a unique folder under $TMPDIR (or /tmp; on Windows the system's temporary folder) and
/// removes it with everything inside.
struct TempFolder {
  std::string path;
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  /// The folder's path joined with a relative name.
  std::string at(const std::string &name) const;
};

#ifndef _WIN32
/// Removes the file, or the folder with everything inside however deep (paths longer than the
/// system takes in one call included), without following a link or entering another mount.
void removeTree(const std::string &path);
#endif

void writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);
void makeFolder(const std::string &path);

/// Takes away the right to write the file: mode 0444 on POSIX, the read-only attribute on Windows.
void makeReadOnly(const std::string &path);

#ifdef _WIN32
/// Gives the file the hidden attribute: a leading "." hides nothing on Windows.
void makeHidden(const std::string &path);

/// Adds attributes (FILE_ATTRIBUTE_... bits) to those the file has.
void addAttributes(const std::string &path, unsigned long attributes);
#endif

/// Sets the file's modification time to a local wall time of the test process's zone.
void setModified(const std::string &path, int year, int month, int day, int hours, int minutes,
                 int seconds);

/// The file's modification time as local "MM/DD/YYYY HH:MM:SS", the report's own form.
std::string modified(const std::string &path);

/// The file's modification time in seconds since the epoch.
long long modifiedSeconds(const std::string &path);

#ifndef _WIN32
/// Makes the test process use the zone (a POSIX TZ text such as "UTC0"). Windows reads the zone
/// once, when the process starts, so there the zone is chosen by the environment of the test.
void useTimeZone(const char *zone);
#endif

} // namespace testing_support
