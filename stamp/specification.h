// Stamping every file that one specification names, with a report line or a message per file.
#pragma once

#include "platform/platform.h"
#include "stamp/file_stamp.h"
#include "stamp/mode_flags.h"

#include <string>

struct Pipeline;

/// Stamps each match of the specification (a path whose last component may hold "?" and "*")
/// with the current stamp, each match a job of the pipeline. The search runs in the caller's
/// find record, on the specification as typed; the report lines and messages show its drive and
/// directory in upper case, and take their turn in the pipeline.
void stampSpecification(const char *specification, const FileStamp &currentStamp,
                        platform::FindRecord &search, Pipeline &pipeline);

/// The work on one matched file, reached by `path` and reported as `shownPath`: with only one of
/// Time and Date in the flags, the file keeps its own other half, read from it first; then the
/// stamp is written. `line` gets the report line, or the message that says the file could not
/// be stamped.
void stampFile(const std::string &path, const std::string &shownPath, FileStamp stamp,
               const ModeFlags &modeFlags, std::string &line);
