// Test support for the POSIX platform's own tests: the kinds of entries a real file system holds,
// a working folder and a time zone kept for one test, stamps in both forms, and child processes
// that report through their exit status.
#pragma once

#include "tests/support/platform_calls.h"
#include "tests/support/temp_folder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace posix_testing {

/// A fresh temporary folder that is the current directory for the test's lifetime.
struct WorkingFolder {
  testing_support::TempFolder folder;
  std::string previous;
  WorkingFolder();
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder &) = delete;
  WorkingFolder &operator=(const WorkingFolder &) = delete;
};

/// Puts the process in a time zone (a POSIX TZ text) and brings the previous one back.
struct ZoneScope {
  bool hadZone = false;
  std::string previous;
  explicit ZoneScope(const char *zone);
  ~ZoneScope();
  ZoneScope(const ZoneScope &) = delete;
  ZoneScope &operator=(const ZoneScope &) = delete;
};

void makeFifo(const std::string &path);
/// Binds a Unix-domain socket at the path and closes it; the socket's entry stays.
void makeSocket(const std::string &path);
void makeLink(const std::string &target, const std::string &path);
void setMode(const std::string &path, unsigned mode);

/// Sets the modification (and access) time in seconds and nanoseconds since the epoch.
void setModifiedAt(const std::string &path, long long seconds, long nanoseconds = 0);

struct FileTimes {
  long long modifiedSeconds = 0;
  long modifiedNanoseconds = 0;
  long long accessedSeconds = 0;
  long accessedNanoseconds = 0;
  long long size = 0;
};
FileTimes timesOf(const std::string &path);

/// Seconds since the epoch of a civil date and time read as UTC, by the calendar's arithmetic
/// rather than the C library's, so tests do not check the library against itself.
long long civilSeconds(int year, int month, int day, int hours, int minutes, int seconds);

std::uint16_t packedTime(int hours, int minutes, int seconds);
std::uint16_t packedDate(int year, int month, int day);

/// "MM/DD/YYYY HH:MM:SS" of packed words, for readable failures.
std::string packedText(std::uint16_t time, std::uint16_t date);

/// Runs `body` in a child process and returns its exit status (or 128 plus the signal that ended
/// it). The child ends with _exit, so nothing of the parent's buffers is written twice.
int runInChild(const std::function<int()> &body);

using testing_support::contentThrough;
using testing_support::findAll;
using testing_support::lastError;

} // namespace posix_testing
