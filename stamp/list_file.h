// List files: one specification per line, with ";" comments and "/X" exclusions.
#pragma once

#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"

/// Stamps every line of the named list file as a specification. 0: the file was opened and read
/// to its end (a read error ends it like the end of the file). 1: it does not exist or could not
/// be opened; nothing is printed for that, the caller reports it.
int processListFile(const char *name, FileStamp &currentStamp, const ModeFlags &modeFlags);
