// The program's entry: the help screen for fewer than two arguments, otherwise the banner, the
// command line and the walk over its targets.
#include "front/entry.h"

#include "front/switch_parser.h"
#include "front/worker_count.h"
#include "platform/platform.h"
#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"
#include "stamp/target_walk.h"
#include "support/help_text.h"
#include "support/letter_case.h"
#include "support/list.h"
#include "support/pager.h"

#include <new>
#include <ostream>

namespace {

bool isHelpRequest(const char *argument) {
  return equalsIgnoringCase(argument, "/?") || equalsIgnoringCase(argument, "/h");
}

int showHelp(int argumentCount, char **arguments) {
  Pager pager = createPager();
  pager.write("\x87\x80"); // light grey on black
  platform::consoleClearWindow();
  pager.write(helpText);
  if (argumentCount == 2 && !isHelpRequest(arguments[1]))
    pager.write("\x87\x80\nIncomplete command line arguments\n");
  return 1;
}

int runStamping(int argumentCount, char **arguments) {
  unsigned workers = 1;
  unsigned workersOnShares = 1;
  if (chooseWorkerCount(workers, workersOnShares) != 0)
    return 1;
  std::ostream &output = platform::standardOutput();
  output << '\n' << titleLine << '\n' << "Sets a file's time/date." << '\n' << '\n';
  List<char *> targetList;
  FileStamp currentStamp;
  ModeFlags modeFlags;
  // Read once before any argument, so "/s", "/t:s" and "/d:s" all mean the program's start.
  captureClock(currentStamp);
  try {
    if (parseSwitches(argumentCount, arguments, targetList, currentStamp, modeFlags) != 0)
      return 1;
  } catch (const std::bad_alloc &) {
    return endAbnormally();
  }
  return walkTargets(targetList, currentStamp, modeFlags, workers, workersOnShares);
}

} // namespace

int runProgram(int argumentCount, char **arguments) {
  const int exitCode = argumentCount < 3 ? showHelp(argumentCount, arguments)
                                         : runStamping(argumentCount, arguments);
  // Stamps already applied stay applied; a report that could not be written must not pass for
  // success.
  if (platform::finishStandardOutput() != 0) {
    platform::standardError() << "mervik: write error: " << platform::lastErrorText() << '\n';
    return 1;
  }
  return exitCode;
}
