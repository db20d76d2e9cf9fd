// The time and date grammars against an oracle of their own: a regular expression for the shape,
// the C library's calendar for the days of each month, and the packed words built field by field.
// An accepted value must also survive the report form: printed, then parsed again, it gives the
// same word.
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <ctime>
#include <regex>
#include <string>

namespace {

using fuzzing::require;

/// -1 when the oracle refuses the time, else the packed time word.
long expectedTime(const std::string &text) {
  static const std::regex shape("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
  if (!std::regex_match(text, shape))
    return -1;
  const int hours = std::stoi(text.substr(0, 2));
  const int minutes = std::stoi(text.substr(3, 2));
  const int seconds = std::stoi(text.substr(6, 2));
  if (hours > 23)
    return -1;
  return (hours << 11) | (minutes << 5) | (seconds / 2);
}

/// True when the C library's calendar has this day: timegm normalises a day that does not exist
/// (February 30th becomes March 2nd), so a changed day or month means it was not a real day.
bool isCalendarDay(int year, int month, int day) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = 12;
  const time_t moment = timegm(&fields);
  std::tm back{};
  gmtime_r(&moment, &back);
  return back.tm_year == year - 1900 && back.tm_mon == month - 1 && back.tm_mday == day;
}

/// -1 when the oracle refuses the date, else the packed date word.
long expectedDate(const std::string &text) {
  // Positions 8 and 9 of a ten-character date are not tested one by one.
  static const std::regex shape("[01][0-9][-/][0-3][0-9][-/][0-9][0-9]");
  if ((text.size() != 8 && text.size() != 10) || !std::regex_match(text.substr(0, 8), shape))
    return -1;
  const int month = std::stoi(text.substr(0, 2));
  const int day = std::stoi(text.substr(3, 2));
  // The year is the run of digits from position 6; a ten-character date whose year is cut short
  // by a non-digit falls outside the range below.
  std::size_t digits = 6;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
    ++digits;
  const int year = std::stoi(text.substr(6, digits - 6));
  int fullYear = 0;
  if (text.size() == 10) {
    if (year < 1980 || year > 2099)
      return -1;
    fullYear = year;
  } else {
    if (year < 80 || year > 99)
      return -1;
    fullYear = 1900 + year;
  }
  if (month < 1 || month > 12 || day < 1 || !isCalendarDay(fullYear, month, day))
    return -1;
  return ((fullYear - 1980) << 9) | (month << 5) | day;
}

void checkTime(const char *text) {
  FileStamp stamp{0xA5A5, 0x5A5A};
  const int status = parseTime(text, stamp);
  const long expected = expectedTime(text);
  require(status == 0 || status == 1, "parseTime returned neither 0 nor 1", text);
  require(stamp.date == 0x5A5A, "parseTime touched the date word", text);
  require((status == 0) == (expected >= 0), "parseTime disagrees with the oracle", text);
  if (status != 0) {
    require(stamp.time == 0xA5A5, "a refused time changed the stamp", text);
    return;
  }
  require(stamp.time == expected, "parseTime packed the wrong time word", text);
  const std::string printed = fuzzing::stampText(stamp).substr(11);
  FileStamp again{0, 0};
  require(parseTime(printed.c_str(), again) == 0 && again.time == stamp.time,
          "a printed time does not parse back to its word", printed);
}

void checkDate(const char *text) {
  FileStamp stamp{0xA5A5, 0x5A5A};
  const int status = parseDate(text, stamp);
  const long expected = expectedDate(text);
  require(status == 0 || status == 1, "parseDate returned neither 0 nor 1", text);
  require(stamp.time == 0xA5A5, "parseDate touched the time word", text);
  require((status == 0) == (expected >= 0), "parseDate disagrees with the oracle", text);
  if (status != 0) {
    require(stamp.date == 0x5A5A, "a refused date changed the stamp", text);
    return;
  }
  require(stamp.date == expected, "parseDate packed the wrong date word", text);
  const std::string printed = fuzzing::stampText(stamp).substr(0, 10);
  FileStamp again{0, 0};
  require(parseDate(printed.c_str(), again) == 0 && again.date == stamp.date,
          "a printed date does not parse back to its word", printed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The parsers see C strings, as the command line hands them over: the text ends at a zero.
  const std::string bytes = fuzzing::bytesOf(data, size);
  const std::string text(bytes.c_str());
  checkTime(text.c_str());
  checkDate(text.c_str());
  return 0;
}
