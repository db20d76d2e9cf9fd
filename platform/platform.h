// The operating-system services the program relies on, one function for each DOS service it
// replaces. Every variant (posix/, win32/, the test fake) implements exactly this header; the
// program's own code calls nothing else of the system.
//
// Every operation returns 0 for success and 1 for failure. Why the last call failed is kept by the
// seam, already turned into text (lastErrorText), so callers never look at errno or GetLastError.
//
// The file, clock, pause and environment services may be called from several threads at once,
// and none depends on what an earlier call left behind: the workers of a run stamp files side by
// side. lastErrorText is each thread's own. The console, and the two output streams, are for one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace platform {

/// The reason for the most recent failure of any call below made by this thread, in the system's
/// words ("Permission denied"); an empty text when nothing has failed on it yet.
const char *lastErrorText();

/// Whether the most recent failure of any call below made by this thread was for want of memory,
/// the program's or the system's. Such a failure says nothing of the file the call was about: it
/// may well exist, and only an end of the run is a true answer to it.
bool lastFailureForWantOfMemory();

/// What a file is, not how it was named: two names of one file (hard links, a symbolic link and
/// its target, "./x" and "x") have equal identities.
struct FileIdentity {
  bool known = false; ///< false when the system could not tell; then nothing is equal to it
  std::uint64_t device = 0;
  std::uint64_t file = 0;
};

inline bool isSameFile(const FileIdentity &a, const FileIdentity &b) {
  return a.known && b.known && a.device == b.device && a.file == b.file;
}

// --- Find First Matching File (4Eh) and Find Next Matching File (4Fh), search attribute 0 ---

/// How a service below reads the path it is handed. Typed: a DOS path as the user wrote it, on the
/// command line or in a list file ("\" and "/" separate, a leading "X:" names the drive, letters in
/// any case). Found: `directory` + `name` of a search, the host's own words for the match, which
/// the service reaches byte for byte: a stored name may hold what a typed path would translate.
enum class PathWords { Typed, Found };

/// One search. The caller owns it, so two searches (a command-line specification and a list
/// file's line) never disturb each other. `name` is the current match as stored in its directory,
/// in its real case. `directory` + `name`, handed over as PathWords::Found, is a path that every
/// service below reaches the match by, in the words the system finds fastest (they may differ
/// from the specification's, which the report shows). The rest belongs to the platform.
struct FindRecord {
  std::string name;
  std::string directory;
  std::vector<std::string> matches;
  std::size_t nextMatch = 0;
  /// false: the current match may still turn out not to be an ordinary file; the stamping job
  /// decides.
  bool kindKnown = true;
  /// true: the matches lie on a file system that a server or another process answers for (a
  /// share), where every call waits for an answer and more of them in flight at once pay.
  bool onSharedFileSystem = false;
  /// The current match's identity when the search told it with its kind (a regular file its
  /// listing named, or a link it followed to one): then the file needs no look of its own
  /// before it is opened. known false otherwise.
  FileIdentity identity;
  /// For each match, whether its kind is known (none: all are); the platform's own.
  std::vector<bool> matchKindsKnown;
  /// For each match, the file the search told (none: no match was); the platform's own.
  std::vector<FileIdentity> matchIdentities;
  /// What the platform keeps of this record's last search for its next one: a list file searches
  /// once per line, mostly in one directory.
  std::shared_ptr<void> kept;
};

/// Starts a search for ordinary files that match the specification, whose last component may
/// hold "?" and "*". 0: the first match is in record.name. 1: nothing matches, or the search
/// failed for want of memory (lastFailureForWantOfMemory), which says nothing of the files. The
/// first match is always known to be an ordinary file, so "nothing matches" is told here; a later
/// one may be handed out with its kind not known yet (kindKnown false).
int findFirst(const char *specification, FindRecord &record);

/// 0: the next match is in record.name. 1: the matches are exhausted.
int findNext(FindRecord &record);

