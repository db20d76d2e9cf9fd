// Test support, POSIX only: another process that holds a file (open, locked, under a lease) for
// as long as a test needs, so that the program meets a hold that is really another process's.
#pragma once

#include <functional>
#include <sys/types.h>

namespace testing_support {

/// A child process that takes a hold and keeps it until `release` or the end of this object.
struct HoldingProcess {
  pid_t process = -1;
  bool holding = false; ///< the child took its hold and keeps it

  /// Forks a child that runs `take` and says whether it took the hold; the child then waits to
  /// be ended, keeping whatever `take` opened. `take` may also replace the child by another
  /// program (exec): `holding` is then false, and the caller tells when that program holds.
  explicit HoldingProcess(const std::function<bool()> &take);
  /// Ends the child, and with it the hold; nothing once it has ended.
  void release();
  ~HoldingProcess();
  HoldingProcess(const HoldingProcess &) = delete;
  HoldingProcess &operator=(const HoldingProcess &) = delete;
};

/// Takes a write record lock (fcntl) of the descriptor's file, on its first byte: the lock a
/// writer on a share takes, which the share shows to every client. False when refused.
bool takeRecordLock(int descriptor);

} // namespace testing_support
