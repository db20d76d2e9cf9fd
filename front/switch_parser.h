// Reading the command line: stamp switches into the mode flags and the current stamp, every other
// argument into the target list.
#pragma once

#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"
#include "support/list.h"

/// Classifies arguments[1] to arguments[argumentCount - 1] in order, then checks the combination
/// of switches and that there is something to stamp. 0: accepted. 1: refused, after printing
/// exactly one message; later arguments are not examined. Throws std::bad_alloc when memory ran
/// short, for the program or for the system reading a master file.
int parseSwitches(int argumentCount, char **arguments, List<char *> &targetList,
                  FileStamp &currentStamp, ModeFlags &modeFlags);
