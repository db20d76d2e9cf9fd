// Real entries and child processes for the POSIX platform's tests.
#include "tests/support/posix_test_support.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace posix_testing {
namespace {

// Makes real file-system entries, switches the working folder or time zone for the length of a
// scope, and works out expected times by plain arithmetic. Failed system calls mostly go through
// check, which throws with the step's name. The working folder and TZ belong to the whole process,
// so nested scopes must end in reverse order.
void check(bool succeeded, const std::string &what) {
  if (!succeeded)
    throw std::runtime_error("cannot " + what);
}

} // namespace

WorkingFolder::WorkingFolder() {
  char *current = getcwd(nullptr, 0);
  check(current != nullptr, "read the current directory");
  previous = current;
  std::free(current);
  check(chdir(folder.path.c_str()) == 0, "enter " + folder.path);
}

WorkingFolder::~WorkingFolder() {
  // An exception leaving a destructor would end the whole test program, so a failure is only
  // printed.
  if (chdir(previous.c_str()) != 0)
    std::perror("chdir back");
}

ZoneScope::ZoneScope(const char *zone) {
  const char *current = std::getenv("TZ");
  // An unset TZ and an empty one mean different zones, so the destructor has to know which it was.
  // The value is copied because setenv may invalidate getenv's pointer.
  hadZone = current != nullptr;
  if (hadZone)
    previous = current;
  setenv("TZ", zone, 1);
  tzset();
}

ZoneScope::~ZoneScope() {
  if (hadZone)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

void makeFifo(const std::string &path) {
  check(mkfifo(path.c_str(), 0644) == 0, "create the FIFO " + path);
}

void makeSocket(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The strict comparison leaves room for the terminating zero, which the zeroed address supplies
  // because copy writes none.
  check(path.size() < sizeof address.sun_path, "name a socket so long: " + path);
  path.copy(address.sun_path, path.size());
  const int socketHandle = socket(AF_UNIX, SOCK_STREAM, 0);
  check(socketHandle >= 0, "create a socket");
  const bool bound =
      bind(socketHandle, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
  // The socket's entry stays in the folder after the close. Closing before the check keeps a
  // failed bind from leaking the descriptor.
  close(socketHandle);
  check(bound, "bind the socket " + path);
}

void makeLink(const std::string &target, const std::string &path) {
  check(symlink(target.c_str(), path.c_str()) == 0, "link " + path);
}

void setMode(const std::string &path, unsigned mode) {
  check(chmod(path.c_str(), static_cast<mode_t>(mode)) == 0, "chmod " + path);
}

void setModifiedAt(const std::string &path, long long seconds, long nanoseconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                             {static_cast<time_t>(seconds), nanoseconds}};
  check(utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "stamp " + path);
}

FileTimes timesOf(const std::string &path) {
  struct stat status {};
  check(stat(path.c_str(), &status) == 0, "stat " + path);
  FileTimes times;
  times.modifiedSeconds = static_cast<long long>(status.st_mtim.tv_sec);
  times.modifiedNanoseconds = status.st_mtim.tv_nsec;
  times.accessedSeconds = static_cast<long long>(status.st_atim.tv_sec);
  times.accessedNanoseconds = status.st_atim.tv_nsec;
  times.size = static_cast<long long>(status.st_size);
  return times;
}

long long civilSeconds(int year, int month, int day, int hours, int minutes, int seconds) {
  // Days from 1970-01-01 by the proleptic Gregorian calendar, in eras of 400 years.
  const long long y = year - (month <= 2 ? 1 : 0);
  // Division rounds toward zero, so negative years are shifted first: -1 gives era -1 and year 399
  // of it.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;
  // Years are counted from March, which puts the leap day last. For 2000-01-01, y is 1999, the era
  // 4, its year 399 and the day 306; that makes 10957 days since 1970.
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + hours * 3600 + minutes * 60 + seconds;
}

std::uint16_t packedTime(int hours, int minutes, int seconds) {
  // Seconds are kept in steps of two, so an odd one is rounded down: 12:34:57 packs to 25692,
  // which packedText shows as 12:34:56.
  return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

std::uint16_t packedDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::string packedText(std::uint16_t time, std::uint16_t date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", (date >> 5) & 0x0F, date & 0x1F,
                ((date >> 9) & 0x7F) + 1980, (time >> 11) & 0x1F, (time >> 5) & 0x3F,
                (time & 0x1F) * 2);
  return text;
}

int runInChild(const std::function<int()> &body) {
  // Text still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  check(child >= 0, "fork");
  if (child == 0)
    _exit(body());
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    check(errno == EINTR, "wait for the child");
  // A child killed by signal 9 gives 137, so a body should return less than 128 to stay
  // distinguishable.
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

} // namespace posix_testing
