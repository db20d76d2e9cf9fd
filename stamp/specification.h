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
/// directory in upper case, and take their turn in the pipeline. The work on each file is its
/// job's (stamp/file_job.h).
void stampSpecification(const char *specification, const FileStamp &currentStamp,
                        platform::FindRecord &search, Pipeline &pipeline);
