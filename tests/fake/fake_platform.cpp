// The fake platform's state and its implementation of every service of platform/platform.h.
#include "tests/fake/fake_platform.h"

#include "platform/host_path.h"
#include "platform/wildcard.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace fake {
namespace {

// Keeps a whole platform in memory: tests arrange files, clock and console through namespace
// `fake`, and the program under test meets them through namespace `platform`. The file, clock and
// thread-start services begin with serviceCall, which takes the one lock, counts calls from
// foreign threads and wakes waiting tests. Paths are looked up by an upper-cased key that leads to
// a shared FakeFile, and an open handle leads to the same object. Failures leave their reason in
// thread-local variables, which the caller must read on the same thread. A test calls reset first,
// which empties the state and makes the calling thread the owner.
struct OpenFile {
  // Borrowed: the entries in State::files own the FakeFile, so an open handle does not keep it
  // alive.
  FakeFile *file = nullptr;
  std::size_t readPosition = 0;
};

std::recursive_mutex &fakeLock();
void noteChange();

/// A text that threads write through a stream, each write under the fake's lock.
struct LockedText : std::streambuf {
  std::string text;
  // Appends the whole block under one hold of the lock, so blocks from several threads never mix
  // within one write. Separate insertions of one statement may still have another thread's text
  // between them.
  std::streamsize xsputn(const char *bytes, std::streamsize count) override {
    std::lock_guard<std::recursive_mutex> guard(fakeLock());
    text.append(bytes, static_cast<std::size_t>(count));
    noteChange();
    return count;
  }
  // The buffer never sets up a put area, so a character put singly arrives here. End-of-file
  // stands for no character: nothing is stored, and not_eof turns the answer into success.
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof()))
      return traits_type::not_eof(character);
    std::lock_guard<std::recursive_mutex> guard(fakeLock());
    text += traits_type::to_char_type(character);
    noteChange();
    return character;
  }
};

/// One name of a file; hard links share the file.
struct Entry {
  // A link has its own name here while FakeFile::path keeps the first one, so findFirst reports
  // this name and the event list reports the other.
  std::string path; ///< the name as stored
  std::shared_ptr<FakeFile> file;
};

struct State {
  std::map<std::string, Entry> files; // key: upper-cased "/"-joined path
  std::map<int, OpenFile> openFiles;
  // reset leaves this counter running, so a handle kept from before a reset does not come to name
  // a file opened after it.
  int nextHandle = 3;
  platform::SystemDateTime clock;
  int pauses = 0;
  unsigned paused = 0;
  LockedText outputText;
  LockedText errorText;
  // The stream holds the address of its buffer, so outputText has to be declared, and thus
  // constructed, before it.
  std::ostream output{&outputText};
  std::ostream errors{&errorText};
  std::string outputFailure;
  int consoleRows = 25;
  int keys = 0;
  std::string transcript;
  std::uint8_t attribute = 0x07;
  int clockStep = 0;
  int clockReadings = 0;
  std::map<std::string, std::string> environment;
  unsigned processors = 1;
  std::set<const FakeFile *> stampHolds;    ///< the next stamp write on each waits
  std::set<const FakeFile *> stampsWaiting; ///< a stamp write waits on each
  std::vector<std::string> events;
  std::thread::id owner = std::this_thread::get_id();
  int foreignCalls = 0;
  // Together with elapsedOffset this makes the elapsed clock: real time since `started`, plus
  // whatever pauses and tests have added.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::uint64_t elapsedOffset = 0;
  int threadCap = -1;
  int threadsStarted = 0;
  int threadStartsRefused = 0;
};

// One lock for the whole fake, taken by every service and every test function; it may be taken
// again by a test's predicate (waitForCalls) while held.
std::recursive_mutex &fakeLock() {
  // Built on first use, so the lock is ready even for a call made during static initialisation.
  static std::recursive_mutex lock;
  return lock;
}

// The _any variant is needed because std::condition_variable waits only on a lock of std::mutex. A
// wait gives up one level of the recursive lock, so whoever waits must hold it just once, or the
// other threads stay shut out.
std::condition_variable_any &somethingHappened() {
  static std::condition_variable_any changed;
  return changed;
}

