// What the fuzz targets share: a check that stops the run with its reason (libFuzzer then keeps the
// input), the fake platform's files in a known state, and the checks that a report agrees with the
// stamps the files really carry.
#pragma once

#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fuzzing {

/// Prints the reason and the offending detail, then aborts so that libFuzzer saves the input.
void require(bool held, const char *reason, const std::string &detail = std::string());

/// The stamp in report form, MM/DD/YYYY HH:MM:SS.
std::string stampText(const FileStamp &stamp);

/// The input bytes, which may hold zeros, as a string.
std::string bytesOf(const std::uint8_t *data, std::size_t size);

/// Splits at every occurrence of the separator; an input without one is one piece.
std::vector<std::string> splitAt(const std::string &text, char separator);

/// Every line of the text, without its line feed; a text that does not end in a line feed breaks
/// the check (every message and report line ends in one).
std::vector<std::string> linesOf(const std::string &output);

/// The stamp every fake file carries when a case starts.
constexpr FileStamp initialStamp{0x1234, 0x1A42}; // 02/02/1993 02:17:40

/// The files of the fake platform every stamping target starts from: ordinary files at the top
/// and in subfolders (one name in lower case), a read-only file, a file locked by another program,
/// a file whose stamp the system refuses, a hidden file, a dot-file, a folder, a master file and a
/// list file naming some of them.
void addStandardFiles();

/// Time and date words of every fake file, by its upper-cased path.
std::map<std::string, FileStamp> stampsOfStandardFiles();

/// Checks report lines and "Could not open: " messages of a run against the fake files: a file
/// named in a report line now carries the stamp of its last report line; a file whose stamp
/// changed was reported; with only /t: (or only /d:) every file kept its own date (or time).
/// `before` is stampsOfStandardFiles() taken when the case started.
void checkReportAgainstFiles(const std::vector<std::string> &lines,
                             const std::map<std::string, FileStamp> &before,
                             const ModeFlags &modeFlags);

/// True when the line has the report form: a stamp, two spaces and a path.
bool isReportLine(const std::string &line);

} // namespace fuzzing
