// Get and Set File Date and Time on a handle. The system hands a file's last-write time over in
// universal time; the program's packed stamp is local time. On most file systems each conversion
// uses the time-zone rule in force on the date being converted, so a file written in summer
// reads back with the summer offset even in winter. FAT keeps local time itself, converted by
// the system with the offset in force now; the same offset here makes its directory entry hold
// exactly the stamp asked for.
#include "platform/win32/local_time.h"
#include "platform/win32/windows_support.h"

namespace platform {
namespace {

constexpr WORD FirstYear = 1980; // year 0 of the packed date
constexpr WORD LastYear = 2107;  // year 127

bool isSameSecond(const SYSTEMTIME &left, const SYSTEMTIME &right) {
  return left.wYear == right.wYear && left.wMonth == right.wMonth && left.wDay == right.wDay &&
         left.wHour == right.wHour && left.wMinute == right.wMinute &&
         left.wSecond == right.wSecond;
}

/// Packs a local time; a time the packed form cannot hold reads as the nearest one it can.
void pack(const SYSTEMTIME &local, std::uint16_t &time, std::uint16_t &date) {
  if (local.wYear < FirstYear) {
    time = 0;
    date = static_cast<std::uint16_t>((1 << 5) | 1);
    return;
  }
  if (local.wYear > LastYear) {
    time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    date = static_cast<std::uint16_t>(((LastYear - FirstYear) << 9) | (12 << 5) | 31);
    return;
  }
  time =
      static_cast<std::uint16_t>((local.wHour << 11) | (local.wMinute << 5) | (local.wSecond / 2));
  date = static_cast<std::uint16_t>(((local.wYear - FirstYear) << 9) | (local.wMonth << 5) |
                                    local.wDay);
}

SYSTEMTIME unpack(std::uint16_t time, std::uint16_t date) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(FirstYear + (date >> 9));
  local.wMonth = static_cast<WORD>((date >> 5) & 0x0F);
  local.wDay = static_cast<WORD>(date & 0x1F);
  local.wHour = static_cast<WORD>(time >> 11);
  local.wMinute = static_cast<WORD>((time >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((time & 0x1F) * 2);
  return local;
}

int readDateTime(HANDLE file, win32::LocalTimeRule rule, std::uint16_t &time, std::uint16_t &date) {
  FILETIME lastWrite;
  if (!GetFileTime(file, nullptr, nullptr, &lastWrite))
    return win32::failWithLastError();
  SYSTEMTIME universal;
  if (!FileTimeToSystemTime(&lastWrite, &universal))
    return win32::failWithLastError();
  // Far outside the packed range no zone rule can bring the time inside it: a file dated 1601
  // (a last-write time of 0) reads as the first stamp without asking for that year's rule.
  if (universal.wYear < FirstYear - 1 || universal.wYear > LastYear + 1) {
    pack(universal, time, date);
    return 0;
  }
  SYSTEMTIME local;
  if (win32::toLocal(universal, rule, local) != 0)
    return 1;
  pack(local, time, date);
  return 0;
}

} // namespace

int getFileDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date) {
  HANDLE file = win32::systemHandle(handle);
  return readDateTime(file, win32::ruleOfFile(file), time, date);
}

int getOpenedDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date) {
  // The handle denies every other open, so the file still carries what the open found.
  return getFileDateTime(handle, time, date);
}

namespace {

/// The stamp written and read back; `refusal` filled for an answer of 1.
int writeStamp(FileHandle handle, std::uint16_t time, std::uint16_t date, StampRefusal &refusal) {
  const SYSTEMTIME local = unpack(time, date);
  FILETIME unused;
  if (!SystemTimeToFileTime(&local, &unused))
    return win32::failWith("The stamp names no valid date and time");
  HANDLE file = win32::systemHandle(handle);
  const win32::LocalTimeRule rule = win32::ruleOfFile(file);
  SYSTEMTIME universal;
  if (win32::toUniversal(local, rule, universal) != 0)
    return 1;
  // The hour skipped when the clocks go forward converts to some universal time all the same;
  // the file would read back another stamp than the one reported, so the stamp is refused.
  SYSTEMTIME readBack;
  if (win32::toLocal(universal, rule, readBack) != 0)
    return 1;
  if (!isSameSecond(readBack, local))
    return win32::failWith("The local time does not exist in this time zone");
  FILETIME lastWrite;
  if (!SystemTimeToFileTime(&universal, &lastWrite))
    return win32::failWithLastError();
  // The access and creation times are left as they are.
  if (!SetFileTime(file, nullptr, nullptr, &lastWrite))
    return win32::failWithLastError();
  // Read back through the same handle: a file system that rounds, clamps or drops the time
  // answers success all the same, and the report must show only stamps the file carries.
  std::uint16_t storedTime = 0;
  std::uint16_t storedDate = 0;
  if (readDateTime(file, rule, storedTime, storedDate) != 0)
    return 1;
  if (storedTime != time || storedDate != date) {
    // The open reads no time of the file here, so there is none to take the stamp back to: the
    // file keeps what its file system made of the stamp, as the read back shows it.
    refusal.leftAsItWas = false;
    refusal.carried.year = (storedDate >> 9) + FirstYear;
    refusal.carried.month = (storedDate >> 5) & 0x0F;
    refusal.carried.day = storedDate & 0x1F;
    refusal.carried.hours = storedTime >> 11;
    refusal.carried.minutes = (storedTime >> 5) & 0x3F;
    refusal.carried.seconds = (storedTime & 0x1F) * 2;
    return win32::failWith("The file system did not keep the time");
  }
  return 0;
}

} // namespace

int setFileDateTime(FileHandle handle, std::uint16_t time, std::uint16_t date) {
  StampRefusal refusal;
  if (writeStamp(handle, time, date, refusal) == 0)
    return 0;
  win32::threadFailure(true)->stampRefusal = refusal;
  return 1;
}

void getStampRefusal(StampRefusal &refusal) {
  const win32::ThreadFailure *failure = win32::threadFailure(false);
  refusal = failure == nullptr ? StampRefusal{} : failure->stampRefusal;
}

} // namespace platform
