// How a DOS-style path names a place in the host's file system, without asking the system.
// Shared by every platform variant and the test fake.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

/// A path taken apart: "\" and "/" both separate components, and a leading drive "X:" (any
/// letter) names the host's one file system, so "C:\A\B" is the absolute path /A/B and "C:A" is
/// A relative to the current directory. Empty components (doubled separators) are dropped.
struct HostPath {
  bool absolute = false;
  bool endsInSeparator = false; ///< "SUB/" names a directory, never a file
  std::vector<std::string> components;
  /// Where the last component begins in the text taken apart (its length when there is none):
  /// what stands before it names the directory, as the text spells it.
  std::size_t lastStart = 0;
};

HostPath splitHostPath(const char *path);

/// What follows the path's leading drive "X:", or the whole path when it names none.
const char *afterDrive(const char *path);

/// The same, into `result`, whose storage is reused: a list file takes one path apart per line.
void splitHostPath(const char *path, HostPath &result);

/// Takes apart a path whose drive is already off, such as the text afterDrive leaves: a leading
/// "X:" there is a folder's name ("C:" of "X:C:D\F"), never a second drive.
HostPath splitHostText(const char *path);

/// Takes apart a path in the host's own words, such as a search found: "/" alone separates, as a
/// stored name may hold a "\\", and nothing reads as a drive.
HostPath splitStoredText(const char *path);

/// Drops the spaces before and after a specification.
std::string trimSpaces(const char *text);

} // namespace platform
