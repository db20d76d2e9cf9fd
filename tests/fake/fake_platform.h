// An in-memory platform for unit tests: files with stamps and attributes, a settable clock,
// counted pauses, a recording console and a captured standard output. It lets a test produce what
// the real system cannot on demand: a file locked for exactly N open attempts, a stamp the system
// refuses, a lost standard output.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

namespace fake {

struct FakeFile {
  std::string path; ///< as stored, "/"-separated, relative to the fake's one root
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  bool readOnly = false;
  bool directory = false;
  bool hidden = false;
  std::string content;
  int lockedAttempts = 0;    ///< open attempts still to fail as if another program held it
  bool refusesStamp = false; ///< setFileDateTime fails on it
  int openAttempts = 0;      ///< every openDenyAll on it, failed or not
  int stampWrites = 0;       ///< successful setFileDateTime calls
};

/// Forgets every file, the clock, the pauses, the console and the output.
void reset();

/// Adds (or replaces) a file; the path uses "/" and is stored as given, in its case.
FakeFile &addFile(const std::string &path, std::uint16_t time = 0, std::uint16_t date = 0);
FakeFile &addDirectory(const std::string &path);

/// The file a path names, ignoring letter case and "\" versus "/"; nullptr when there is none.
FakeFile *findFile(const std::string &path);

void setClock(const platform::SystemDateTime &now);

int pauseCount();
unsigned pausedMilliseconds();

/// Standard output written so far; takeOutput also empties it.
std::string output();
std::string takeOutput();
std::string errorOutput();

/// Makes finishStandardOutput report a lost write with this reason.
void failStandardOutput(const std::string &reason);

/// Console: rows reported, keys answered so far, and a transcript in which characters stand as
/// themselves and every other operation as a tag: <attr XX> (hex), <clear>, <eol>, <key>.
void setConsoleRows(int rows);
int keysRead();
std::string consoleTranscript();
std::uint8_t consoleAttribute();

} // namespace fake
