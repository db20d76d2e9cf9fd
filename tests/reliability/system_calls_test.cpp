// The system calls that name a file, traced by strace: a regular file that its folder's listing
// named is reached by its open alone, whose status answers whether it is still there, still a
// file and writable; a link, whose listing entry tells nothing of its target, is looked at once,
// by the search that follows it. On one worker and on many, for a pattern and a list's lines.
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

using namespace reliability;

namespace {

constexpr int files = 50;

std::string numbered(const char *stem, int number, const char *extension) {
  return stem + std::to_string(1000 + number) + extension;
}

/// The lines of the trace that name `name` as a path (in quotes, at its end).
int callsNaming(const std::string &trace, const std::string &name) {
  int calls = 0;
  for (const std::string &line : linesOf(trace))
    calls += line.find('"' + name + '"') != std::string::npos ||
             line.find('/' + name + '"') != std::string::npos;
  return calls;
}

TEST(SystemCallsTest, AListedFileIsReachedByItsOpenAlone) {
  if (!hasProgram("strace"))
    GTEST_SKIP() << "strace is not installed";
  ScratchFolder folder;
  std::string list;
  for (int i = 0; i < files; ++i) {
    writeFile(folder.at(numbered("f", i, ".txt")), "x");
    ASSERT_EQ(
        symlink(numbered("f", i, ".txt").c_str(), folder.at(numbered("l", i, ".lnk")).c_str()), 0);
    list += numbered("f", i, ".txt") + "\n";
  }
  writeFile(folder.at("names.lst"), list);
  // Columns: the target, the names it reaches, the calls that name each.
  const struct {
    const char *target;
    const char *stem;
    const char *extension;
    int calls;
  } cases[] = {
      {"f*.txt", "f", ".txt", 1},     // the open
      {"@names.lst", "f", ".txt", 1}, // the open; the line's search reads the listing
      {"l*.lnk", "l", ".lnk", 2},     // the search's look at where it leads, then the open
  };
  for (const auto &c : cases) {
    for (const char *jobs : {"1", "16"}) {
      SCOPED_TRACE(std::string(c.target) + ", MERVIK_JOBS=" + jobs);
      const std::string trace = folder.at("trace.txt");
      Command command;
      command.prefix = {"strace", "-f", "-qq", "-o", trace};
      command.arguments = {"/t:12:00:00", c.target};
      // LeakSanitizer cannot run under a tracer; the other builds ignore the setting.
      command.environment = {std::string("MERVIK_JOBS=") + jobs, "ASAN_OPTIONS=detect_leaks=0"};
      command.folder = folder.path;
      const Outcome outcome = runCommand(command, 120);
      ASSERT_EQ(outcome.exitCode, 0) << outcome.errors;
      ASSERT_EQ(linesOf(outcome.output).size(), linesOf(reportStart()).size() + files);
      const std::string calls = readFile(trace);
      for (int i = 0; i < files; ++i)
        EXPECT_EQ(callsNaming(calls, numbered(c.stem, i, c.extension)), c.calls)
            << numbered(c.stem, i, c.extension);
      unlink(trace.c_str());
    }
  }
}

} // namespace