using Guard = std::unique_lock<std::recursive_mutex>;

void noteChange() {
  somethingHappened().notify_all();
}

State &state() {
  static State instance;
  return instance;
}

/// Every service begins here: the fake's lock, and a note of calls from other threads.
Guard serviceCall() {
  Guard guard(fakeLock());
  if (std::this_thread::get_id() != state().owner)
    ++state().foreignCalls;
  // Waiters are woken before the service has done its work, but they need the lock to test their
  // predicate, so they see the state only once the service lets go of it.
  somethingHappened().notify_all();
  return guard;
}

// One copy for each thread, in the manner of errno: a failure on one thread cannot overwrite the
// reason another is about to read. A successful call leaves the old text in place.
thread_local std::string lastErrorOfThread;
thread_local bool lastWantOfMemory = false;
thread_local bool lastOpenWasHeld = false;
thread_local platform::StampRefusal lastRefusal;

// Joins the components with "/" and folds only a to z, so "src/a.c" becomes "SRC/A.C" while bytes
// outside ASCII letters stay as they are.
std::string keyOf(const std::string &path) {
  const platform::HostPath split = platform::splitHostPath(path.c_str());
  std::string key;
  for (const std::string &component : split.components) {
    if (!key.empty())
      key += '/';
    for (char c : component)
      key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

std::string baseName(const std::string &path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns 1 so that a service can fail in one return statement. The memory flag is cleared so that
// an earlier shortage is not taken for the cause of this failure.
int fail(const char *reason) {
  lastErrorOfThread = reason;
  lastWantOfMemory = false;
  return 1;
}

int failForWantOfMemory() {
  lastErrorOfThread = "Cannot allocate memory";
  lastWantOfMemory = true;
  return 1;
}

/// A failed open: `held` when another program's hold of the file explains it.
int failOpen(const char *reason, bool held) {
  lastOpenWasHeld = held;
  return fail(reason);
}

/// The stamp the file's file system keeps of the one asked for.
void keep(const FakeFile &file, std::uint16_t &time, std::uint16_t &date) {
  switch (file.keeps) {
  case KeepsStamp::Exactly:
    return;
  case KeepsStamp::Nothing:
    time = file.time;
    date = file.date;
    return;
  case KeepsStamp::WholeMinutes:
    // The low five bits hold the seconds in steps of two: 0x6C2F (13:33:30) becomes 0x6C20
    // (13:33:00).
    time = static_cast<std::uint16_t>(time & ~0x1Fu);
    return;
  }
}

void addEvent(const char *what, const FakeFile &file) {
  state().events.push_back(std::string(what) + " " + file.path);
}

FakeFile *fileAt(const std::string &path) {
  auto found = state().files.find(keyOf(path));
  return found == state().files.end() ? nullptr : found->second.file.get();
}

std::uint64_t elapsedNow() {
  const auto real = std::chrono::steady_clock::now() - state().started;
  return static_cast<std::uint64_t>(
             std::chrono::duration_cast<std::chrono::milliseconds>(real).count()) +
         state().elapsedOffset;
}

// Compares the file objects and not their names, so a file opened through one hard link counts as
// held through the others too.
bool isHeld(const FakeFile *file) {
  for (const auto &entry : state().openFiles)
    if (entry.second.file == file)
      return true;
  return false;
}

// The pointer stays good while other handles are opened or closed, and ends with the closing of
// this one.
OpenFile *openFileOf(platform::FileHandle handle) {
  auto found = state().openFiles.find(handle.value);
  return found == state().openFiles.end() ? nullptr : &found->second;
}

} // namespace

void reset() {
  Guard guard(fakeLock());
  State &s = state();
  s.files.clear();
  s.openFiles.clear();
  s.clock = platform::SystemDateTime();
  s.pauses = 0;
  s.paused = 0;
  s.outputText.text.clear();
  // Clears the stream's error bits only; the captured text is emptied separately, in its buffer.
  s.output.clear();
  s.errorText.text.clear();
  s.errors.clear();
  s.outputFailure.clear();
  s.consoleRows = 25;
  s.keys = 0;
  s.transcript.clear();
  s.attribute = 0x07;
  s.clockStep = 0;
  s.clockReadings = 0;
  s.environment.clear();
  s.processors = 1;
  s.stampHolds.clear();
  s.stampsWaiting.clear();
  s.events.clear();
  s.owner = std::this_thread::get_id();
  s.foreignCalls = 0;
  s.started = std::chrono::steady_clock::now();
  s.elapsedOffset = 0;
  s.threadCap = -1;
  s.threadsStarted = 0;
  s.threadStartsRefused = 0;
  // These four belong to the calling thread; other threads keep their own last failure across a
  // reset.
  lastErrorOfThread.clear();
  lastWantOfMemory = false;
  lastOpenWasHeld = false;
  lastRefusal = platform::StampRefusal{};
}

FakeFile &addFile(const std::string &path, std::uint16_t time, std::uint16_t date) {
  Guard guard(fakeLock());
  auto file = std::make_shared<FakeFile>();
  file->path = path;
  file->time = time;
  file->date = date;
  // Taken before the move below, which leaves `file` null. The object itself stays where it is on
  // the heap, so the reference holds as long as an entry shares the file.
  FakeFile &added = *file;
  state().files[keyOf(path)] = Entry{path, std::move(file)};
  return added;
}

FakeFile &addLink(const std::string &path, const std::string &target) {
  Guard guard(fakeLock());
  // Copying the entry copies the shared pointer, so both names lead to one FakeFile. A target that
  // was never added makes at() throw std::out_of_range.
  Entry linked = state().files.at(keyOf(target));
  linked.path = path;
  FakeFile &file = *linked.file;
  state().files[keyOf(path)] = std::move(linked);
  return file;
}

void advanceElapsed(unsigned milliseconds) {
  Guard guard(fakeLock());
  state().elapsedOffset += milliseconds;
  noteChange();
}

void capThreadStarts(int threads) {
  Guard guard(fakeLock());
  state().threadCap = threads;
}

int threadsStarted() {
  Guard guard(fakeLock());
  return state().threadsStarted;
}

int threadStartsRefused() {
  Guard guard(fakeLock());
  return state().threadStartsRefused;
}

FakeFile &addDirectory(const std::string &path) {
  Guard guard(fakeLock());
  // addFile takes the lock a second time, which works because it is recursive.
  FakeFile &directory = addFile(path);
  directory.directory = true;
  return directory;
}

FakeFile *findFile(const std::string &path) {
  Guard guard(fakeLock());
  return fileAt(path);
}

void setClock(const platform::SystemDateTime &now) {
  Guard guard(fakeLock());
  state().clock = now;
}

void advanceClockOnEveryRead(int seconds) {
  Guard guard(fakeLock());
  state().clockStep = seconds;
}

int clockReadings() {
  Guard guard(fakeLock());
  return state().clockReadings;
}

void setEnvironmentVariable(const std::string &name, const std::string &value) {
  Guard guard(fakeLock());
  state().environment[name] = value;
}

void setProcessorCount(unsigned count) {
  Guard guard(fakeLock());
  state().processors = count;
}

// The hold is placed on the file object, not on the path, so the file must be added first, and a
// write through another link meets the hold as well.
void holdStampWrite(const std::string &path) {
  Guard guard(fakeLock());
  state().stampHolds.insert(fileAt(path));
}

void releaseStampWrite(const std::string &path) {
  Guard guard(fakeLock());
  // Dropping both marks covers both moments: a hold no write has met yet is cancelled, and a write
  // already waiting goes on.
  state().stampHolds.erase(fileAt(path));
  state().stampsWaiting.erase(fileAt(path));
  somethingHappened().notify_all();
}

void waitUntilStampHeld(const std::string &path) {
  Guard guard(fakeLock());
  const FakeFile *file = fileAt(path);
  // There is no time limit: the test blocks here until some thread's setFileDateTime reaches the
  // hold.
  somethingHappened().wait(guard, [file] { return state().stampsWaiting.count(file) != 0; });
}

bool waitForCalls(const std::function<bool()> &predicate, unsigned milliseconds) {
  Guard guard(fakeLock());
  // The predicate is tested at once, after each wake-up and a last time when the time runs out;
  // that last answer is returned. It runs with the lock held, so it may call the fake's query
  // functions but must not wait itself.
  return somethingHappened().wait_for(guard, std::chrono::milliseconds(milliseconds), predicate);
}

std::vector<std::string> events() {
  Guard guard(fakeLock());
  return state().events;
}

int callsFromOtherThreads() {
  Guard guard(fakeLock());
  return state().foreignCalls;
}

int pauseCount() {
  Guard guard(fakeLock());
  return state().pauses;
}
unsigned pausedMilliseconds() {
  Guard guard(fakeLock());
  return state().paused;
}
std::string output() {
  Guard guard(fakeLock());
  return state().outputText.text;
}

std::string takeOutput() {
  Guard guard(fakeLock());
  std::string text;
  text.swap(state().outputText.text);
  return text;
}

std::string errorOutput() {
  Guard guard(fakeLock());
  return state().errorText.text;
}
void failStandardOutput(const std::string &reason) {
  state().outputFailure = reason;
}
void setConsoleRows(int rows) {
  state().consoleRows = rows;
}
int keysRead() {
  return state().keys;
}
std::string consoleTranscript() {
  return state().transcript;
}
std::uint8_t consoleAttribute() {
  return state().attribute;
}

} // namespace fake

namespace platform {

using fake::serviceCall;
using fake::state;

const char *lastErrorText() {
  return fake::lastErrorOfThread.c_str();
}

bool lastFailureForWantOfMemory() {
  return fake::lastWantOfMemory;
}

// Collects every match at once and lets findNext hand them out, so files added during a search do
// not appear in it. The nested findNext is a service call too: a search begun on a foreign thread
// adds two to the count.
int findFirst(const char *specification, FindRecord &record) {
  const auto guard = serviceCall();
  record.matches.clear();
  record.nextMatch = 0;
  const std::string trimmed = trimSpaces(specification);
  const HostPath split = splitHostPath(trimmed.c_str());
  if (split.components.empty() || split.endsInSeparator)
    return fake::fail("No such file or directory");
  record.directory = trimmed.substr(0, split.lastStart);
  const std::string pattern = split.components.back();
  std::string directoryKey;
  for (std::size_t i = 0; i + 1 < split.components.size(); ++i)
    directoryKey += (directoryKey.empty() ? "" : "/") + fake::keyOf(split.components[i]);
  // Each match with whether the search tells its kind, and the file when it does (as a listing
  // tells a regular file's), kept for findNext.
  auto kinds = std::make_shared<std::map<std::string, std::pair<bool, std::uint64_t>>>();
  for (const auto &entry : state().files) {
    const fake::FakeFile &file = *entry.second.file;
    const std::size_t slash = entry.first.find_last_of('/');
    const std::string fileDirectory =
        slash == std::string::npos ? std::string() : entry.first.substr(0, slash);
    const std::string name = fake::baseName(entry.second.path);
    const bool ordinary = !file.directory && !file.special;
    // Folders and special files are passed over unless their kind is unknown; then they are handed
    // out and the caller has to find out. The folder must match exactly, so files in deeper
    // folders are left out.
    if ((!ordinary && !file.kindUnknown) || file.hidden || name[0] == '.' ||
        fileDirectory != directoryKey)
      continue;
    if (matchesWildcard(pattern.c_str(), name.c_str())) {
      record.matches.push_back(name);
      (*kinds)[name] = {!file.kindUnknown,
                        file.kindUnknown ? 0 : reinterpret_cast<std::uintptr_t>(&file)};
    }
  }
  // The map runs in order of upper-cased keys; sorting by stored name gives plain byte order, with
  // "B" before "a".
  std::sort(record.matches.begin(), record.matches.end());
  record.kept = kinds;
  // With no match the list is empty, and findNext turns that into the failure "No more files".
  return findNext(record);
}

int findNext(FindRecord &record) {
  const auto guard = serviceCall();
  if (record.nextMatch >= record.matches.size())
    return fake::fail("No more files");
  record.name = record.matches[record.nextMatch++];
  const auto kinds =
      std::static_pointer_cast<std::map<std::string, std::pair<bool, std::uint64_t>>>(record.kept);
  const bool told = kinds && kinds->count(record.name) != 0;
  // A record without an entry in the map counts as of known kind, but gets no identity below.
  record.kindKnown = !told || kinds->at(record.name).first;
  record.identity = FileIdentity{};
  if (told && kinds->at(record.name).second != 0) {
    record.identity.known = true;
    record.identity.device = 1;
    // The object's address serves as the file number, as in getFileAttributes, so the two
    // identities agree and hard links share one.
    record.identity.file = kinds->at(record.name).second;
  }
  return 0;
}

int getFileAttributes(const char *path, FileAttributes &attributes, PathWords) {
  const auto guard = serviceCall();
  fake::FakeFile *file = fake::fileAt(path);
  if (file == nullptr)
    return fake::fail("No such file or directory");
  if (file->wantsMemory > 0) {
    --file->wantsMemory;
    return fake::failForWantOfMemory();
  }
  attributes.readOnly = file->readOnly;
  attributes.ordinaryFile = !file->directory && !file->special;
  attributes.identity.known = true;
  attributes.identity.device = 1;
  attributes.identity.file = reinterpret_cast<std::uintptr_t>(file);
  return 0;
}

int openDenyAll(const char *path, AccessMode mode, FileHandle &handle, PathWords) {
  const auto guard = serviceCall();
  fake::FakeFile *file = fake::fileAt(path);
  if (file == nullptr)
    return fake::failOpen("No such file or directory", false);
  // Counted before any refusal, so attempts on an existing file are recorded even when they fail;
  // a missing file has nowhere to record them.
  ++file->openAttempts;
  file->attemptTimes.push_back(fake::elapsedNow());
  if (file->wantsMemory > 0) {
    --file->wantsMemory;
    // Set here because failForWantOfMemory leaves the held flag alone, and an earlier held open
    // would otherwise seem to explain this failure.
    fake::lastOpenWasHeld = false;
    return fake::failForWantOfMemory();
  }
  if (file->directory)
    return fake::failOpen("Is a directory", false);
  if (file->special)
    return fake::failOpen("No such device or address", false);
  if (mode == AccessMode::ReadWrite && (file->readOnly || file->refusesWriting))
    return fake::failOpen("Permission denied", false);
  // With a value of 2, the first two attempts to get this far fail and the third may open.
  // Attempts refused by the checks above do not use one up.
  if (file->lockedAttempts > 0) {
    --file->lockedAttempts;
    return fake::failOpen("Resource temporarily unavailable", true);
  }
  // The mode plays no part: a second open fails even when both only read.
  if (fake::isHeld(file))
    return fake::failOpen("Resource temporarily unavailable", true);
  handle.value = state().nextHandle++;
  state().openFiles[handle.value] = fake::OpenFile{file, 0};
  fake::addEvent("open", *file);
  return 0;
}

bool lastFailureIsHeld() {
  return fake::lastOpenWasHeld;
}

int readFile(FileHandle handle, char *buffer, std::size_t size, std::size_t &count) {
  const auto guard = serviceCall();
  count = 0;
  fake::OpenFile *open = fake::openFileOf(handle);
  if (open == nullptr)
    return fake::fail("Bad file descriptor");
  const std::string &content = open->file->content;
  // failReadAt is by default the largest size_t, so the end is then simply the content's size.
  const std::size_t end = std::min(content.size(), open->file->failReadAt);
  // With 10 bytes of content, failReadAt 4 and a buffer of 8, the first read delivers 4 bytes and
  // the second fails. At the true end of the content the read succeeds with a count of 0.
  if (open->readPosition >= end && end < content.size())
    return fake::fail("Input/output error");
  // The inner min keeps the unsigned subtraction from wrapping should the end now lie before the
  // read position.
  count = std::min(size, end - std::min(end, open->readPosition));
  std::copy_n(content.data() + open->readPosition, count, buffer);
  open->readPosition += count;
  return 0;
}

int closeFile(FileHandle handle) {
  const auto guard = serviceCall();
  const fake::OpenFile *open = fake::openFileOf(handle);
  if (open == nullptr)
    return fake::fail("Bad file descriptor");
  // Noted before the erase, which destroys the OpenFile that `open` points to.
  fake::addEvent("close", *open->file);
  state().openFiles.erase(handle.value);
  return 0;
}

int getFileDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date) {
  const auto guard = serviceCall();
  const fake::OpenFile *open = fake::openFileOf(handle);
  if (open == nullptr)
    return fake::fail("Bad file descriptor");
  time = open->file->time;
  date = open->file->date;
  return 0;
}

int getOpenedDateTime(FileHandle handle, std::uint16_t &time, std::uint16_t &date) {
  return getFileDateTime(handle, time, date);
}

// Writes the stamp as the file's settings bend it, compares the result with the request and, where
// they differ, puts the old stamp back and fails. The caller learns the details from
// getStampRefusal on the same thread.
int setFileDateTime(FileHandle handle, std::uint16_t time, std::uint16_t date) {
  auto guard = serviceCall();
  fake::lastRefusal = StampRefusal{};
  fake::OpenFile *open = fake::openFileOf(handle);
  if (open == nullptr)
    return fake::fail("Bad file descriptor");
  fake::FakeFile *file = open->file;
  // Erasing the hold makes it work once. The file moves to stampsWaiting, which wakes
  // waitUntilStampHeld, and the wait releases the lock so that the test and other threads can go
  // on until releaseStampWrite.
  if (state().stampHolds.erase(file) != 0) {
    state().stampsWaiting.insert(file);
    fake::somethingHappened().notify_all();
    fake::somethingHappened().wait(guard,
                                   [file] { return state().stampsWaiting.count(file) == 0; });
  }
  if (open->file->refusesStamp)
    return fake::fail("Operation not permitted");
  // Saved before the write, as the stamp to restore if the new one may not stay.
  const std::uint16_t ownTime = file->time;
  const std::uint16_t ownDate = file->date;
  std::uint16_t keptTime = time;
  std::uint16_t keptDate = date;
  fake::keep(*file, keptTime, keptDate);
  file->time = keptTime;
  file->date = keptDate;
  // Counts writes that are later taken back as well, but not those turned away by refusesStamp.
  ++file->stampWrites;
  fake::addEvent("stamp", *file);
  // As the real platforms do: the time read back decides, and a stamp that must not stay is
  // taken back.
  const bool takenMeanwhile = file->stampsTakenMeanwhile > 0;
  if (takenMeanwhile)
    --file->stampsTakenMeanwhile;
  // The outcome decides, not the setting: a file that keeps whole minutes accepts 13:33:00 and
  // refuses 13:33:30.
  if (!takenMeanwhile && keptTime == time && keptDate == date)
    return 0;
  if (file->dropsTakeBack) {
    fake::lastRefusal.leftAsItWas = false;
    // Unpacks the stamp left on the file: a date of 0x5A2F gives 45 + 1980 = 2025, month 1, day
    // 15. Seconds are stored halved, hence the doubling below.
    fake::lastRefusal.carried.year = (keptDate >> 9) + 1980;
    fake::lastRefusal.carried.month = (keptDate >> 5) & 0x0F;
    fake::lastRefusal.carried.day = keptDate & 0x1F;
    fake::lastRefusal.carried.hours = keptTime >> 11;
    fake::lastRefusal.carried.minutes = (keptTime >> 5) & 0x3F;
    fake::lastRefusal.carried.seconds = (keptTime & 0x1F) * 2;
    return fake::fail("The file system kept neither the stamp nor the file's own");
  }
  file->time = ownTime;
  file->date = ownDate;
  fake::addEvent("take back", *file);
  // Tells a passing conflict with another program from a file system that cannot keep the stamp.
  fake::lastRefusal.held = takenMeanwhile;
  return fake::fail(takenMeanwhile ? "Another program opened the file meanwhile"
                                   : "The file system did not keep the time");
}

void getStampRefusal(StampRefusal &refusal) {
  refusal = fake::lastRefusal;
}

void getSystemDateTime(SystemDateTime &now) {
  const auto guard = serviceCall();
  // Copied before the clock moves, so the first reading is exactly what setClock gave.
  now = state().clock;
  ++state().clockReadings;
  // Seconds only, and never past the minute: enough for a test to see a second reading.
  state().clock.seconds = (state().clock.seconds + state().clockStep) % 60;
}

std::vector<std::string> programArguments(int count, char **arguments) {
  return std::vector<std::string>(arguments, arguments + count);
}

int getEnvironmentVariable(const char *name, std::string &value) {
  const auto guard = serviceCall();
  const auto found = state().environment.find(name);
  // A missing variable leaves `value` untouched and sets no error text.
  if (found == state().environment.end())
    return 1;
  value = found->second;
  return 0;
}

unsigned processorCount() {
  const auto guard = serviceCall();
  return state().processors;
}

// Returns without sleeping; adding to the offset makes elapsedMilliseconds show the pause as if it
// had passed.
void pauseMilliseconds(unsigned milliseconds) {
  const auto guard = serviceCall();
  ++state().pauses;
  state().paused += milliseconds;
  state().elapsedOffset += milliseconds;
}

std::uint64_t elapsedMilliseconds() {
  const auto guard = serviceCall();
  return fake::elapsedNow();
}

int startThread(void (*work)(void *), void *argument, ThreadHandle &thread) {
  {
    const auto guard = serviceCall();
    // A cap of 2 lets two threads start and refuses the third; a cap of 0 refuses the first, and a
    // negative one never refuses. Joining a thread does not give its place back.
    if (state().threadCap >= 0 && state().threadsStarted >= state().threadCap) {
      ++state().threadStartsRefused;
      return fake::fail("Resource temporarily unavailable");
    }
    ++state().threadsStarted;
  }
  // The handle must be passed to joinThread before its last copy goes, since destroying a
  // std::thread that is still joinable ends the program.
  thread.kept = std::make_shared<std::thread>(work, argument);
  return 0;
}

void joinThread(ThreadHandle &thread) {
  if (!thread.kept)
    return;
  // Joined without the fake's lock: the thread's own service calls need it, and holding it here
  // could leave both waiting forever.
  std::static_pointer_cast<std::thread>(thread.kept)->join();
  // Makes a second join on this handle do nothing.
  thread.kept.reset();
}

int consoleRows() {
  return state().consoleRows;
}

void consoleSetAttribute(std::uint8_t attribute) {
  char tag[16];
  // Two hex digits make a tag such as "<attr 1F>", nine characters, which fits the array with its
  // terminator.
  std::snprintf(tag, sizeof tag, "<attr %02X>", attribute);
  state().transcript += tag;
  state().attribute = attribute;
}

void consoleWriteChar(char character) {
  state().transcript += character;
}
void consoleWriteString(const char *text) {
  state().transcript += text;
}
void consoleClearWindow() {
  state().transcript += "<clear>";
}
void consoleClearToEndOfLine() {
  state().transcript += "<eol>";
}

void consoleReadKey() {
  ++state().keys;
  state().transcript += "<key>";
}

// Callers may keep the stream and write from several threads, as LockedText takes the lock for
// each write.
std::ostream &standardOutput() {
  return state().output;
}
std::ostream &standardError() {
  return state().errors;
}

int finishStandardOutput() {
  const auto guard = serviceCall();
  // Reports the failure set by the test without touching the captured text, so output() still
  // shows what was written.
  if (state().outputFailure.empty())
    return 0;
  return fake::fail(state().outputFailure.c_str());
}

} // namespace platform
