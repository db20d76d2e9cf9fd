// The switch table, tried rule by rule for each argument, and the combination check.
#include "front/switch_parser.h"

#include "platform/platform.h"
#include "support/letter_case.h"

#include <new>
#include <ostream>

namespace {

int refuse(const char *message, const char *detail = "") {
  platform::standardOutput() << message << detail << '\n';
  return 1;
}

/// The "s" test looks at one character only, so "/t:soon" means the system clock too.
bool asksForSystemClock(const char *value) {
  return value[0] == 's' || value[0] == 'S';
}

int parseArgument(char *argument, List<char *> &targetList, FileStamp &currentStamp,
                  ModeFlags &modeFlags) {
  if (equalsIgnoringCase(argument, "/s")) {
    if (modeFlags.has(ModeFlags::Clock))
      return refuse("Duplicate option: ", argument);
    // The current stamp already holds the clock, read before the first argument.
    modeFlags.value |= ModeFlags::Clock;
    return 0;
  }
  // Only an argument that passed a three-character prefix test has a value after it.
  const char *value = "";
  if (startsWithIgnoringCase(argument, "/m:") || startsWithIgnoringCase(argument, "/t:") ||
      startsWithIgnoringCase(argument, "/d:"))
    value = argument + 3;
  if (startsWithIgnoringCase(argument, "/m:")) {
    if (modeFlags.has(ModeFlags::Master))
      return refuse("Duplicate option: ", argument);
    if (readStamp(value, currentStamp) != 0) {
      // Short of memory, the system says nothing of the master file, which may well exist.
      if (platform::lastFailureForWantOfMemory())
        throw std::bad_alloc();
      return refuse("Could not open ", value);
    }
    modeFlags.value |= ModeFlags::Master;
    return 0;
  }
  if (startsWithIgnoringCase(argument, "/t:")) {
    if (modeFlags.has(ModeFlags::Time))
      return refuse("Duplicate option: ", argument);
    if (!asksForSystemClock(value) && parseTime(value, currentStamp) != 0)
      return refuse("Invalid time string ", value);
    modeFlags.value |= ModeFlags::Time;
    return 0;
  }
  if (startsWithIgnoringCase(argument, "/d:")) {
    if (modeFlags.has(ModeFlags::Date))
      return refuse("Duplicate option: ", argument);
    if (!asksForSystemClock(value) && parseDate(value, currentStamp) != 0)
      return refuse("Invalid date string: ", value);
    modeFlags.value |= ModeFlags::Date;
    return 0;
  }
  if (argument[0] == '/')
    return refuse("Unknown switch: ", argument);
  targetList.append(argument);
  return 0;
}

} // namespace

int parseSwitches(int argumentCount, char **arguments, List<char *> &targetList,
                  FileStamp &currentStamp, ModeFlags &modeFlags) {
  for (int index = 1; index < argumentCount; ++index)
    if (parseArgument(arguments[index], targetList, currentStamp, modeFlags) != 0)
      return 1;
  switch (modeFlags.value) {
  case 0:
    return refuse("Time/date option was not specified");
  case ModeFlags::Clock:
  case ModeFlags::Master:
  case ModeFlags::Time:
  case ModeFlags::Date:
  case ModeFlags::Time | ModeFlags::Date:
    if (targetList.count == 0)
      return refuse("Nothing to do!");
    return 0;
  default:
    return refuse("That combination of switches is not allowed");
  }
}
