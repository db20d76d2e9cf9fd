// Test support, POSIX only: the program where any user may run it, for the tests that run it as
// another user. The build folder may lie where that user cannot go: a clone in root's home,
// which is mode 0700, leaves "nobody" unable to start the program at all, and such a test would
// see an empty report instead of the program's. Every run as another user goes through a copy.
#pragma once

#include <string>

namespace testing_support {

/// A copy of the program, mode 0755, in a fresh folder of mode 0755 under $TMPDIR when every
/// folder on the way there is open to all users, else under /tmp; removed with its folder.
struct ProgramForEveryUser {
  std::string path; ///< the copy; empty when it could not be made
  /// Copies `program` (empty: the program this tree built).
  explicit ProgramForEveryUser(const std::string &program = "");
  ~ProgramForEveryUser();
  ProgramForEveryUser(const ProgramForEveryUser &) = delete;
  ProgramForEveryUser &operator=(const ProgramForEveryUser &) = delete;

private:
  std::string folder;
};

} // namespace testing_support
