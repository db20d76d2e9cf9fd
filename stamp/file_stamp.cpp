// The packed stamp's operations.
#include "stamp/file_stamp.h"

#include "stamp/held_file.h"

#include <cstring>

namespace {

// Each field is masked to its own bits, so an outsized value cannot spill into its neighbour.
// Halving drops an odd second: 15:33:00 gives 0x7800 | 0x0420 = 0x7C20, while 59 seconds is kept
// as 29 and reads back as 58.
std::uint16_t packTime(int hours, int minutes, int seconds) {
  return static_cast<std::uint16_t>(((hours & 0x1F) << 11) | ((minutes & 0x3F) << 5) |
                                    ((seconds / 2) & 0x1F));
}

// Takes years counted from 1980, not a calendar year: for 10/22/1994 the caller passes 14, which
// gives 0x1C00 | 0x0140 | 0x0016 = 0x1D56.
std::uint16_t packDate(int yearsSince1980, int month, int day) {
  return static_cast<std::uint16_t>(((yearsSince1980 & 0x7F) << 9) | ((month & 0x0F) << 5) |
                                    (day & 0x1F));
}

bool isBetween(char c, char low, char high) {
  return c >= low && c <= high;
}

/// The decimal number at the start of the text: a run of digits ending at the first non-digit.
int leadingNumber(const char *text) {
  // There is no overflow check: the callers settle the text's length and shape first, so at most
  // four digits are read. Text that starts with no digit gives 0.
  int number = 0;
  for (; isBetween(*text, '0', '9'); ++text)
    number = number * 10 + (*text - '0');
  return number;
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table unchecked.
int daysInMonth(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year))
    return 29;
  return days[month - 1];
}

/// Writes `value` into `field` as exactly `width` decimal digits, padded with "0".
void putDigits(char *field, int value, int width) {
  // Filled from the right, so a short value gets leading zeros (5 in two places gives 05) and
  // digits beyond the width would be dropped.
  for (int i = width - 1; i >= 0; --i) {
    field[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

} // namespace

// Both words come from one reading of the clock, so the date and the time cannot fall on different
// sides of midnight.
void captureClock(FileStamp &stamp) {
  platform::SystemDateTime now;
  platform::getSystemDateTime(now);
  // The packed date holds 1980 to 2107 only; a clock outside that range reads as its nearest
  // end, as a file's own stamp does, instead of wrapping into another century.
  if (now.year < 1980) {
    now = platform::SystemDateTime();
    now.year = 1980;
  } else if (now.year > 2107) {
    now = platform::SystemDateTime();
    now.year = 2107;
    now.month = 12;
    now.day = 31;
    now.hours = 23;
    now.minutes = 59;
    now.seconds = 58;
  }
  stamp.time = packTime(now.hours, now.minutes, now.seconds);
  stamp.date = packDate(now.year - 1980, now.month, now.day);
}

int parseTime(const char *text, FileStamp &stamp) {
  // The exact length is settled first, so that the fixed indexes below stay inside the text.
  if (std::strlen(text) != 8)
    return 1;
  const bool shaped = isBetween(text[0], '0', '2') && isBetween(text[1], '0', '9') &&
                      text[2] == ':' && isBetween(text[3], '0', '5') &&
                      isBetween(text[4], '0', '9') && text[5] == ':' &&
                      isBetween(text[6], '0', '5') && isBetween(text[7], '0', '9');
  if (!shaped)
    return 1;
  const int hours = leadingNumber(text);
  // The shape check looks at each digit alone and lets 24 to 29 through.
  if (hours > 23)
    return 1;
  stamp.time = packTime(hours, leadingNumber(text + 3), leadingNumber(text + 6));
  return 0;
}

int parseDate(const char *text, FileStamp &stamp) {
  const std::size_t length = std::strlen(text);
  if (length != 8 && length != 10)
    return 1;
  const auto isSeparator = [](char c) { return c == '-' || c == '/'; };
  const bool shaped = isBetween(text[0], '0', '1') && isBetween(text[1], '0', '9') &&
                      isSeparator(text[2]) && isBetween(text[3], '0', '3') &&
                      isBetween(text[4], '0', '9') && isSeparator(text[5]) &&
                      isBetween(text[6], '0', '9') && isBetween(text[7], '0', '9');
  if (!shaped)
    return 1;
  const int month = leadingNumber(text);
  const int day = leadingNumber(text + 3);
  const int year = leadingNumber(text + 6);
  int yearsSince1980 = 0;
  if (length == 10) {
    // The shape check covers only the year's first two characters. A stray one after them ends the
    // number early and is refused here: "20x9" reads as 20.
    if (year < 1980 || year > 2099)
      return 1;
    yearsSince1980 = year - 1980;
  } else {
    if (year < 80 || year > 99)
      return 1;
    yearsSince1980 = year - 80;
  }
  // The order matters: || stops at the first true test, so daysInMonth never sees a month outside
  // its table.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(month, yearsSince1980 + 1980))
    return 1;
  stamp.date = packDate(yearsSince1980, month, day);
  return 0;
}

void takeTime(FileStamp &stamp, const FileStamp &source) {
  stamp.time = source.time;
}

void takeDate(FileStamp &stamp, const FileStamp &source) {
  stamp.date = source.date;
}

void formatStamp(const FileStamp &stamp, std::string &text) {
  // Every field fits its width (the largest values a packed word holds are 63 and 2107), so the
  // text always has this shape.
  text.assign("MM/DD/YYYY HH:MM:SS");
  putDigits(&text[0], (stamp.date >> 5) & 0x0F, 2);
  putDigits(&text[3], stamp.date & 0x1F, 2);
  putDigits(&text[6], ((stamp.date >> 9) & 0x7F) + 1980, 4);
  putDigits(&text[11], (stamp.time >> 11) & 0x1F, 2);
  putDigits(&text[14], (stamp.time >> 5) & 0x3F, 2);
  putDigits(&text[17], (stamp.time & 0x1F) * 2, 2);
}

int readStamp(const char *path, FileStamp &stamp) {
  platform::FileAttributes attributes;
  if (platform::getFileAttributes(path, attributes) != 0)
    return 1;
  platform::FileHandle handle;
  if (openExclusive(path, platform::AccessMode::Read, handle) != 0)
    return 1;
  // Read into a local, so that a failure leaves the caller's stamp as it was.
  FileStamp read;
  const int status = platform::getFileDateTime(handle, read.time, read.date);
  // Closed before the status is looked at, so that a failed read does not leave the file held.
  platform::closeFile(handle);
  if (status != 0)
    return 1;
  stamp = read;
  return 0;
}
