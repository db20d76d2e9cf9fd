// Building a fault case's folder, running it, and checking the run against the files.
#include "tests/faults/fault_case.h"

#include "tests/reliability/reliability_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace reliability;

namespace faults {
namespace {

constexpr std::time_t newTimeOfDay = 12 * 3600 + 34 * 60 + 56; // /t:12:34:56
const char *const timeSwitch = "/t:12:34:56";
const char *const dateSwitch = "/d:03/04/2005";
constexpr std::time_t newDate = 1109894400;    // 03/04/2005 00:00:00 UTC
constexpr std::time_t masterStamp = 981173106; // 02/03/2001 04:05:06 UTC
constexpr std::time_t oldBase = 631249446;     // 01/02/1990 03:04:06 UTC
constexpr long oldNanoseconds = 123456789;     // no stamp the program writes has any

/// One file of the folder: where it is, how the report names it, which target reaches it.
struct FixtureFile {
  std::string path;          ///< relative to the folder; the file whose stamp and content count
  std::string printed;       ///< the path as the report shows it
  std::string specification; ///< as "Could not find: " would show it
  bool listed = false;       ///< reached through the list file
  std::time_t oldSeconds = 0;
};

struct Fixture {
  // The absolute target names this folder by its upper-case name, spelled as stored, so that
  // $TMPDIR's listing, which other programs change meanwhile, stays out of the run's calls.
  ScratchFolder folder{"MERVIK-FAULT", true};
  std::vector<FixtureFile> files;
  std::map<std::string, std::string> contents; ///< every file of the folder, by relative path
  std::vector<std::string> arguments;
};

std::string upperCased(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void addContent(Fixture &fixture, const std::string &path, const std::string &content) {
  writeFile(fixture.folder.at(path), content);
  fixture.contents[path] = content;
}

void addFile(Fixture &fixture, const std::string &path, const std::string &printed,
             const std::string &specification, bool listed) {
  const std::time_t old = oldBase + static_cast<std::time_t>(fixture.files.size()) * 90061;
  if (fixture.contents.count(path) == 0)
    addContent(fixture, path, "content of " + path + "\n");
  setModified(fixture.folder.at(path), old, oldNanoseconds);
  fixture.files.push_back(FixtureFile{path, printed, specification, listed, old});
}

/// Waits until the fixture's folders were last changed more than 60 ms ago. The program keeps a
/// folder's listing only once the folder has been left alone for 50 ms; before that it reads the
/// folder again at each lookup. Without the wait, how often a run reads the folders would hang
/// on how soon it starts, and a case failing the last folder read that the counting run saw
/// could fall on no call at all.
void waitUntilFoldersSettle(const Fixture &fixture) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  const auto pointOf = [](const timespec &time) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(seconds(time.tv_sec) +
                                                                        nanoseconds(time.tv_nsec)));
  };
  std::chrono::system_clock::time_point latest;
  for (const std::string &folder : {fixture.folder.path, fixture.folder.at("sub")}) {
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0)
      throw std::runtime_error("cannot look at " + folder);
    latest = std::max({latest, pointOf(status.st_mtim), pointOf(status.st_ctim)});
  }
  std::this_thread::sleep_until(latest + std::chrono::milliseconds(60));
}

void buildFixture(Fixture &fixture, Mode mode, int wildcardMatches) {
  makeFolder(fixture.folder.at("sub"));
  // Numbers of one width, so that the walk's byte order is the order they are made in.
  const std::size_t width = std::to_string(wildcardMatches).size();
  for (int i = 1; i <= wildcardMatches; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, width - number.size(), '0');
    const std::string name = "a" + number + ".dat";
    addFile(fixture, name, name, "*.DAT", false);
  }
  // A link among the matches: its target gets the stamp.
  addContent(fixture, "sub/t.bin", "target of the link\n");
  symlink("sub/t.bin", fixture.folder.at("l.dat").c_str());
  addFile(fixture, "sub/t.bin", "l.dat", "*.DAT", false);
  addFile(fixture, "b.txt", "b.txt", "B.TXT", false);
  addFile(fixture, "sub/c1.txt", "SUB/c1.txt", "SUB/C1.TXT", true);
  addFile(fixture, "sub/c2.txt", "SUB/c2.txt", "SUB/C2.TXT ", true);
  const std::string absolute = "C:" + upperCased(fixture.folder.path) + "/SUB/";
  addFile(fixture, "sub/c3.txt", absolute + "c3.txt", absolute + "C3.TXT", false);

  // The list's second name stands beyond its first read: excluded lines (no message each) fill
  // more than one read buffer.
  std::string list = "sub/c1.txt\n";
  for (int i = 0; list.size() < 6000; ++i)
    list += "pad.txt ;/X excluded line " + std::to_string(i) + " keeps the list long\n";
  list += "sub/c2.txt ; second\nmissing.txt\n";
  addContent(fixture, "names.lst", list);
  addContent(fixture, "master.ref", "master\n");
  setModified(fixture.folder.at("master.ref"), masterStamp, oldNanoseconds);

  switch (mode) {
  case Mode::TimeAndDate:
    fixture.arguments = {timeSwitch, dateSwitch};
    break;
  case Mode::Master:
    fixture.arguments = {"/m:master.ref"};
    break;
  case Mode::TimeOnly:
    fixture.arguments = {timeSwitch};
    break;
  }
  for (const char *target : {"*.DAT", "b.txt", "@names.lst"})
    fixture.arguments.emplace_back(target);
  fixture.arguments.push_back("C:" + fixture.folder.path + "/sub/c3.txt");
  waitUntilFoldersSettle(fixture);
}

