// Runs the real program as a child process on Windows, with pipes for its output.
#include "tests/support/run_program.h"

#include "tests/support/windows_shared.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <cwctype>
#include <thread>

namespace testing_support {
namespace {

/// The program's full path, taken while the current folder is still the one the test started
/// in: under wine the build's path is a Unix one ("/home/..."), which Windows reads as a path on
/// the current drive, and tests change the current folder.
std::wstring fullPath(const wchar_t *path) {
  const DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (size == 0)
    return path;
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(path, size, &full[0], nullptr));
  return full;
}

const std::wstring programPath = fullPath(wide(MERVIK_BINARY).c_str());

std::wstring upperCased(std::wstring text) {
  for (wchar_t &c : text)
    c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

/// The variable's name, without regard to case; names start after a leading "=" (the hidden
/// "=C:" entries that hold each drive's current folder).
std::wstring nameOf(const std::wstring &entry) {
  return upperCased(entry.substr(0, entry.find(L'=', 1)));
}

/// The child's environment block: this process's variables, those the entries name replaced by
/// the entries, sorted by name as the system wants.
std::wstring environmentBlock(const std::vector<std::string> &environment) {
  std::vector<std::wstring> variables;
  for (const std::string &entry : environment)
    variables.push_back(wide(entry));
  const std::size_t given = variables.size();
  wchar_t *inherited = GetEnvironmentStringsW();
  for (const wchar_t *variable = inherited; variable != nullptr && *variable != L'\0';
       variable += std::wcslen(variable) + 1) {
    const std::wstring name = nameOf(variable);
    if (std::none_of(variables.begin(), variables.begin() + static_cast<std::ptrdiff_t>(given),
                     [&](const std::wstring &entry) { return nameOf(entry) == name; }))
      variables.emplace_back(variable);
  }
  if (inherited != nullptr)
    FreeEnvironmentStringsW(inherited);
  std::stable_sort(variables.begin(), variables.end(),
                   [](const std::wstring &left, const std::wstring &right) {
                     return nameOf(left) < nameOf(right);
                   });
  std::wstring block;
  for (const std::wstring &variable : variables)
    block += variable + L'\0';
  return block + L'\0';
}

void drain(HANDLE pipe, std::string &text) {
  char buffer[65536];
  DWORD count = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0)
    text.append(buffer, count);
}

/// Undoes the text stream's line ends: each CR LF the program wrote for a line feed becomes LF
/// again, so that expectations read the same on every system.
std::string withLineFeeds(const std::string &text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      result += text[i];
  return result;
}

/// A pipe whose write end the child inherits and whose read end stays with this process.
bool makePipe(HANDLE &readEnd, HANDLE &writeEnd) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
    return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  return true;
}

/// Runs the program; `asWritten` keeps its output's bytes, CR LF line ends included.
RunResult run(const std::wstring &program, const std::vector<std::string> &arguments,
              const std::string &folder, const std::vector<std::string> &environment,
              bool asWritten) {
  RunResult result;
  std::wstring commandLine = quotedArgument(program);
  for (const std::string &argument : arguments)
    commandLine += L" " + quotedArgument(wide(argument));
  std::wstring block = environmentBlock(environment);

  HANDLE outputRead = nullptr;
  HANDLE outputWrite = nullptr;
  HANDLE errorRead = nullptr;
  HANDLE errorWrite = nullptr;
  if (!makePipe(outputRead, outputWrite))
    return result;
  if (!makePipe(errorRead, errorWrite)) {
    CloseHandle(outputRead);
    CloseHandle(outputWrite);
    return result;
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outputWrite;
  startup.hStdError = errorWrite;
  PROCESS_INFORMATION process{};
  // No console: the output goes to the pipes only, whether or not the test has a console.
  const bool started = startProcess(program.c_str(), commandLine, true,
                                    DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, &block[0],
                                    wide(folder).c_str(), startup, process);
  // Otherwise a program that could not be started would read as one that printed nothing.
  if (!started)
    result.errors = "cannot start the program: Windows error " + std::to_string(GetLastError());
  // Only the child holds the write ends now, so the reads end when it does.
  CloseHandle(input);
  CloseHandle(outputWrite);
  CloseHandle(errorWrite);
  if (started) {
    std::string errors;
    std::thread errorReader([&] { drain(errorRead, errors); });
    std::string output;
    drain(outputRead, output);
    errorReader.join();
    result.output = asWritten ? output : withLineFeeds(output);
    result.errors = asWritten ? errors : withLineFeeds(errors);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process.hProcess, &exitCode))
      result.exitCode = static_cast<int>(exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(outputRead);
  CloseHandle(errorRead);
  return result;
}

} // namespace

RunResult runProgram(const std::vector<std::string> &arguments, const std::string &folder,
                     const std::vector<std::string> &environment) {
  return run(programPath, arguments, folder, environment, false);
}

RunResult runProgramAsWritten(const std::vector<std::string> &arguments,
                              const std::string &folder) {
  return run(programPath, arguments, folder, {}, true);
}

RunResult runOtherProgram(const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &folder) {
  return run(fullPath(wide(program).c_str()), arguments, folder, {}, false);
}

} // namespace testing_support
