// A file another program holds (open, locked, running): how long the run waits for it, and the
// open that waits in line. The per-file job (stamp/file_job) tries one attempt at a time with
// these figures, and the pipeline schedules its pauses; whether a refusal is such a hold is the
// platform's answer (platform::lastFailureIsHeld, in each variant's open.cpp).
#pragma once

#include "platform/platform.h"

/// A file another program holds is tried this many times, each failed attempt followed by a
/// pause that lets the other program finish with it.
constexpr int openAttempts = 15;
constexpr unsigned pauseBetweenAttempts = 50; // milliseconds

/// Opens the file with every other open denied, trying up to openAttempts times, pausing after
/// each failure, while another program holds it. 0: the handle is open. 1: every attempt failed,
/// or one failed for a reason that no wait changes (then at once).
int openExclusive(const char *path, platform::AccessMode mode, platform::FileHandle &handle);