/// The stamp the run must give the file, in seconds.
std::time_t expectedStamp(Mode mode, const FixtureFile &file) {
  switch (mode) {
  case Mode::TimeAndDate:
    return newDate + newTimeOfDay;
  case Mode::Master:
    return masterStamp;
  case Mode::TimeOnly:
    break;
  }
  return file.oldSeconds - file.oldSeconds % 86400 + newTimeOfDay;
}

bool startsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

/// Where a line stands in the order of the walk, which the report keeps however many workers
/// stamp: a file's line or "Could not open: " where the walk reaches the file, a
/// specification's "Could not find: " where its first file stands, the list's last line and
/// then the list file's own message after every file it names. -1 for a line of no known place.
double walkPlace(const Fixture &fixture, const std::string &line, bool isReport) {
  const std::string openFailure = "Could not open: ";
  const std::string findFailure = "Could not find: ";
  double afterTheList = -1;
  for (std::size_t i = 0; i < fixture.files.size(); ++i) {
    const FixtureFile &file = fixture.files[i];
    const double place = static_cast<double>(i);
    if ((isReport && line.substr(21) == file.printed) || line == openFailure + file.printed ||
        line == findFailure + file.specification)
      return place;
    if (file.listed)
      afterTheList = place;
  }
  if (line == findFailure + "MISSING.TXT")
    return afterTheList + 0.25;
  if (line == openFailure + "names.lst")
    return afterTheList + 0.5;
  return -1;
}

/// Every name in the folder and its subfolders, as relative paths, sorted.
std::vector<std::string> entriesOf(const std::string &folder, const std::string &below = "") {
  std::vector<std::string> entries;
  DIR *stream = opendir((folder + "/" + below).c_str());
  if (stream == nullptr)
    return entries;
  while (const dirent *entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    entries.push_back(below + name);
    if (entry->d_type == DT_DIR)
      for (const std::string &inner : entriesOf(folder, below + name + "/"))
        entries.push_back(inner);
  }
  closedir(stream);
  std::sort(entries.begin(), entries.end());
  return entries;
}

