// An in-memory platform for unit tests: files with stamps and attributes, a settable clock,
// counted pauses, a recording console and a captured standard output. It lets a test produce what
// the real system cannot on demand: a file locked for exactly N open attempts, a stamp the system
// refuses, a read error at a chosen byte, a lost standard output, a job held in the middle of
// writing a stamp until the test lets it go. Its services may be called from several threads at
// once, as the real ones are.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fake {

/// What a file's file system keeps of a stamp that it answers with success.
enum class KeepsStamp {
  Exactly,
  Nothing,      ///< the request is dropped: the file keeps its stamp
  WholeMinutes, ///< the seconds are cut off
};

struct FakeFile {
  std::string path; ///< as stored, "/"-separated, relative to the fake's one root
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  bool readOnly = false;
  bool directory = false;
  bool hidden = false;
  bool special = false;     ///< a FIFO: neither a folder nor an ordinary file
  bool kindUnknown = false; ///< the search hands it out without telling what kind it is
  std::string content;
  int lockedAttempts = 0;    ///< open attempts still to fail as if another program held it
  bool refusesStamp = false; ///< setFileDateTime fails on it
  /// Calls of getFileAttributes and openDenyAll on it still to fail for want of memory, as a
  /// system short of it may answer any call.
  int wantsMemory = 0;
  /// An open for writing is refused as the system refuses a user who may not write it, though
  /// the file has no read-only attribute.
  bool refusesWriting = false;
  KeepsStamp keeps = KeepsStamp::Exactly;
  /// A stamp not kept is taken back as the real platforms take it back, unless the file system
  /// drops that too: the file then keeps what it made of the stamp.
  bool dropsTakeBack = false;
  /// Stamps still to find that another program took the file while they were written (a run
  /// held up past the lease-break time): refused as held, the stamp taken back.
  int stampsTakenMeanwhile = 0;
  int openAttempts = 0;                    ///< every openDenyAll on it, failed or not
  int stampWrites = 0;                     ///< setFileDateTime calls that reached the file system
  std::vector<std::uint64_t> attemptTimes; ///< elapsedMilliseconds at every openDenyAll on it
  /// Reads deliver the content up to this byte; the read that would go past it fails.
  std::size_t failReadAt = static_cast<std::size_t>(-1);
};

/// Forgets every file, the clock, the pauses, the console and the output.
void reset();

/// Adds (or replaces) a file; the path uses "/" and is stored as given, in its case.
FakeFile &addFile(const std::string &path, std::uint16_t time = 0, std::uint16_t date = 0);
FakeFile &addDirectory(const std::string &path);

/// Gives the file at `target` a second name, as a hard link does: one file, one identity.
FakeFile &addLink(const std::string &path, const std::string &target);

/// The file a path names, ignoring letter case and "\" versus "/"; nullptr when there is none.
FakeFile *findFile(const std::string &path);

void setClock(const platform::SystemDateTime &now);

/// After every reading, the clock moves on by this many seconds (0, the default: it stands).
void advanceClockOnEveryRead(int seconds);
int clockReadings();

/// The clock elapsedMilliseconds reads: real time since reset, plus every pause, plus what the
/// test moves it by.
void advanceElapsed(unsigned milliseconds);

/// startThread starts this many threads after reset, then answers 1 (-1, the default: no cap).
void capThreadStarts(int threads);
int threadsStarted();
int threadStartsRefused();

/// What getEnvironmentVariable finds (nothing is set after reset) and processorCount answers.
void setEnvironmentVariable(const std::string &name, const std::string &value);
void setProcessorCount(unsigned count);

/// The next setFileDateTime on the file that the path names waits, with the file open, until
/// releaseStampWrite. waitUntilStampHeld returns once a call waits there.
void holdStampWrite(const std::string &path);
void releaseStampWrite(const std::string &path);
void waitUntilStampHeld(const std::string &path);

/// Waits up to `milliseconds` for the predicate, asked under the fake's lock whenever a service
/// was called; true when it came to hold. For showing that something does not happen while a
/// job is held: it would, within that time, if the rule it guards were broken.
bool waitForCalls(const std::function<bool()> &predicate, unsigned milliseconds);

/// The opens, closes, stamp writes and stamps taken back so far, in order: "open NAME", "close
/// NAME", "stamp NAME", "take back NAME" with each file's stored path.
std::vector<std::string> events();

/// How many service calls came from another thread than the one that called reset.
int callsFromOtherThreads();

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
