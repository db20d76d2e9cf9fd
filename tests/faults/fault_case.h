// One fault-injection case on the real binary: a folder of files with known stamps and contents,
// one run of the program with failures injected (by the project's preload shim or by libfiu), and
// the check of what must hold whatever failed.
//
// What must hold: no crash and no hang; exit code 0 for an accepted command line, 1 only for a
// refused one (one message, nothing stamped) or a lost standard output ("mervik: write error: "
// on standard error); every file either reported once with exactly the run's stamp, which it then
// carries, or left with its old stamp (to the nanosecond) and named by a message: its own
// "Could not open: ", its specification's "Could not find: ", or its list file's "Could not
// open: ". Contents never change and no file appears or goes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace faults {

/// The command lines a case can run. Each stamps the same files through every kind of target:
/// a wildcard (with a link among its matches), a plain name, a list file whose lines span more
/// than one read, and an absolute path with a drive.
enum class Mode {
  TimeAndDate, ///< /t: and /d: together: every file gets one stamp
  Master,      ///< /m: a master file's stamp
  TimeOnly,    ///< /t: alone: each file keeps its own date
};

const char *modeName(Mode mode);
/// false when the name is no mode.
bool modeNamed(const std::string &name, Mode &mode);

/// Plain files the wildcard matches besides the link: 5 make a folder of ten files, which a run
/// stamps on its own thread; 40 make enough waiting work that the run starts workers.
constexpr int fewMatches = 5;
constexpr int matchesForWorkers = 40;

struct FaultCase {
  Mode mode = Mode::TimeAndDate;
  std::vector<std::string> environment; ///< NAME=value, such as LD_PRELOAD and MERVIK_FAIL
  std::vector<std::string> prefix;      ///< a command run before the binary, such as fiu-run
  int wildcardMatches = fewMatches;
};

struct Verdict {
  bool held = true;
  std::vector<std::string> problems;
  int injected = -1; ///< failures the shim reports having made; -1 when unknown (libfiu)
  int exitCode = -1;
  int reported = 0; ///< files reported and carrying their stamp
  int kept = 0;     ///< files left as they were, each with its message
  bool lostOutput = false;
  std::string output; ///< the run's standard output and errors, for a failing case's message
};

/// The project's preload shim: $MERVIK_FAIL_SHIM, else the one this tree built.
std::string shimPath();

/// ASAN_OPTIONS for a run with a preload library in front of a binary built with
/// AddressSanitizer, which otherwise refuses to start; harmless for any other binary.
std::string sanitizerOptions();

/// True when fiu-run is installed and the binary runs under it at all. libfiu's preload and a
/// sanitizer runtime both replace the allocator, and the binary then crashes before its first
/// line whatever fails, so its cases cannot run against a sanitizer build.
bool libfiuRunsHere();

/// Runs the case in a fresh folder and checks it.
Verdict runFaultCase(const FaultCase &faultCase);

/// Calls of each function the shim covers in a run of the mode without failures: the fewest of
/// three runs, so that a case failing the last of them meets a call in any run.
std::map<std::string, unsigned long> countCalls(Mode mode, int wildcardMatches = fewMatches);

/// The calls of each function the shim counted in a run, read from the file that
/// MERVIK_FAIL_COUNTS named for it.
std::map<std::string, unsigned long> readCallCounts(const std::string &path);

/// The functions the shim covers, in its own order.
const std::vector<std::string> &shimFunctions();

/// One line: held or the problems, with the counts.
std::string describe(const Verdict &verdict);

} // namespace faults
