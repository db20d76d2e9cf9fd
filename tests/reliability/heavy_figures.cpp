// The heavy reliability figures, too slow for every build: tests/reliability/run-heavy.sh runs
// them. Each prints one line with what was tried and what held, and the tool exits 1 when any
// check failed.
//
//   mervik_heavy folder N          a folder of N files through one wildcard
//   mervik_heavy arguments N CASE  N files named by N arguments, as a shell expands "*"
//   mervik_heavy list N CASE       a list file of N lines naming 1,000 files in turn
//
// CASE is "upper" (the default: names stored in upper case) or "lower" (names stored in lower
// case, the usual case on Linux); either way each is typed as it is stored.
//   mervik_heavy concurrent R K F  R rounds of K runs at once on the same F files
//   mervik_heavy deep D L          a file D folders deep, names of L characters, as a target
#include "tests/reliability/reliability_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace reliability;

namespace {

// Measures the real binary under load and checks what it did. main picks one figure by the first
// argument; the figure fills a scratch folder, runs the program, and compares its whole report
// with one built from the same names. It then goes back to the files for their times and contents,
// since a report alone does not prove a stamp. Fixture files hold their own name as content, so a
// changed or swapped content shows. Failed checks add up in one shared counter, which decides the
// exit code at the end.
constexpr std::time_t oldStamp = 631249446; // 01/02/1990 03:04:06
// Must stay the same moment as the switches in stampCommand and the text in the report prefix
// below; change all three together.
constexpr std::time_t newStamp = 946728000; // 01/01/2000 12:00:00
// Nineteen characters of stamp and two spaces, so a file's name starts at position 21 of a report
// line.
const std::string reported = "01/01/2000 12:00:00  ";

int failures = 0;

// A failed check is counted and printed but does not stop the figure, so one run can show several
// failures.
void check(bool held, const char *what) {
  if (held)
    return;
  ++failures;
  std::printf("  FAILED: %s\n", what);
}

// The format must take exactly one long. The result is cut at 63 characters, so longer names have
// to be built by the caller, as deepFigure does.
std::string numbered(const char *format, long number) {
  char name[64];
  std::snprintf(name, sizeof name, format, number);
  return name;
}

void makeFiles(const ScratchFolder &folder, const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    const int file = open(folder.at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const ssize_t written = write(file, name.data(), name.size());
    // The first entry leaves the access time alone, the second sets the modification time. This
    // comes after the write, which would otherwise move the time to the present.
    const timespec times[2] = {{0, UTIME_OMIT}, {oldStamp, 0}};
    futimens(file, times);
    close(file);
    if (written != static_cast<ssize_t>(name.size()))
      check(false, "a file of the fixture could not be written");
  }
}

/// Files stamped with the new stamp and still holding their own name as content.
long countStamped(const ScratchFolder &folder, const std::vector<std::string> &names) {
  // Counts a file only when both conditions hold, so comparing the total with the number of names
  // checks stamps and contents together. Only whole seconds are compared.
  long stamped = 0;
  for (const std::string &name : names)
    stamped += modified(folder.at(name)).tv_sec == newStamp && readFile(folder.at(name)) == name;
  return stamped;
}

void printRun(const char *figure, const Outcome &outcome) {
  std::printf("%s: exit %d, %.2f s, peak memory %.1f MB, report %.1f MB\n", figure,
              outcome.exitCode, outcome.seconds,
              static_cast<double>(outcome.maxResidentKilobytes) / 1024.0,
              static_cast<double>(outcome.output.size()) / 1048576.0);
}

Command stampCommand(const ScratchFolder &folder) {
  Command command;
  command.arguments = {"/t:12:00:00", "/d:01/01/2000"};
  command.folder = folder.path;
  return command;
}

void folderFigure(long count) {
  ScratchFolder folder;
  std::vector<std::string> names;
  // The multiplication scatters the order of creation, so a report in creation order would fail.
  // With a count of 10 the numbers run 0, 9, 8, 7 and so on. They are all different as long as the
  // count is not a multiple of 7919.
  for (long i = 0; i < count; ++i)
    names.push_back(numbered(i % 3 == 0 ? "File-%07ld.DAT" : "file-%07ld.dat", (i * 7919) % count));
  makeFiles(folder, names);
  Command command = stampCommand(folder);
  command.arguments.emplace_back("*");
  const Outcome outcome = runCommand(command, 3600);
  // Strings compare byte by byte, so every "File-" name comes before every "file-" name, whatever
  // their numbers.
  std::sort(names.begin(), names.end());
  std::string expected = reportStart();
  for (const std::string &name : names)
    expected += reported + name + "\n";
  printRun(("folder of " + std::to_string(count) + " files, one wildcard").c_str(), outcome);
  check(outcome.exitCode == 0, "exit code 0");
  check(outcome.output == expected, "one report line per file, in byte order");
  const long stamped = countStamped(folder, names);
  // The five lines taken off are the start of the report, before the first file's line.
  std::printf("  %ld report lines expected, %zu lines printed, %ld files stamped\n", count,
              linesOf(outcome.output).size() - 5, stamped);
  check(stamped == count, "every file stamped, contents unchanged");
}

void argumentsFigure(long count, bool lowerCase) {
  ScratchFolder folder;
  std::vector<std::string> names;
  // Each name takes seven characters and a terminator, so 100,000 of them put about 0.8 MB of text
  // on the command line.
  for (long i = 0; i < count; ++i)
    names.push_back(numbered(lowerCase ? "a%06ld" : "A%06ld", i));
  makeFiles(folder, names);
  Command command = stampCommand(folder);
  command.arguments.insert(command.arguments.end(), names.begin(), names.end());
  const Outcome outcome = runCommand(command, 3600);
  std::string expected = reportStart();
  for (const std::string &name : names)
    expected += reported + name + "\n";
  printRun((std::to_string(count) + " arguments, one file each, names in " +
            (lowerCase ? "lower" : "upper") + " case")
               .c_str(),
           outcome);
  check(outcome.exitCode == 0, "exit code 0");
  check(outcome.output == expected, "one report line per argument, in command-line order");
  check(countStamped(folder, names) == count, "every file stamped, contents unchanged");
}

// Needs at least 1,000 lines: with fewer, some of the 1,000 files are never named, keep their old
// stamp and fail the count at the end.
void listFigure(long lines, bool lowerCase) {
  ScratchFolder folder;
  std::vector<std::string> names;
  for (long i = 0; i < 1000; ++i)
    names.push_back(numbered(lowerCase ? "n%04ld.txt" : "N%04ld.TXT", i));
  makeFiles(folder, names);
  std::string list;
  // Every tenth line carries a comment that must not become part of the name. A million lines come
  // to 11,200,000 bytes, which the whole-number division below prints as 10 MB.
  for (long i = 0; i < lines; ++i)
    list += names[static_cast<std::size_t>(i % 1000)] + (i % 10 == 0 ? " ; a comment\n" : "\n");
  writeFile(folder.at("million.lst"), list);
  Command command = stampCommand(folder);
  command.arguments.emplace_back("@million.lst");
  const Outcome outcome = runCommand(command, 3600);
  printRun(("list file of " + std::to_string(lines) + " lines (" +
            std::to_string(list.size() / 1048576) + " MB), names in " +
            (lowerCase ? "lower" : "upper") + " case")
               .c_str(),
           outcome);
  check(outcome.exitCode == 0, "exit code 0");
  const std::vector<std::string> printed = linesOf(outcome.output);
  long good = 0;
  for (std::size_t i = 5; i < printed.size(); ++i)
    good += printed[i] == reported + names[(i - 5) % 1000];
  std::printf("  %ld lines read, %ld report lines in list order\n", lines, good);
  // The size test catches missing or extra lines, the count catches wrong or misplaced ones;
  // neither is enough alone.
  check(printed.size() == static_cast<std::size_t>(lines) + 5 && good == lines,
        "one report line per list line, in list order");
  check(countStamped(folder, names) == 1000, "every file stamped, contents unchanged");
  check(readFile(folder.at("million.lst")) == list, "the list file unchanged");
}

void concurrentFigure(int rounds, int runs, int files) {
  long reports = 0;
  long messages = 0;
  long wrong = 0;
  long unstamped = 0; // files that every run of their round left with a message
  long badRuns = 0;
  long mixedRounds = 0; // rounds whose files ended with the stamps of more than one run
  for (int round = 0; round < rounds; ++round) {
    ScratchFolder folder;
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i)
      names.push_back(numbered("s%05ld.dat", i));
    makeFiles(folder, names);
    std::vector<Running> running;
    std::vector<std::time_t> stamps;
    // All runs are started in this loop before any is waited for, so they overlap on the files.
    for (int run = 0; run < runs; ++run) {
      Command command;
      // Seconds repeat after 30 runs and days after 28, so the pair stays unique for up to 420
      // runs: run 0 gets day 1 and run 30 gets day 3, both with second 00. Unique stamps are what
      // tie a file's final time to one run.
      command.arguments = {numbered("/t:10:00:%02ld", 2 * (run % 30)),
                           numbered("/d:01/%02ld/2001", run % 28 + 1), "*.dat"};
      stamps.push_back(
          stampSeconds(command.arguments[1].substr(3) + " " + command.arguments[0].substr(3)));
      command.folder = folder.path;
      running.push_back(startRun(command));
    }
    // For each file, the stamps of the runs that claimed it. The file's final time must be one of
    // these; which one depends on who came last.
    std::vector<std::set<std::time_t>> reportedStamps(static_cast<std::size_t>(files));
    for (int run = 0; run < runs; ++run) {
      const Outcome outcome = finishRun(running[static_cast<std::size_t>(run)], 3600);
      const std::vector<std::string> lines = linesOf(outcome.output);
      bool good = outcome.exitCode == 0 && lines.size() == static_cast<std::size_t>(files) + 5;
      // The line count is tested first, so the index below stays inside the vector. The loop ends
      // at the first line that is not true, and the run counts as bad once.
      for (int i = 0; good && i < files; ++i) {
        const std::string &line = lines[static_cast<std::size_t>(i) + 5];
        const std::string &name = names[static_cast<std::size_t>(i)];
        if (line == "Could not open: " + name) {
          ++messages;
          continue;
        }
        good = isReportLine(line) && line.substr(21) == name &&
               stampSeconds(line.substr(0, 19)) == stamps[static_cast<std::size_t>(run)];
        if (!good)
          break;
        reportedStamps[static_cast<std::size_t>(i)].insert(stamps[static_cast<std::size_t>(run)]);
        ++reports;
      }
      badRuns += good ? 0 : 1;
    }
    // More than one value here means that no single run was last on every file. This is printed as
    // evidence of overlap but not checked, since the scheduling is not under the tool's control.
    std::set<std::time_t> finalStamps;
    for (int i = 0; i < files; ++i) {
      const std::string &name = names[static_cast<std::size_t>(i)];
      const std::time_t now = modified(folder.at(name)).tv_sec;
      finalStamps.insert(now);
      const auto &candidates = reportedStamps[static_cast<std::size_t>(i)];
      unstamped += candidates.empty() ? 1 : 0;
      // A file that no run reported has no candidates, so it counts here as well as in unstamped.
      wrong += candidates.count(now) == 1 && readFile(folder.at(name)) == name ? 0 : 1;
    }
    mixedRounds += finalStamps.size() > 1 ? 1 : 0;
  }
  std::printf("%d rounds of %d runs at once on %d files: %ld report lines, %ld \"Could not "
              "open\" messages, %ld runs not exit 0 with one true line per file, %ld files no "
              "run stamped, %ld files with a stamp no run reported or a changed content; in %ld "
              "rounds the runs interleaved (the files ended with the stamps of several runs)\n",
              rounds, runs, files, reports, messages, badRuns, unstamped, wrong, mixedRounds);
  check(badRuns == 0, "every run exits 0 with one true line per file");
  // The last open of a file finds it free and is one to stamp, so some run always stamps it.
  check(unstamped == 0, "every file stamped by at least one run");
  check(wrong == 0, "every file carries a reported stamp, contents unchanged");
}

