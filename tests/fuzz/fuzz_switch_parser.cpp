// Whole command lines against the fake platform: the switch parser, then, when it accepts, the walk
// over the targets. The input is the argument vector, one argument per line (an argument ends at a
// zero byte, as C strings do).
//
// What must hold: a refusal prints exactly one message and writes no stamp; an acceptance has an
// allowed switch combination, at least one target, and prints nothing; the walk's report agrees
// with the stamps the fake files carry afterwards.
#include "tests/fuzz/fuzz_support.h"

#include "front/switch_parser.h"
#include "stamp/target_walk.h"
#include "tests/fake/fake_platform.h"

#include <string>
#include <vector>

namespace {

using fuzzing::require;

void checkRefusal(const std::string &output, const std::map<std::string, FileStamp> &before) {
  const std::vector<std::string> lines = fuzzing::linesOf(output);
  require(lines.size() == 1, "a refusal did not print exactly one message", output);
  const std::map<std::string, FileStamp> after = fuzzing::stampsOfStandardFiles();
  for (const auto &entry : before)
    require(after.at(entry.first).time == entry.second.time &&
                after.at(entry.first).date == entry.second.date,
            "a refused command line changed a stamp", entry.first);
}

void checkAcceptance(List<char *> &targets, const std::vector<char *> &argv,
                     const ModeFlags &flags) {
  const std::uint16_t value = flags.value;
  require(value == 1 || value == 2 || value == 4 || value == 8 || value == 12,
          "an accepted command line has a forbidden combination", std::to_string(value));
  require(targets.count > 0, "an accepted command line has no target");
  require(fake::output().empty(), "an accepted command line printed something", fake::output());
  // Targets are the argument strings themselves, in command-line order, and never switches.
  std::size_t from = 1;
  for (Node<char *> *node = targets.first(); node != nullptr; node = targets.next()) {
    require(node->data[0] != '/', "a switch became a target", node->data);
    while (from < argv.size() && argv[from] != node->data)
      ++from;
    require(from < argv.size(), "a target is not an argument string, or is out of order",
            node->data);
    ++from;
  }
}

void checkWalk(const std::string &output, const std::map<std::string, FileStamp> &before,
               const ModeFlags &flags) {
  const std::vector<std::string> lines = fuzzing::linesOf(output);
  require(!lines.empty() && lines[0] == "Date       Time      Filename",
          "the walk did not start with the header", output);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    const bool known = fuzzing::isReportLine(line) || line.rfind("Could not find: ", 0) == 0 ||
                       line.rfind("Could not open: ", 0) == 0 ||
                       line.rfind("Command line error: ", 0) == 0 ||
                       line == "Wildcards not supported in filelist names";
    require(known, "the walk printed a line of no known form", line);
  }
  fuzzing::checkReportAgainstFiles(lines, before, flags);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fake::reset();
  fake::setClock(platform::SystemDateTime{1994, 10, 22, 15, 40, 1, 99});
  fuzzing::addStandardFiles();
  const std::map<std::string, FileStamp> before = fuzzing::stampsOfStandardFiles();

  std::vector<std::string> arguments = fuzzing::splitAt(fuzzing::bytesOf(data, size), '\n');
  std::vector<char *> argv{const_cast<char *>("mervik")};
  for (std::string &argument : arguments)
    argv.push_back(&argument[0]);

  List<char *> targets;
  FileStamp stamp;
  captureClock(stamp);
  ModeFlags flags;
  const int status =
      parseSwitches(static_cast<int>(argv.size()), argv.data(), targets, stamp, flags);
  require(status == 0 || status == 1, "parseSwitches returned neither 0 nor 1");
  if (status != 0) {
    checkRefusal(fake::takeOutput(), before);
    return 0;
  }
  checkAcceptance(targets, argv, flags);
  require(walkTargets(targets, stamp, flags, 1) == 0, "the walk did not return 0");
  checkWalk(fake::takeOutput(), before, flags);
  return 0;
}
