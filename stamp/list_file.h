// List files: one specification per line, with ";" comments and "/X" exclusions.
#pragma once

#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"

/// Stamps every line of the named list file as a specification. 0: the file was opened and read
/// to its end. 1: it does not exist, could not be opened, or a read error ended the reading part
/// way (the lines read before it are stamped); nothing is printed for that, the caller reports it.
int processListFile(const char *name, FileStamp &currentStamp, const ModeFlags &modeFlags);