void deepFigure(int depth, int length) {
  ScratchFolder folder;
  std::string relative;
  // The tree is built and read through directory descriptors, one level at a time. At the default
  // 1,000 levels of 8 characters and a slash the path is 9,000 characters long, more than Linux
  // accepts in one call.
  int directory = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < depth; ++level) {
    std::string component = numbered("D%06ld", level);
    // The number takes seven characters, so a length of 8 gives "D000000X" and a shorter length
    // cuts digits off. Equal names do no harm, as each folder lies inside the one before.
    component.resize(static_cast<std::size_t>(length), 'X');
    mkdirat(directory, component.c_str(), 0755);
    const int inner = openat(directory, component.c_str(), O_RDONLY | O_DIRECTORY);
    // Closed only after the inner folder has been opened relative to it, so the depth does not use
    // up descriptors.
    close(directory);
    directory = inner;
    relative += component + "/";
  }
  const int file = openat(directory, "deep.txt", O_WRONLY | O_CREAT, 0644);
  close(file);
  Command command = stampCommand(folder);
  // The pattern is in upper case and the file in lower case, so the match also relies on case
  // being ignored.
  command.arguments.push_back(relative + "*.TXT");
  const Outcome outcome = runCommand(command, 3600);
  struct stat status {};
  // Uses the innermost descriptor, which is kept open over the run for this.
  fstatat(directory, "deep.txt", &status, 0);
  close(directory);
  printRun(("a file " + std::to_string(depth) + " folders deep, path of " +
            std::to_string(relative.size() + 8) + " characters")
               .c_str(),
           outcome);
  check(outcome.exitCode == 0, "exit code 0");
  check(outcome.output == reportStart() + reported + relative + "deep.txt\n",
        "the file reported by its whole path");
  check(status.st_mtime == newStamp, "the file stamped");
}

