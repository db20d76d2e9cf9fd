// The work on one matched file, in steps that never wait: the checks, then one open attempt at a
// time. Whoever runs a job decides what a failed attempt's pause costs: the walk of a one-worker
// run sleeps it, the pipeline schedules the next attempt and takes other files meanwhile.
#pragma once

#include "platform/platform.h"
#include "stamp/file_stamp.h"
#include "stamp/held_file.h"
#include "stamp/mode_flags.h"

#include <string>

struct FileJob {
  std::string path;      ///< reaches the file
  std::string shownPath; ///< names it in the report
  FileStamp stamp;       ///< the run's stamp; a half the file keeps is taken from it
  bool kindKnown = true; ///< false: the search did not tell whether it is an ordinary file
  /// The file itself, once checked; told by the search, it needs no check: the open answers.
  platform::FileIdentity identity;
  int attemptsMade = 0;
  bool checked = false;
  std::string line; ///< the report line or message once done; empty for a job that gives none
};

enum class JobStep {
  Done,     ///< the line is known (or the job gives none)
  TryLater, ///< an attempt failed while another program holds the file: try after a pause
  Checked,  ///< the checks passed: the file may be tried now
};

/// Prepares a job in place for the file reached by `path`. The texts are swapped in, so the
/// caller's strings keep the room the job's texts had and nothing is copied. `identity`, when
/// known, is the file as the search's listing told it, with its kind: a regular file.
void prepareJob(FileJob &job, std::string &path, std::string &shownPath, const FileStamp &stamp,
                bool kindKnown, const platform::FileIdentity &identity = platform::FileIdentity{});

/// The checks before any attempt: the file still exists, is an ordinary file, and may be
/// written. Done with the message when it fails them (or without a line for an entry that the
/// search handed out unchecked and that is no ordinary file); Checked with the identity filled in.
/// A file whose identity and kind the search told is Checked at once: its open refuses a file
/// gone, one that is no ordinary file any more and one that may not be written, with the same
/// message, and the file's status comes with the open.
JobStep checkFile(FileJob &job);

/// One attempt to open the file and write its stamp, with only one of Time and Date in the
/// flags the file's own other half read on the same open. TryLater after an attempt that found
/// the file held by another program; Done with the report line, or with "Could not open: " once
/// every attempt and its pause are spent, or at once for a refusal that no wait changes.
JobStep attemptFile(FileJob &job, const ModeFlags &modeFlags);

/// The whole job at once, the pauses slept: the way of a run that stamps one file after another.
void stampFileInLine(FileJob &job, const ModeFlags &modeFlags);
