// The walk over the command line's targets: plain specifications and "@" list files, in order.
#pragma once

#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"
#include "support/list.h"

/// The run's end when memory runs out, as the program's platform ends it for an allocation that
/// fails: the message on standard error and this exit status.
constexpr const char *abnormalEndMessage = "Abnormal program termination";
constexpr int abnormalEndStatus = 3;

/// Writes abnormalEndMessage on standard error and returns abnormalEndStatus, the run's exit
/// status from here on.
int endAbnormally();

/// Prints the report header, then stamps every target in command-line order, the files on up to
/// `workers` workers (1: one after another on this thread); each failure gets its own message
/// and the walk goes on; from the first search that reaches a share on, up to `workersOnShares`
/// when that is more. Plain targets are searched as typed and reported in upper case. 0, or
/// abnormalEndStatus, with abnormalEndMessage on standard error, when the walk ran out of
/// memory even on one worker: every line of a file stamped until then is written.
int walkTargets(List<char *> &targetList, const FileStamp &currentStamp, const ModeFlags &modeFlags,
                unsigned workers, unsigned workersOnShares = 0);