// The case is the third argument after the tool's name, behind the figure and its number. Anything
// but "lower", or nothing, means upper case.
bool isLower(int argumentCount, char **arguments) {
  return argumentCount > 3 && std::strcmp(arguments[3], "lower") == 0;
}

// The fallback serves only for an absent argument; text that is not a number gives 0 through atol.
long numberAt(int argumentCount, char **arguments, int index, long fallback) {
  return index < argumentCount ? std::atol(arguments[index]) : fallback;
}

} // namespace

int main(int argumentCount, char **arguments) {
  const std::string figure = argumentCount > 1 ? arguments[1] : "";
  if (figure == "folder")
    folderFigure(numberAt(argumentCount, arguments, 2, 100000));
  else if (figure == "arguments")
    argumentsFigure(numberAt(argumentCount, arguments, 2, 100000),
                    isLower(argumentCount, arguments));
  else if (figure == "list")
    listFigure(numberAt(argumentCount, arguments, 2, 1000000), isLower(argumentCount, arguments));
  else if (figure == "concurrent")
    concurrentFigure(static_cast<int>(numberAt(argumentCount, arguments, 2, 10)),
                     static_cast<int>(numberAt(argumentCount, arguments, 3, 8)),
                     static_cast<int>(numberAt(argumentCount, arguments, 4, 1000)));
  else if (figure == "deep")
    deepFigure(static_cast<int>(numberAt(argumentCount, arguments, 2, 1000)),
               static_cast<int>(numberAt(argumentCount, arguments, 3, 8)));
  else {
    std::fprintf(stderr, "usage: %s folder|arguments|list|concurrent|deep [numbers...]\n",
                 arguments[0]);
    // A separate code tells a wrong call from a failed check, which gives 1.
    return 2;
  }
  // The first format has no place for the count; printf ignores a surplus argument.
  std::printf(failures == 0 ? "  held\n" : "  %d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
