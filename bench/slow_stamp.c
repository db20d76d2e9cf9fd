/* An LD_PRELOAD shim for the benchmark: the first futimens of the process takes one second
 * longer, as a stamp on a slow file server may. The others pass straight through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <sys/stat.h>
#include <time.h>

static atomic_int delayed;

int futimens(int descriptor, const struct timespec times[2]) {
  static int (*real)(int, const struct timespec[2]);
  if (real == NULL)
    real = (int (*)(int, const struct timespec[2]))dlsym(RTLD_NEXT, "futimens");
  if (atomic_exchange(&delayed, 1) == 0) {
    const struct timespec second = {1, 0};
    nanosleep(&second, NULL);
  }
  return real(descriptor, times);
}
