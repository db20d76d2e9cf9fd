// Running the real binary and handling its files, through the system's own calls.
#include "tests/reliability/reliability_support.h"
#include "tests/support/run_program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reliability {
namespace {

double now() {
  timespec clock{};
  clock_gettime(CLOCK_MONOTONIC, &clock);
  return static_cast<double>(clock.tv_sec) + static_cast<double>(clock.tv_nsec) / 1e9;
}

// An empty TMPDIR counts as unset; otherwise the names built from it would begin at the root
// folder.
std::string temporaryBase() {
  const char *base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

} // namespace

std::string binaryPath() {
  const char *chosen = std::getenv("MERVIK_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : MERVIK_BINARY;
}

// Forks and returns at once, so several runs can be going together; each must then go to
// finishRun, which reaps the child and removes its files. Setup errors in the child can't be
// thrown to the caller, so they show up as exit codes: 126 when a descriptor or the working folder
// can't be set up, 127 when the exec fails.
Running startRun(const Command &command) {
  static int serial = 0;
  Running running;
  running.target = command.output;
  // The process id keeps parallel test processes apart, the serial number the runs within one
  // process.
  const std::string stem =
      temporaryBase() + "/mervik-run-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  running.outputPath = stem + ".out";
  running.errorPath = stem + ".err";

  // Report stamps read as UTC unless the command sets TZ.
  std::vector<std::string> variables = testing_support::runEnvironment(command.environment);

  std::vector<std::string> words = command.prefix;
  words.push_back(command.binary.empty() ? binaryPath() : command.binary);
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char *> argv;
  // argv and envp point into the strings of words and variables, so neither vector may change from
  // here until the exec.
  for (std::string &word : words)
    argv.push_back(&word[0]);
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (std::string &variable : variables)
    envp.push_back(&variable[0]);
  envp.push_back(nullptr);

  running.startedAt = now();
  const pid_t child = fork();
  if (child < 0)
    throw std::runtime_error("fork failed");
  if (child == 0) {
    // A session of its own: no controlling terminal, so the help screen's console falls back
    // to standard error whoever runs the tests, and the whole group can be killed at once.
    setsid();
    const int input = command.input.empty() ? -1 : open(command.input.c_str(), O_RDONLY);
    const int errors = open(running.errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int output = -1;
    if (command.output == OutputTarget::File)
      output = open(running.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else if (command.output == OutputTarget::DevFull)
      output = open("/dev/full", O_WRONLY);
    int pipeEnds[2] = {-1, -1};
    if (command.output == OutputTarget::BrokenPipe && pipe(pipeEnds) == 0) {
      // With the read end closed before the exec, no reader is left and the first write already
      // fails.
      close(pipeEnds[0]);
      output = pipeEnds[1];
    }
    if ((input < 0 && !command.input.empty()) || errors < 0 ||
        (output < 0 && command.output != OutputTarget::Closed))
      _exit(126);
    if (input >= 0)
      dup2(input, 0);
    else
      close(0);
    dup2(errors, 2);
    if (output >= 0)
      dup2(output, 1);
    else
      close(1);
    // The copies on 0, 1 and 2 are in place, so the originals go, or the program would inherit
    // extra descriptors. The test also skips the -1 of a stream that is meant to be closed.
    for (int descriptor : {input, errors, output})
      if (descriptor > 2)
        close(descriptor);
    // The folder changes only after the opens, so a relative input path or TMPDIR still resolves
    // against the caller's folder. A relative binary path containing a slash resolves against the
    // new one.
    if (chdir(command.folder.c_str()) != 0)
      _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, whose pending
    // output would otherwise appear twice.
    _exit(127);
  }
  running.pid = child;
  return running;
}

// Polls every 2 ms, since a blocking wait could not keep the time limit. After a kill the loop
// goes on until wait4 has reaped the child, so a timed-out run normally ends with signal SIGKILL
// and exitCode still -1.
Outcome finishRun(Running &running, double limitSeconds) {
  Outcome outcome;
  outcome.started = running.pid > 0;
  int status = 0;
  for (;;) {
    rusage usage{};
    const pid_t done = wait4(running.pid, &status, WNOHANG, &usage);
    if (done == running.pid) {
      outcome.maxResidentKilobytes = usage.ru_maxrss;
      break;
    }
    if (done < 0 && errno != EINTR)
      break;
    if (now() - running.startedAt > limitSeconds && !outcome.timedOut) {
      outcome.timedOut = true;
      // The child's setsid makes its process id the group id too, so the negative number reaches
      // its descendants in that group. The second kill covers a child that has not yet reached
      // setsid.
      kill(-running.pid, SIGKILL);
      kill(running.pid, SIGKILL);
    }
    usleep(2000);
  }
  outcome.seconds = now() - running.startedAt;
  if (WIFEXITED(status))
    outcome.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    outcome.signal = WTERMSIG(status);
  // For the other targets no output file was created: output stays empty and the unlink below
  // fails harmlessly.
  if (running.target == OutputTarget::File)
    outcome.output = readFile(running.outputPath);
  outcome.errors = readFile(running.errorPath);
  unlink(running.outputPath.c_str());
  unlink(running.errorPath.c_str());
  return outcome;
}

Outcome runCommand(const Command &command, double limitSeconds) {
  Running running = startRun(command);
  return finishRun(running, limitSeconds);
}

// The label goes into the name as given, so a caller asking for upperCase must pass an upper-case
// label as well.
ScratchFolder::ScratchFolder(const char *label, bool upperCase) {
  if (!upperCase) {
    std::string pattern = temporaryBase() + "/" + label + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    path = pattern;
    return;
  }
  // mkdtemp's names mix the cases; mkdir claims a name of our own just as atomically.
  static unsigned long long state = static_cast<unsigned long long>(getpid()) * 2654435761ULL ^
                                    static_cast<unsigned long long>(time(nullptr));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = std::string(label) + "-";
    for (int i = 0; i < 8; ++i) {
      // A linear congruential step; its low bits repeat after short periods, so the letter is
      // taken from the high ones.
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      name += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[(state >> 33) % 36];
    }
    path = temporaryBase() + "/" + name;
    if (mkdir(path.c_str(), 0700) == 0)
      return;
    // Only a name already taken is worth another try; a missing or unwritable base folder would
    // fail every time.
    if (errno != EEXIST)
      break;
  }
  throw std::runtime_error("cannot create a scratch folder in " + temporaryBase());
}

ScratchFolder::~ScratchFolder() {
  removeTree(path);
}

void setModified(const std::string &path, std::time_t seconds, long nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw std::runtime_error("cannot stamp " + path);
}

timespec modified(const std::string &path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0)
    return timespec{-1, 0};
  return status.st_mtim;
}

std::string stampText(std::time_t seconds) {
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &fields);
  return text;
}

// "01/02/1990 03:04:06" gives 631249446. Text left over after the seconds makes the whole string
// invalid.
std::time_t stampSeconds(const std::string &text) {
  std::tm fields{};
  const char *end = strptime(text.c_str(), "%m/%d/%Y %H:%M:%S", &fields);
  if (end == nullptr || *end != '\0')
    return -1;
  return timegm(&fields);
}

std::vector<std::string> linesOf(const std::string &output) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : output) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Keeps a last line that has no line feed: "a\n\nb" gives "a", "" and "b", while empty output
  // gives no lines.
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

// The stamp fills columns 0 to 18 and the spaces 19 and 20, so more than 21 characters means at
// least one of path. The size test must come first, because compare and substr throw when they
// start past the end.
bool isReportLine(const std::string &line) {
  return line.size() > 21 && line.compare(19, 2, "  ") == 0 &&
         stampSeconds(line.substr(0, 19)) != -1;
}

std::string reportStart() {
  return "\nMERVIK.EXE 04-05-95 1.32 - File time/date stamper\nSets a file's time/date.\n\n"
         "Date       Time      Filename\n";
}

bool isRoot() {
  return geteuid() == 0;
}

bool hasProgram(const char *name) {
  const char *path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
      return true;
  return false;
}

} // namespace reliability
