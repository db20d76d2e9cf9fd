// The program's own entry: help screen or stamping run, and the exit code.
#pragma once

/// Runs the program on the argument vector (arguments[0] is the program's name; the strings are
/// writable, the walk upper-cases targets in place). Returns the exit code: 0 when the command
/// line was accepted and the walk ran, 1 after the help screen or a refused command line.
int runProgram(int argumentCount, char **arguments);
