// The open that waits in line for a file another program holds.
#include "stamp/held_file.h"

int openExclusive(const char *path, platform::AccessMode mode, platform::FileHandle &handle) {
  for (int attempt = 0; attempt < openAttempts; ++attempt) {
    if (platform::openDenyAll(path, mode, handle) == 0)
      return 0;
    if (!platform::lastFailureIsHeld())
      return 1;
    platform::pauseMilliseconds(pauseBetweenAttempts);
  }
  return 1;
}
