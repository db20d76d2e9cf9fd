// The file stamp: a last-write date and time in the packed two-word form, and every operation on
// it: from the clock and from typed text, half copies, report form, and reading it from a named
// file (the per-file job, stamp/file_job, writes it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

/// Time word: bits 0-4 seconds/2, 5-10 minutes, 11-15 hours.
/// Date word: bits 0-4 day, 5-8 month, 9-15 years since 1980.
struct FileStamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

/// Sets both words from the system clock (hundredths dropped, odd seconds rounded down).
void captureClock(FileStamp &stamp);

/// "hh:mm:ss", 24-hour. 0: the time word is set. 1: refused, the stamp untouched.
int parseTime(const char *text, FileStamp &stamp);

/// "mm/dd/yy" (1980-1999) or "mm/dd/yyyy" (1980-2099); "-" may stand for "/". 0: the date word
/// is set. 1: refused, the stamp untouched.
int parseDate(const char *text, FileStamp &stamp);

/// Copies the source's time (or date) word into the stamp; the other word stays.
void takeTime(FileStamp &stamp, const FileStamp &source);
void takeDate(FileStamp &stamp, const FileStamp &source);

/// Puts MM/DD/YYYY HH:MM:SS in `text`, in place of what it held.
void formatStamp(const FileStamp &stamp, std::string &text);

/// 0: both words read from the named file. 1: it does not exist or could not be opened; the
/// stamp is untouched.
int readStamp(const char *path, FileStamp &stamp);
