// A child process that holds a file for a test.
#include "tests/support/holding_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

HoldingProcess::HoldingProcess(const std::function<bool()> &take) {
  // Closed on exec, so that a child that becomes another program reads as no answer at once
  // instead of keeping the parent waiting for that program's end.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0)
    return;
  process = fork();
  if (process == 0) {
    close(ready[0]);
    const char answer = take() ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1)
      _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char answer = 'n';
  holding = process > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
}

void HoldingProcess::release() {
  if (process <= 0)
    return;
  kill(process, SIGKILL);
  int status = 0;
  while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
  }
  process = -1;
}

HoldingProcess::~HoldingProcess() {
  release();
}

bool takeRecordLock(int descriptor) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  return fcntl(descriptor, F_SETLK, &lock) == 0;
}

} // namespace testing_support
