// Test support: runs the real program in a folder and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int exitCode = -1;
  std::string output; ///< standard output
  std::string errors; ///< standard error
};

/// Runs the program built by this tree with the arguments, in the folder, with TZ=UTC0 unless the
/// environment list (NAME=value entries) sets TZ itself or MERVIK_TEST_UNSET_TZ is set (see
/// runEnvironment); an entry there replaces the variable of
/// the same name that this process has. Standard input is the null device.
/// On Windows the program runs without a console and in the system's time zone, which its
/// environment does not change: the entries are only added to this process's environment. Each
/// CR LF of its output is given back as LF.
RunResult runProgram(const std::vector<std::string> &arguments, const std::string &folder,
                     const std::vector<std::string> &environment = {});

#ifdef _WIN32
/// As runProgram, with no entries, but the output and errors are the bytes the program wrote,
/// CR LF line ends included, for the tests of the line ends themselves.
RunResult runProgramAsWritten(const std::vector<std::string> &arguments, const std::string &folder);

/// As runProgram, with no entries, for another build of the program (the path of its file).
RunResult runOtherProgram(const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &folder);
#endif

#ifndef _WIN32
/// POSIX only: as runProgram, run as the user and group of that number (-1: this process's),
/// with standard output written into `outputFile`, a file of the folder that is not truncated
/// ("": captured as by runProgram). Run as another user, the program is a ProgramForEveryUser
/// copy, since that user may not reach the build folder.
RunResult runProgramAs(const std::vector<std::string> &arguments, const std::string &folder,
                       const std::vector<std::string> &environment, long user,
                       const std::string &outputFile);
#endif

/// POSIX only: the environment runProgram gives the program, for other ways of starting it.
/// This process's variables, less TZ and any that an entry names, then the entries, and TZ=UTC0
/// unless an entry sets TZ or MERVIK_TEST_UNSET_TZ is set, which leaves TZ unset.
std::vector<std::string> runEnvironment(const std::vector<std::string> &environment);

/// The banner every stamping run prints first.
std::string banner();

/// The banner and the report header.
std::string reportStart();

} // namespace testing_support
