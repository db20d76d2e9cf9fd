// List files: one specification per line, with ";" comments and "/X" exclusions.
#pragma once

#include "stamp/file_stamp.h"

struct Pipeline;

/// Stamps every line of the named list file as a specification, through the pipeline. The list
/// stays open until every job of its lines is done. 0: the file was opened and read to its end.
/// 1: it does not exist, could not be opened, or a read error ended the reading part way (only
/// the lines read whole before it are stamped); nothing is printed for that, the caller reports
/// it. When the list cannot be opened or read for want of memory, which says nothing of the list
/// itself, the pipeline gives up its workers and tries once more; short again, this throws
/// std::bad_alloc once the lines read before are stamped.
int processListFile(const char *name, const FileStamp &currentStamp, Pipeline &pipeline);