void checkRun(const Fixture &fixture, Mode mode, const Outcome &outcome,
              const std::vector<std::string> &entriesBefore, Verdict &verdict) {
  auto problem = [&verdict](const std::string &text) {
    verdict.held = false;
    verdict.problems.push_back(text);
  };
  verdict.exitCode = outcome.exitCode;
  verdict.output = outcome.output + (outcome.errors.empty() ? "" : "[stderr] " + outcome.errors);
  if (outcome.timedOut)
    problem("the run hung and was killed");
  if (outcome.signal != 0)
    problem("the run ended by signal " + std::to_string(outcome.signal));

  // A failure that reads as no memory for the process (ENOMEM from the library's own
  // allocation) ends the run abnormally, after every line of a stamped file; the files after
  // it keep their stamps.
  const std::string abnormalEnd = "Abnormal program termination\n";
  const bool endedForWantOfMemory = startsWith(outcome.errors, abnormalEnd);
  const std::string errors =
      endedForWantOfMemory ? outcome.errors.substr(abnormalEnd.size()) : outcome.errors;
  const std::string writeError = "mervik: write error: ";
  verdict.lostOutput = startsWith(errors, writeError);
  if (verdict.lostOutput) {
    if (errors.find('\n') != errors.size() - 1 || errors.size() <= writeError.size() + 1)
      problem("standard error is not one write error line with its reason: " + outcome.errors);
    if (outcome.exitCode != 1)
      problem("a lost standard output did not give exit code 1");
  } else if (!errors.empty()) {
    problem("unexpected standard error: " + outcome.errors);
  } else if (endedForWantOfMemory && outcome.exitCode != 3) {
    problem("an abnormal end did not give exit code 3");
  }

  const std::string banner = reportStart().substr(0, reportStart().find("Date "));
  bool refused = false;
  if (!verdict.lostOutput && outcome.exitCode == 1) {
    // Only the master file can be refused here: its stamp could not be read.
    refused = mode == Mode::Master && outcome.output == banner + "Could not open master.ref\n";
    if (!refused)
      problem("exit code 1 without a refusal or a lost output");
  } else if (!verdict.lostOutput) {
    if (outcome.exitCode != 0 && !endedForWantOfMemory)
      problem("exit code " + std::to_string(outcome.exitCode) + " for an accepted command line");
    // A master file the system had no memory to read ends the run before its report begins.
    const bool endedBeforeTheReport =
        endedForWantOfMemory && mode == Mode::Master && outcome.output == banner;
    if (!startsWith(outcome.output, reportStart()) && !endedBeforeTheReport)
      problem("the report does not start with the banner and the header");
  }

  // What the report says about each file.
  std::map<std::string, std::vector<std::time_t>> reports; // printed path -> stamps
  std::vector<std::string> messages;
  std::string report =
      startsWith(outcome.output, reportStart()) ? outcome.output.substr(reportStart().size()) : "";
  // What reached a lost output is the start of the report, which may end inside a line.
  if (verdict.lostOutput && !report.empty() && report.back() != '\n')
    report.erase(report.find_last_of('\n') == std::string::npos ? 0
                                                                : report.find_last_of('\n') + 1);
  const std::vector<std::string> lines = linesOf(report);
  double lastPlace = -1;
  for (const std::string &line : lines) {
    const double place = walkPlace(fixture, line, isReportLine(line));
    if (place >= 0 && place < lastPlace)
      problem("a line out of the walk's order: " + line);
    lastPlace = place >= 0 ? place : lastPlace;
    if (isReportLine(line)) {
      reports[line.substr(21)].push_back(stampSeconds(line.substr(0, 19)));
      continue;
    }
    if (startsWith(line, "Could not open: ") || startsWith(line, "Could not find: ")) {
      messages.push_back(line);
      continue;
    }
    problem("a line of no known form: " + line);
  }
  auto hasMessage = [&messages](const std::string &line) {
    for (const std::string &message : messages)
      if (message == line)
        return true;
    return false;
  };
  for (const auto &entry : reports) {
    bool known = false;
    for (const FixtureFile &file : fixture.files)
      known = known || file.printed == entry.first;
    if (!known)
      problem("a report line names no file of the folder: " + entry.first);
  }

  for (const FixtureFile &file : fixture.files) {
    const timespec now = modified(fixture.folder.at(file.path));
    const std::time_t expected = expectedStamp(mode, file);
    const auto reported = reports.find(file.printed);
    const bool unchanged = now.tv_sec == file.oldSeconds && now.tv_nsec == oldNanoseconds;
    const bool carriesNew = now.tv_sec == expected && now.tv_nsec == 0;
    if (reported != reports.end()) {
      if (reported->second.size() != 1)
        problem(file.printed + " was reported more than once");
      if (reported->second.back() != expected)
        problem(file.printed + " was reported with " + stampText(reported->second.back()) +
                ", not the run's stamp " + stampText(expected));
      if (!carriesNew)
        problem(file.printed + " was reported but carries " + stampText(now.tv_sec) + " +" +
                std::to_string(now.tv_nsec) + " ns");
      ++verdict.reported;
      continue;
    }
    if (verdict.lostOutput) {
      // The report is gone; the stamps already applied stay, and nothing else changed.
      if (!unchanged && !carriesNew)
        problem(file.printed + " carries neither its old stamp nor the run's");
      if (unchanged)
        ++verdict.kept;
      else
        ++verdict.reported;
      continue;
    }
    const bool covered = refused || endedForWantOfMemory ||
                         hasMessage("Could not open: " + file.printed) ||
                         hasMessage("Could not find: " + file.specification) ||
                         (file.listed && hasMessage("Could not open: names.lst"));
    if (!covered)
      problem(file.printed + " was neither reported nor named by a message");
    if (!unchanged)
      problem(file.printed + " changed without a report line: " + stampText(now.tv_sec));
    ++verdict.kept;
  }
  for (const auto &entry : fixture.contents)
    if (readFile(fixture.folder.at(entry.first)) != entry.second)
      problem("the content of " + entry.first + " changed");
  if (entriesOf(fixture.folder.path) != entriesBefore)
    problem("a file appeared in the folder or went from it");
  const timespec master = modified(fixture.folder.at("master.ref"));
  if (master.tv_sec != masterStamp || master.tv_nsec != oldNanoseconds)
    problem("the master file's stamp changed");
}

} // namespace