// --- Get File Attributes (4300h) ---

struct FileAttributes {
  bool readOnly = false;    ///< the DOS read-only attribute: the file may not be written
  bool ordinaryFile = true; ///< a regular file, or a link to one
  FileIdentity identity;    ///< the file the path reaches, links followed
};

/// 0: the path exists and its attributes are filled in. 1: it does not exist; ordinaryFile is
/// then false when the path names a link that leads nowhere (which a search never selects), and
/// untouched otherwise.
int getFileAttributes(const char *path, FileAttributes &attributes,
                      PathWords words = PathWords::Typed);

// --- Open File with sharing mode "deny read and write" (3Dh), Read File (3Fh), Close (3Eh) ---

enum class AccessMode { Read, ReadWrite };

/// An open file, valid from a successful openDenyAll to its closeFile.
struct FileHandle {
  int value = -1;
  /// The file's last access and last write as the open found them, in seconds and nanoseconds
  /// since the epoch, as the file system keeps them: a stamp the file system does not keep is
  /// taken back by setting these again, and a half the run leaves alone is read from the last
  /// write without a further call. A platform that cannot fill them leaves them 0 (and then
  /// never takes a stamp back). The rest of the program leaves them alone.
  std::int64_t accessedSeconds = 0;
  std::int64_t accessedNanoseconds = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  /// true where the file system drops a request that leaves the access time alone (a FUSE
  /// daemon may answer it with success and keep nothing): a stamp set through the handle then
  /// sends the access time above back with the new last-write time. false: left to the system.
  bool sendsAccessTime = false;
  /// Where the open's test that no other program has the file is one the system may end by
  /// itself while the file is open (a Linux lease, which the kernel takes away once another
  /// program's open has waited its lease-break time), a reading of a clock that only moves
  /// forward, in nanoseconds, taken before the test was made; 0 where the test stands until the
  /// close. setFileDateTime compares it with the clock to tell when the test may have ended.
  std::int64_t sharingTestSince = 0;
};

/// One attempt to open an existing file so that every other open of it is refused meanwhile.
/// Fails at once, never waits, when another open holds the file; never creates a file.
int openDenyAll(const char *path, AccessMode mode, FileHandle &handle,
                PathWords words = PathWords::Typed);

/// Whether the most recent failure of openDenyAll on this thread is another program's hold of the
/// file (open, locked or running elsewhere), which a later attempt may find gone: only then is the
/// open tried again. false for a refusal that no wait changes (no such file, no permission, a
/// read-only file or file system, a folder or other non-file).
bool lastFailureIsHeld();

/// Reads up to `size` bytes. 0 with `count` bytes read (0 at the end of the file); 1 on a read
/// error, with `count` 0.
int readFile(FileHandle handle, char *buffer, std::size_t size, std::size_t &count);

int closeFile(FileHandle handle);

// --- Get and Set File Date and Time on a handle (5700h and 5701h) ---

/// The packed last-write time and date words of an open file.
int getFileDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date);

/// The packed words as the open found them, with the file already held: the same answer as
/// getFileDateTime right after the open, without asking the system again.
int getOpenedDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date);

/// 0 only when the file now carries exactly this stamp, as read back through the handle at the
/// packed form's resolution, written while no other program had the file; 1 when the system
/// refused it, kept another time (a time beyond the file system's range, one it rounds or
/// drops), the stamp names a moment that does not exist on this system (a skipped
/// daylight-saving hour), or another program took the file while the stamp was being written.
/// A stamp written and not kept is taken back: the file is given again both times the open
/// found, and read back, before the answer. getStampRefusal tells what a 1 left on the file.
/// Costs no call beyond the write and one read back unless the stamp was not kept, or the
/// sharing test may have ended (see FileHandle::sharingTestSince).
int setFileDateTime(FileHandle handle, std::uint16_t time, std::uint16_t date);

// --- Get Date (2Ah) and Get Time (2Ch) ---

