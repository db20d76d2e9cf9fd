// The process's environment and the processors it may run on.
#include "platform/platform.h"

#include <cstdlib>
#include <sched.h>
#include <unistd.h>

namespace platform {

int getEnvironmentVariable(const char *name, std::string &value) {
  const char *text = std::getenv(name);
  if (text == nullptr)
    return 1;
  value = text;
  return 0;
}

unsigned processorCount() {
  // The processors this process is allowed on, which a container or taskset may narrow below
  // what the machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0)
      return static_cast<unsigned>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

} // namespace platform