const char *modeName(Mode mode) {
  switch (mode) {
  case Mode::TimeAndDate:
    return "time-and-date";
  case Mode::Master:
    return "master";
  case Mode::TimeOnly:
    return "time-only";
  }
  return "?";
}

bool modeNamed(const std::string &name, Mode &mode) {
  for (Mode each : {Mode::TimeAndDate, Mode::Master, Mode::TimeOnly})
    if (name == modeName(each)) {
      mode = each;
      return true;
    }
  return false;
}

std::string sanitizerOptions() {
  // The shim must come first to see the program's calls, before the sanitizer's runtime.
  const char *inherited = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (inherited != nullptr ? inherited : "") +
         ":verify_asan_link_order=0";
}

bool libfiuRunsHere() {
  if (!hasProgram("fiu-run"))
    return false;
  ScratchFolder folder;
  Command command;
  command.prefix = {"fiu-run", "-x", "-f", "", "-c", "enable_random name=posix/io/*,probability=0"};
  command.arguments = {"/s", "nothing"};
  command.environment = {sanitizerOptions()};
  command.folder = folder.path;
  return runCommand(command, 120).exitCode == 0;
}

std::string shimPath() {
  const char *chosen = std::getenv("MERVIK_FAIL_SHIM");
  return chosen != nullptr && *chosen != '\0' ? chosen : MERVIK_FAIL_SHIM;
}

const std::vector<std::string> &shimFunctions() {
  static const std::vector<std::string> names = {
      "open",  "openat",   "read",      "write",   "close",    "fstat",  "fstatat", "fcntl",
      "flock", "futimens", "fdopendir", "readdir", "closedir", "statfs", "fstatfs"};
  return names;
}

Verdict runFaultCase(const FaultCase &faultCase) {
  Verdict verdict;
  Fixture fixture;
  buildFixture(fixture, faultCase.mode, faultCase.wildcardMatches);
  const std::vector<std::string> entriesBefore = entriesOf(fixture.folder.path);
  // The shim's log lives outside the folder, which must not change.
  ScratchFolder logFolder("mervik-fault-log");
  const std::string log = logFolder.at("failures");
  Command command;
  command.prefix = faultCase.prefix;
  command.arguments = fixture.arguments;
  command.environment = faultCase.environment;
  command.environment.push_back("MERVIK_FAIL_LOG=" + log);
  command.environment.push_back(sanitizerOptions());
  command.folder = fixture.folder.path;
  const Outcome outcome = runCommand(command, 120);
  checkRun(fixture, faultCase.mode, outcome, entriesBefore, verdict);
  bool usesShim = false;
  for (const std::string &entry : faultCase.environment)
    usesShim = usesShim || startsWith(entry, "LD_PRELOAD=");
  if (usesShim)
    verdict.injected = static_cast<int>(linesOf(readFile(log)).size());
  return verdict;
}

std::map<std::string, unsigned long> countCalls(Mode mode, int wildcardMatches) {
  // A run may make a few calls more when it is held up: a list's next line more than 10 ms after
  // the one before looks at their folder again. Of three runs, the fewest calls are those of a
  // run that nothing held up.
  std::map<std::string, unsigned long> fewest;
  for (int run = 0; run < 3; ++run) {
    Fixture fixture;
    buildFixture(fixture, mode, wildcardMatches);
    ScratchFolder countFolder("mervik-fault-count");
    Command command;
    command.arguments = fixture.arguments;
    command.environment = {"LD_PRELOAD=" + shimPath(),
                           "MERVIK_FAIL_COUNTS=" + countFolder.at("counts"), sanitizerOptions()};
    command.folder = fixture.folder.path;
    runCommand(command, 120);
    for (const auto &[function, calls] : readCallCounts(countFolder.at("counts"))) {
      const auto known = fewest.find(function);
      if (known == fewest.end() || calls < known->second)
        fewest[function] = calls;
    }
  }
  return fewest;
}

std::map<std::string, unsigned long> readCallCounts(const std::string &path) {
  std::map<std::string, unsigned long> counts;
  std::istringstream lines(readFile(path));
  std::string name;
  unsigned long count = 0;
  while (lines >> name >> count)
    counts[name] = count;
  return counts;
}

std::string describe(const Verdict &verdict) {
  std::ostringstream text;
  text << (verdict.held ? "held" : "FAILED") << ": exit " << verdict.exitCode << ", "
       << verdict.reported << " stamped, " << verdict.kept << " kept";
  if (verdict.injected >= 0)
    text << ", " << verdict.injected << " failures injected";
  if (verdict.lostOutput)
    text << ", output lost";
  for (const std::string &problem : verdict.problems)
    text << "\n  " << problem;
  return text.str();
}

} // namespace faults
