// The real program with TZ unset, most users' case, on a machine whose own zone keeps
// daylight-saving time: the program runs in a private mount namespace where /etc/localtime shows
// New York's zone file, so the machine itself is left as it is. Stamps are written in that zone,
// on several workers, and a wall time the zone skips is still refused.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

using namespace testing_support;

namespace {

constexpr const char *zoneFile = "/usr/share/zoneinfo/America/New_York";
constexpr int noNamespace = 77;
constexpr const char *noNamespaceReason =
    "no private mount namespace here: it needs root, and a \"/\" that is a mount point, which a "
    "chroot's is not";

/// Seconds since the epoch of a civil date and time read as UTC.
long long utcSeconds(int year, int month, int day, int hours, int minutes, int seconds) {
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = era * 146097LL + dayOfEra - 719468;
  return days * 86400 + hours * 3600 + minutes * 60 + seconds;
}

void setModifiedSeconds(const std::string &path, long long seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// Runs the program in the folder with TZ unset and New York's zone as the machine's, its report
/// in `output`. Its exit status; noNamespace when the namespace could not be made (no root).
int runInMachineZone(const std::vector<std::string> &arguments, const std::string &folder,
                     std::string &output) {
  const std::string reportPath = folder + "/../report.txt";
  std::vector<std::string> variables;
  for (char **variable = environ; *variable != nullptr; ++variable)
    if (std::strncmp(*variable, "TZ=", 3) != 0)
      variables.emplace_back(*variable);
  std::vector<char *> envp;
  for (std::string &variable : variables)
    envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  std::vector<char *> argv{const_cast<char *>(MERVIK_BINARY)};
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    // The bind mount follows the /etc/localtime link and covers its target, in this namespace
    // only; the namespace ends with the program.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(zoneFile, "/etc/localtime", nullptr, MS_BIND, nullptr) != 0)
      _exit(noNamespace);
    const int report = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int input = open("/dev/null", O_RDONLY);
    if (report < 0 || input < 0 || chdir(folder.c_str()) != 0)
      _exit(126);
    dup2(input, 0);
    dup2(report, 1);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  output = readFile(reportPath);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

long long modifiedAt(const std::string &path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mtime;
}

TEST(MachineZoneTest, WithTzUnsetStampsAreWallTimeOfTheMachinesZone) {
  struct stat zone {};
  ASSERT_EQ(stat(zoneFile, &zone), 0) << zoneFile << " is missing (Debian package tzdata)";
  const long long before = utcSeconds(2020, 5, 5, 5, 5, 6);
  // Columns: time and date given, the report's line after the stamp, the moments the file may
  // carry then in UTC (none: refused, the file keeps its time). 01:30 on 11/01/2026 happens
  // twice, at 05:30 and at 06:30 UTC.
  const struct {
    const char *time;
    const char *date;
    const char *report;
    std::vector<long long> moments;
  } cases[] = {
      {"/t:12:00:00",
       "/d:07/04/2026",
       "07/04/2026 12:00:00  a.txt\n",
       {utcSeconds(2026, 7, 4, 16, 0, 0)}},
      {"/t:12:00:00",
       "/d:01/15/2026",
       "01/15/2026 12:00:00  a.txt\n",
       {utcSeconds(2026, 1, 15, 17, 0, 0)}},
      {"/t:02:30:00", "/d:03/08/2026", "Could not open: a.txt\n", {}},
      {"/t:03:00:00",
       "/d:03/08/2026",
       "03/08/2026 03:00:00  a.txt\n",
       {utcSeconds(2026, 3, 8, 7, 0, 0)}},
      {"/t:01:30:00",
       "/d:11/01/2026",
       "11/01/2026 01:30:00  a.txt\n",
       {utcSeconds(2026, 11, 1, 5, 30, 0), utcSeconds(2026, 11, 1, 6, 30, 0)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.time) + " " + c.date);
    TempFolder folder;
    makeFolder(folder.at("files"));
    const std::string file = folder.at("files/a.txt");
    writeFile(file, "a");
    setModifiedSeconds(file, before);
    std::string output;
    const int status = runInMachineZone({c.time, c.date, "a.txt"}, folder.at("files"), output);
    if (status == noNamespace)
      GTEST_SKIP() << noNamespaceReason;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, reportStart() + c.report);
    const long long moment = modifiedAt(file);
    if (c.moments.empty()) {
      EXPECT_EQ(moment, before);
      continue;
    }
    bool expected = false;
    for (const long long allowed : c.moments)
      expected = expected || moment == allowed;
    EXPECT_TRUE(expected) << moment;
  }
}

// /t: alone on files of winter and summer dates, on the program's default workers: each keeps
// its own date in New York and gets 12:00 there, five hours from UTC in winter and four in summer.
TEST(MachineZoneTest, WithTzUnsetEachFileKeepsItsOwnDateInTheMachinesZone) {
  TempFolder folder;
  makeFolder(folder.at("files"));
  std::vector<std::pair<std::string, long long>> expected;
  for (int i = 0; i < 40; ++i) {
    const int month = i < 20 ? 1 : 7;
    const int day = 1 + i % 20;
    char name[32];
    std::snprintf(name, sizeof name, "f%02d.txt", i);
    const std::string path = folder.at(std::string("files/") + name);
    writeFile(path, name);
    // 17:00 UTC is 12:00 or 13:00 in New York, on the same day.
    setModifiedSeconds(path, utcSeconds(2026, month, day, 17, 0, 0));
    expected.emplace_back(path, utcSeconds(2026, month, day, month == 1 ? 17 : 16, 0, 0));
  }
  std::string output;
  const int status = runInMachineZone({"/t:12:00:00", "*.*"}, folder.at("files"), output);
  if (status == noNamespace)
    GTEST_SKIP() << noNamespaceReason;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output.compare(0, reportStart().size(), reportStart()), 0) << output;
  std::size_t reported = 0;
  for (std::size_t at = output.find(" 12:00:00  f"); at != std::string::npos;
       at = output.find(" 12:00:00  f", at + 1))
    ++reported;
  EXPECT_EQ(reported, expected.size()) << output;
  for (const auto &file : expected) {
    SCOPED_TRACE(file.first);
    EXPECT_EQ(modifiedAt(file.first), file.second);
  }
}

} // namespace
