// The usage text shown by the help screen, with its colour codes, and the title line it shares
// with the banner of a stamping run.
#pragma once

/// "MERVIK.EXE 04-05-95 1.32" and the program's short description, without a line end.
extern const char titleLine[];

/// Byte-coded for Pager::write; 22 lines, each ending in a line feed.
extern const char helpText[];
