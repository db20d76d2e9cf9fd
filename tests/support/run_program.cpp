// Runs the real binary as a child process with pipes for its output.
#include "tests/support/run_program.h"

#include "tests/support/program_for_every_user.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the program under test with fork and execve and gathers what it writes. The environment
// is built first, and the argument and variable pointers are laid out before the fork, so the
// child only has to redirect its streams, change folder and perhaps user, and then exec. Meanwhile
// the parent empties both pipes until they end, and only then waits for the exit status.
extern char **environ;

namespace testing_support {
namespace {

// Waits on both pipes at once, because a child blocked on a full error pipe would never finish its
// output if the two were read in turn.
void drain(int outputPipe, int errorPipe, std::string &output, std::string &errors) {
  pollfd fds[2] = {{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (pollfd &fd : fds) {
      if (fd.fd < 0 || fd.revents == 0)
        continue;
      const ssize_t count = read(fd.fd, buffer, sizeof buffer);
      // End of file and a read error both retire the pipe; poll skips a negative descriptor, so
      // the other pipe can go on alone.
      if (count <= 0) {
        fd.fd = -1;
        --open;
        continue;
      }
      (&fd == &fds[0] ? output : errors).append(buffer, static_cast<std::size_t>(count));
    }
  }
}

} // namespace

std::vector<std::string> runEnvironment(const std::vector<std::string> &environment) {
  // A variable the caller gives replaces the one of the same name this process has (the suite
  // itself may run with MERVIK_JOBS set, for instance).
  const auto isGiven = [&environment](const char *variable) {
    const char *equals = std::strchr(variable, '=');
    // The length takes in the "=": for "TZ=UTC0" it is 3, so an entry "TZDIR=/x" does not count as
    // giving TZ.
    const std::size_t length =
        equals == nullptr ? std::strlen(variable) : static_cast<std::size_t>(equals - variable) + 1;
    for (const std::string &entry : environment)
      if (entry.compare(0, length, variable, length) == 0)
        return true;
    return false;
  };
  std::vector<std::string> variables;
  for (char **variable = environ; *variable != nullptr; ++variable)
    if (!isGiven(*variable) && std::strncmp(*variable, "TZ=", 3) != 0)
      variables.emplace_back(*variable);
  // MERVIK_TEST_UNSET_TZ runs the suite in most users' case, with no TZ at all, where the C
  // library takes the machine's zone file.
  if (!isGiven("TZ=") && std::getenv("MERVIK_TEST_UNSET_TZ") == nullptr)
    variables.emplace_back("TZ=UTC0");
  variables.insert(variables.end(), environment.begin(), environment.end());
  return variables;
}

RunResult runProgramAs(const std::vector<std::string> &arguments, const std::string &folder,
                       const std::vector<std::string> &environment, long user,
                       const std::string &outputFile) {
  std::vector<std::string> variables = runEnvironment(environment);
  // Another user may not be able to reach the build folder; a copy is where every user may.
  std::unique_ptr<ProgramForEveryUser> copy;
  std::string program = MERVIK_BINARY;
  if (user >= 0) {
    copy.reset(new ProgramForEveryUser());
    program = copy->path;
  }

  std::vector<char *> argv{&program[0]};
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (std::string &variable : variables)
    envp.push_back(&variable[0]);
  envp.push_back(nullptr);

  int outputPipe[2];
  int errorPipe[2];
  RunResult result;
  if (pipe2(outputPipe, O_CLOEXEC) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0)
    return result;
  const pid_t child = fork();
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    dup2(input, 0);
    dup2(errorPipe[1], 2);
    if (chdir(folder.c_str()) != 0)
      _exit(126);
    const int output =
        outputFile.empty() ? outputPipe[1] : open(outputFile.c_str(), O_WRONLY | O_CLOEXEC);
    if (output < 0 || dup2(output, 1) < 0)
      _exit(126);
    if (user >= 0 &&
        (setgid(static_cast<gid_t>(user)) != 0 || setuid(static_cast<uid_t>(user)) != 0))
      _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(outputPipe[1]);
  close(errorPipe[1]);
  drain(outputPipe[0], errorPipe[0], result.output, result.errors);
  close(outputPipe[0]);
  close(errorPipe[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult runProgram(const std::vector<std::string> &arguments, const std::string &folder,
                     const std::vector<std::string> &environment) {
  return runProgramAs(arguments, folder, environment, -1, "");
}

} // namespace testing_support
