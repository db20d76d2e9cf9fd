// Stamping every file that one specification names, with a report line or a message per file.
#pragma once

#include "platform/platform.h"
#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"

/// Stamps each match of the specification (a path whose last component may hold "?" and "*")
/// with the current stamp. With only one of Time and Date in the flags, each file keeps its own
/// other half, copied into the current stamp before it is written. The search runs in the
/// caller's find record. Writes the report lines and messages to standard output.
void stampSpecification(const char *specification, FileStamp &currentStamp,
                        const ModeFlags &modeFlags, platform::FindRecord &search);
