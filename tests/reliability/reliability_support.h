// Test support for the reliability tests: running the real binary with any command prefix
// (setpriv, fiu-run), environment and standard output, several at once and with a time limit;
// files with exact stamps; and reading a run's report back.
#pragma once

#include "tests/support/temp_folder.h"

#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace reliability {

/// Where a run's standard output goes.
enum class OutputTarget {
  File,       ///< a file of the harness's, read back into Outcome::output
  Closed,     ///< no descriptor 1 at all (">&-")
  DevFull,    ///< /dev/full: every write fails with "No space left on device"
  BrokenPipe, ///< a pipe whose reader has already gone, as in "mervik ... | head -0"
};

struct Command {
  std::vector<std::string> prefix;    ///< run before the binary, such as setpriv or fiu-run
  std::string binary;                 ///< the binary to run; empty: binaryPath()
  std::vector<std::string> arguments; ///< the program's own arguments
  /// NAME=value entries, in place of the harness's own of the same name; TZ=UTC0 unless set.
  std::vector<std::string> environment;
  std::string folder; ///< working folder
  OutputTarget output = OutputTarget::File;
  std::string input = "/dev/null"; ///< standard input; empty: no descriptor 0 at all
};

struct Outcome {
  bool started = false;
  bool timedOut = false; ///< killed after the time limit
  int exitCode = -1;     ///< when it exited
  int signal = 0;        ///< when a signal ended it
  std::string output;
  std::string errors;
  double seconds = 0;
  long maxResidentKilobytes = 0; ///< the run's peak memory, as the system counts it
};

/// A started run, to be finished with finishRun.
struct Running {
  int pid = -1;
  std::string outputPath;
  std::string errorPath;
  OutputTarget target = OutputTarget::File;
  double startedAt = 0;
};

/// The binary under test: $MERVIK_BINARY when set, else the one this tree built.
std::string binaryPath();

Running startRun(const Command &command);
/// Waits for the run, killing it (and its process group) once `limitSeconds` have passed.
Outcome finishRun(Running &running, double limitSeconds);
Outcome runCommand(const Command &command, double limitSeconds = 300);

/// A unique folder under $TMPDIR (or /tmp), removed with everything inside, however deep.
struct ScratchFolder {
  std::string path;
  /// With `upperCase`, the folder's own name has no lower-case letter, so a path to it that the
  /// program upper-cases names it exactly and never sends it looking through $TMPDIR's listing.
  explicit ScratchFolder(const char *label = "mervik-rel", bool upperCase = false);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;
  std::string at(const std::string &name) const { return path + "/" + name; }
};

using testing_support::makeFolder;
using testing_support::readFile;
using testing_support::removeTree;
using testing_support::writeFile;

/// Sets the modification time exactly, nanoseconds included; the access time stays.
void setModified(const std::string &path, std::time_t seconds, long nanoseconds = 0);
/// The modification time of what the path leads to; tv_sec -1 when it cannot be read.
timespec modified(const std::string &path);

/// "MM/DD/YYYY HH:MM:SS" for a moment in UTC, the report's form under TZ=UTC0.
std::string stampText(std::time_t seconds);
/// The moment a report stamp names under TZ=UTC0; -1 when the text is no stamp.
std::time_t stampSeconds(const std::string &text);

/// The lines of a run's output, without their line feeds.
std::vector<std::string> linesOf(const std::string &output);
/// True when the line has the report form: a stamp, two spaces and a path.
bool isReportLine(const std::string &line);

/// The banner and the report header every accepted command line prints first.
std::string reportStart();

bool isRoot();
/// True when the program exists on PATH.
bool hasProgram(const char *name);

} // namespace reliability
