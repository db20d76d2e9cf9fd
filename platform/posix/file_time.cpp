// Get and Set File Date and Time on a handle: the packed DOS words are local wall time in the
// process's time zone; the file keeps its modification time in seconds since the epoch.
#include "platform/platform.h"

#include "platform/posix/errors.h"
#include "platform/posix/lease_clock.h"
#include "platform/posix/local_time.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace {

constexpr int firstYear = 1980;
constexpr int lastYear = firstYear + 127;

std::uint16_t packTime(int hours, int minutes, int seconds) {
  return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

std::uint16_t packDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - firstYear) << 9) | (month << 5) | day);
}

/// The local broken-down time that the packed words name.
std::tm unpack(std::uint16_t time, std::uint16_t date) {
  std::tm local{};
  local.tm_year = ((date >> 9) & 0x7F) + firstYear - 1900;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = (time >> 11) & 0x1F;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  return local;
}

bool hasSameWallTime(const std::tm &a, const std::tm &b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

/// Days from 01/01/1970 to the day of the proleptic Gregorian calendar; month 1 to 12.
long long daysFromCivil(long long year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

/// The moment whose local wall time is `wanted`, found through localtime_r alone. mktime would
/// find it too, but the C library makes mktime look at the zone's file again on every call when
/// TZ is not set, under a lock that every thread shares; localtime_r keeps to the zone read when
/// the program started. false when no moment has that wall time (a day 30 of February, the hour
/// skipped when daylight-saving time begins): such a stamp could never be read back.
bool findMoment(const std::tm &wanted, std::time_t &moment) {
  if (wanted.tm_mon < 0 || wanted.tm_mon > 11 || wanted.tm_mday < 1 || wanted.tm_hour > 23 ||
      wanted.tm_min > 59 || wanted.tm_sec > 59)
    return false;
  const std::time_t asUniversal = static_cast<std::time_t>(
      daysFromCivil(wanted.tm_year + 1900LL, wanted.tm_mon + 1, wanted.tm_mday) * 86400 +
      wanted.tm_hour * 3600 + wanted.tm_min * 60 + wanted.tm_sec);
  // The moment is the wall time less the zone's offset at that moment. Starting from the offset
  // at the wall time read as universal time, each step takes the offset at the last guess: near
  // a change of offset the guesses alternate between the offsets on either side, so a few steps
  // try both. In the hour repeated when daylight-saving time ends both moments read back alike;
  // this finds the one that mktime finds when it has no earlier guess to start from.
  std::time_t guess = asUniversal;
  for (int step = 0; step < 4; ++step) {
    std::tm local{};
    if (localtime_r(&guess, &local) == nullptr)
      return false;
    if (step > 0 && hasSameWallTime(local, wanted)) {
      moment = guess;
      return true;
    }
    guess = asUniversal - local.tm_gmtoff;
  }
  return false;
}

/// The zone is read while the program starts, before it starts any thread: localtime_r reads it
/// only on its first call, so no conversion below goes back to the zone's file.
const bool zoneRead = [] {
  tzset();
  return true;
}();

/// The last packed stamp a thread turned into a moment, and the time zone it was turned in. A
/// run mostly writes one stamp to every file, and each conversion takes the C library's lock
/// that every thread shares a few times.
struct Conversion {
  bool known = false;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  bool zoneSet = false;
  /// The TZ text the moment was found in. Room of the thread's own, so that a worker needs no
  /// memory for it (nor to register its clean-up when the thread ends).
  char zone[128] = "";
  bool exists = false; ///< false for a wall time the zone skips
  std::time_t moment = 0;
};

bool isSameZone(const Conversion &conversion, const char *zone) {
  if (zone == nullptr)
    return !conversion.zoneSet;
  return conversion.zoneSet && std::strcmp(conversion.zone, zone) == 0;
}

/// The moment the packed words name in the process's time zone. false when that wall time does
/// not exist there.
bool momentOf(std::uint16_t time, std::uint16_t date, std::time_t &moment) {
  thread_local Conversion last;
  const char *zone = std::getenv("TZ");
  if (!last.known || last.time != time || last.date != date || !isSameZone(last, zone)) {
    last.exists = findMoment(unpack(time, date), last.moment);
    last.time = time;
    last.date = date;
    last.zoneSet = zone != nullptr;
    std::snprintf(last.zone, sizeof last.zone, "%s", zone != nullptr ? zone : "");
    // A zone text longer than the room is never kept: the next stamp finds its moment again.
    last.known = zone == nullptr || std::strlen(zone) < sizeof last.zone;
  }
  moment = last.moment;
  return last.exists;
}

/// The packed words of a last-write moment.
void packModified(std::time_t modified, std::uint16_t &time, std::uint16_t &date) {
  std::tm local{};
  // A moment too far off for the system's calendar lies beyond either end of the packed range.
  const bool known = localtime_r(&modified, &local) != nullptr;
  const int year = known ? local.tm_year + 1900 : (modified < 0 ? 0 : lastYear + 1);
  // Times the packed form cannot hold read as the nearest one it can, so that old files (1970 is
  // common) and far-future ones can still be stamped.
  if (year < firstYear) {
    time = packTime(0, 0, 0);
    date = packDate(firstYear, 1, 1);
    return;
  }
  if (year > lastYear) {
    time = packTime(23, 59, 58);
    date = packDate(lastYear, 12, 31);
    return;
  }
  time = packTime(local.tm_hour, local.tm_min, local.tm_sec);
  date = packDate(year, local.tm_mon + 1, local.tm_mday);
}

/// What this thread's last refused stamp left on the file.
thread_local StampRefusal lastRefusal;

/// A refusal that left the file with the stamp the open found.
int refuseStamp(int error, const char *text, bool held) {
  lastRefusal = StampRefusal{};
  lastRefusal.held = held;
  return text == nullptr ? posix::failWith(error) : posix::failWithText(error, text);
}

/// Whether the lease the open's sharing test holds may be gone: asked of the kernel only once
/// so long has passed since it was asked for that another program's open may have ended it.
/// A lease breaking without having ended (another open still waits) counts as gone too: the
/// stamp is about to be the other program's business.
bool leaseMayBeGone(const FileHandle &handle) {
  if (handle.sharingTestSince == 0 ||
      posix::leaseClockNow() - handle.sharingTestSince < posix::leaseSafeNanoseconds)
    return false;
  return fcntl(handle.value, F_GETLEASE) != F_WRLCK;
}

bool isSameTime(const timespec &a, std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<std::int64_t>(a.tv_sec) == seconds &&
         static_cast<std::int64_t>(a.tv_nsec) == nanoseconds;
}

/// Gives the file back both times the open found, after a stamp that must not stay (not kept,
/// or written after another program took the file), reads them back, and refuses the stamp.
/// `written`: the last write the file carried after the stamp, as far as known.
int takeBack(const FileHandle &handle, std::time_t written, int error, const char *text,
             bool held) {
  const timespec found[2] = {{static_cast<std::time_t>(handle.accessedSeconds),
                              static_cast<long>(handle.accessedNanoseconds)},
                             {static_cast<std::time_t>(handle.modifiedSeconds),
                              static_cast<long>(handle.modifiedNanoseconds)}};
  if (futimens(handle.value, found) == 0) {
    // As for the stamp: a time that cannot be read back leaves the system's answer standing.
    struct stat status {};
    if (fstat(handle.value, &status) != 0 ||
        isSameTime(status.st_mtim, handle.modifiedSeconds, handle.modifiedNanoseconds))
      return refuseStamp(error, text, held);
    written = status.st_mtime;
  }
  // Not tried again: the file carries a stamp of neither the run nor its own, which the caller
  // must name.
  lastRefusal = StampRefusal{};
  lastRefusal.leftAsItWas = false;
  posix::toLocalDateTime(written, lastRefusal.carried);
  return posix::failWithText(error, "The file system kept neither the stamp nor the file's own");
}

} // namespace

int getFileDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date) {
  struct stat status {};
  if (fstat(handle.value, &status) != 0)
    return posix::failWith(errno);
  packModified(status.st_mtime, time, date);
  return 0;
}

int getOpenedDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date) {
  packModified(static_cast<std::time_t>(handle.modifiedSeconds), time, date);
  return 0;
}

int setFileDateTime(FileHandle handle, std::uint16_t time, std::uint16_t date) {
  std::time_t moment = 0;
  if (!momentOf(time, date, moment))
    return refuseStamp(EINVAL, nullptr, false);
  // A run held up since the open may have lost the file to another program: then nothing is
  // written (the clock alone tells whether the question is worth a call).
  constexpr const char *takenMeanwhile = "Another program opened the file meanwhile";
  if (leaseMayBeGone(handle))
    return refuseStamp(EAGAIN, takenMeanwhile, true);
  // The access time is left to the system, unless the open found a file system that drops a
  // request leaving it alone (it then carries the access time the open read).
  const timespec times[2] = {
      {static_cast<std::time_t>(handle.accessedSeconds),
       handle.sendsAccessTime ? static_cast<long>(handle.accessedNanoseconds) : UTIME_OMIT},
      {moment, 0}};
  if (futimens(handle.value, times) != 0)
    return refuseStamp(errno, nullptr, false);
  // Some file systems answer success and keep another time: one beyond their range (ext4 with
  // small inodes ends in 2038), a rounded one, or none. The time read back decides; only when it
  // cannot be read does the system's answer stand, since the file has most likely changed and a
  // changed file must not go unreported.
  struct stat status {};
  const bool readBack = fstat(handle.value, &status) == 0;
  // Read after the write and its read back: a run stopped between them is seen too.
  if (leaseMayBeGone(handle))
    return takeBack(handle, readBack ? status.st_mtime : moment, EAGAIN, takenMeanwhile, true);
  // The moment names exactly these words, so a file that kept it needs no conversion; another
  // time within the same two seconds still packs alike.
  if (!readBack || status.st_mtime == moment)
    return 0;
  std::uint16_t keptTime = 0;
  std::uint16_t keptDate = 0;
  packModified(status.st_mtime, keptTime, keptDate);
  if (keptTime != time || keptDate != date)
    return takeBack(handle, status.st_mtime, ERANGE, "The file system did not keep the time",
                    false);
  return 0;
}

void getStampRefusal(StampRefusal &refusal) {
  refusal = lastRefusal;
}

} // namespace platform