struct SystemDateTime {
  int year = 1980; ///< full year, such as 1994
  int month = 1;
  int day = 1;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

/// The local date and time, read in one call so that midnight cannot fall between the two.
void getSystemDateTime(SystemDateTime &now);

// --- Process start-up: the argument vector built from the command tail ---

/// The program's arguments as UTF-8 texts, the first its own name, from main's `count` and
/// `arguments`: passed on as they came where the system hands them over in the program's texts,
/// rebuilt from the command line the system keeps where main's vector is a narrower form of it
/// (UTF-16 handed over in a code page that may lack a name's letters). Called once, by main,
/// before any other thread starts.
std::vector<std::string> programArguments(int count, char **arguments);

// --- What a stamp that setFileDateTime refused left on the file ---

/// What this thread's last setFileDateTime that answered 1 left on the file.
struct StampRefusal {
  /// true: another program took the file while the stamp was being written (the run was held
  /// up, stopped or paused, for longer than the system lets a waiting open wait): the stamp was
  /// not written, or was taken back, and the file carries what the open found. As after an open
  /// refused as held (lastFailureIsHeld), a later attempt may stamp it. Never true together with
  /// a changed file (leftAsItWas false): a stamp that could not be taken back is not tried again.
  bool held = false;
  /// false: the file system kept neither the stamp nor the times the open found when they were
  /// put back; the file now carries `carried`, which nothing else will report. true: it carries
  /// the stamp the open found (as far as a read back shows).
  bool leftAsItWas = true;
  /// When leftAsItWas is false: the local date and time of the last write the file now carries,
  /// to the second, its year whatever the file system made of it (hundredths 0).
  SystemDateTime carried;
};

/// Fills `refusal` for this thread's last setFileDateTime that answered 1; a setFileDateTime
/// that answered 0 leaves it unchanged.
void getStampRefusal(StampRefusal &refusal);

// --- The process's environment and the machine it runs on ---

/// 0: the environment variable is set, its text in `value` (which may be empty). 1: it is not set.
int getEnvironmentVariable(const char *name, std::string &value);

/// How many processors this process may run on; at least 1.
unsigned processorCount();

// --- A real-time pause ---

void pauseMilliseconds(unsigned milliseconds);

/// Milliseconds on a clock that only moves forward, from a start of its own: for telling when a
/// pause that was scheduled, rather than slept, is over.
std::uint64_t elapsedMilliseconds();

// --- Threads that stamp files side by side ---

/// A thread started by startThread, joined once by joinThread.
struct ThreadHandle {
  std::shared_ptr<void> kept;
};

/// Runs `work(argument)` on a thread of its own. 0: it runs. 1: the system could not start one
/// (a process or thread cap, no memory); nothing runs, and lastErrorText says why.
int startThread(void (*work)(void *), void *argument, ThreadHandle &thread);

/// Waits until the thread's work has returned.
void joinThread(ThreadHandle &thread);

// --- The text console (video BIOS and Direct Console Input without echo, 07h) ---

/// Rows of the console window, read when asked.
int consoleRows();

/// Bits 0-3 foreground, 4-6 background, 7 blink, as on the PC.
void consoleSetAttribute(std::uint8_t attribute);

void consoleWriteChar(char character);
void consoleWriteString(const char *text);

/// Every cell blank in the current attribute, cursor to the top-left corner.
void consoleClearWindow();

/// From the cursor to the right edge of its row; the cursor stays.
void consoleClearToEndOfLine();

/// Waits for one key, not echoed, and throws it away; end of input answers too.
void consoleReadKey();

// --- Standard output (handle 1) and standard error (handle 2) as text streams ---

std::ostream &standardOutput();
std::ostream &standardError();

/// Flushes standard output at the end of the run. 0: everything written reached it. 1: some
/// output was lost (lastErrorText says why).
int finishStandardOutput();

} // namespace platform
