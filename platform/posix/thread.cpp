// Threads that stamp files side by side: a thread the system will not start (a process cap,
// no memory), or one that would leave the process too little of its address-space limit, is an
// answer of 1, never an abort. A worker costs the process its stack and nothing else: the
// allocator keeps one arena for every thread, and a joined worker's stack goes back at once.
#include "platform/platform.h"

#include "platform/posix/errors.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {
namespace {

// A worker's deepest calls (a folder looked up ignoring case, a stamp's local time, the C
// library's own) were seen to run in 32 KiB; the system's default of 8 MiB each would let a run
// of 64 workers spend half a GiB of address space on stacks, which a process limited to less
// (ulimit -v) does not have. Four times what was seen, for sanitizer builds' larger frames.
constexpr std::size_t workerStackBytes = std::size_t{128} << 10;

// Under an address-space limit (ulimit -v) a thread is started only while its stack leaves the
// process this much of the limit: the walk's own work (a window of texts, a folder's listing)
// must never find the room taken by workers, which it would not have needed on its own.
constexpr std::uint64_t roomKeptBesidesWorkers = std::uint64_t{16} << 20;

/// The process's address space in use, in bytes; 0 when the system does not say.
std::uint64_t addressSpaceInUse() {
  const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (statm < 0)
    return 0;
  char text[64] = "";
  const ssize_t length = read(statm, text, sizeof text - 1);
  close(statm);
  if (length <= 0)
    return 0;
  text[length] = '\0';
  const long page = sysconf(_SC_PAGESIZE);
  return std::strtoull(text, nullptr, 10) * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

/// Whether one more worker's stack leaves the process the room it keeps under its limit.
bool leavesRoom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return true;
  const std::uint64_t used = addressSpaceInUse();
  const std::uint64_t needed = used + workerStackBytes + roomKeptBesidesWorkers;
  return used == 0 || needed <= static_cast<std::uint64_t>(limit.rlim_cur);
}

/// The C library gives every thread that allocates an arena of its own, reserving 64 MiB of
/// address space each: under a limit (ulimit -v) a few workers would take what the walk needs,
/// at limits where one worker finishes. Workers allocate nothing, so one arena serves all and
/// costs them no lock. Set while the program starts, before any thread.
const bool arenasBounded = [] {
#ifdef M_ARENA_MAX
  return mallopt(M_ARENA_MAX, 1) == 1;
#else
  return false;
#endif
}();

struct Started {
  pthread_t thread{};
  /// The worker's stack, mapped here and unmapped once it is joined: the library would keep a
  /// joined thread's stack for the next one, and a run that gives its workers up for want of
  /// memory must have that room back.
  void *stack = MAP_FAILED;
  std::size_t stackBytes = 0;
  void (*work)(void *) = nullptr;
  void *argument = nullptr;
};

// ThreadSanitizer takes a descriptor's number for one file in every thread of the process, and
// would see races between files that only share a number; under it, workers keep the process's
// table: a slower run with the same results.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MERVIK_UNDER_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define MERVIK_UNDER_THREAD_SANITIZER 1
#endif
#if defined(__linux__) && !defined(MERVIK_UNDER_THREAD_SANITIZER)
#define MERVIK_DESCRIPTORS_PER_WORKER 1
#endif

// A sanitizer keeps its own room for each thread at the top of the thread's stack, more than a
// worker's whole stack; under one, the library maps the stacks (the same size plus that room).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERVIK_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MERVIK_UNDER_ADDRESS_SANITIZER 1
#endif
#if !defined(MERVIK_UNDER_THREAD_SANITIZER) && !defined(MERVIK_UNDER_ADDRESS_SANITIZER)
#define MERVIK_STACKS_OF_ITS_OWN 1
#endif

#ifdef MERVIK_DESCRIPTORS_PER_WORKER
/// Gives the calling thread a table of descriptors of its own, holding only the standard
/// handles. Every open and close of a thread that shares the process's table takes that table's
/// one lock, which many workers stamping side by side wait on. The copies of the other
/// descriptors the table held (the walk's folders, a list file it holds open) are closed at
/// once: kept, they would keep those files open, and a list file locked, after the walk closed
/// them. Nothing a worker uses is a descriptor opened before it started, but the standard ones.
void useDescriptorsOfItsOwn() {
  if (unshare(CLONE_FILES) != 0)
    return;
  if (close_range(3, ~0U, 0) == 0)
    return;
  rlimit open{};
  const rlim_t last = getrlimit(RLIMIT_NOFILE, &open) == 0 ? open.rlim_cur : 1024;
  for (rlim_t descriptor = 3; descriptor < last && descriptor < 65536; ++descriptor)
    close(static_cast<int>(descriptor));
}
#endif

void *runWork(void *started) {
#ifdef MERVIK_DESCRIPTORS_PER_WORKER
  useDescriptorsOfItsOwn();
#endif
  const Started &own = *static_cast<const Started *>(started);
  own.work(own.argument);
  return nullptr;
}

void unmapStack(Started &started) {
  if (started.stack != MAP_FAILED)
    munmap(started.stack, started.stackBytes);
  started.stack = MAP_FAILED;
}

#ifdef MERVIK_STACKS_OF_ITS_OWN
/// The stack with a guard page below it, so that an overflow faults rather than writes over
/// other memory.
int mapStack(Started &started) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
  started.stackBytes = workerStackBytes + guard;
  started.stack = mmap(nullptr, started.stackBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (started.stack == MAP_FAILED)
    return errno;
  if (mprotect(started.stack, guard, PROT_NONE) != 0) {
    const int error = errno;
    unmapStack(started);
    return error;
  }
  return 0;
}
#endif

int startWithStack(Started &started) {
  pthread_attr_t attributes;
  int status = pthread_attr_init(&attributes);
  if (status != 0)
    return status;
#ifdef MERVIK_STACKS_OF_ITS_OWN
  status = mapStack(started);
  if (status == 0) {
    const std::size_t guard = started.stackBytes - workerStackBytes;
    status = pthread_attr_setstack(&attributes, static_cast<char *>(started.stack) + guard,
                                   workerStackBytes);
  }
#else
  status = pthread_attr_setstacksize(&attributes, workerStackBytes);
#endif
  if (status == 0)
    status = pthread_create(&started.thread, &attributes, runWork, &started);
  pthread_attr_destroy(&attributes);
  if (status != 0)
    unmapStack(started);
  return status;
}

} // namespace

int startThread(void (*work)(void *), void *argument, ThreadHandle &thread) {
  if (!leavesRoom())
    return posix::failWith(ENOMEM);
  std::shared_ptr<Started> started;
  try {
    started = std::make_shared<Started>();
  } catch (const std::bad_alloc &) {
    return posix::failWith(ENOMEM);
  }
  started->work = work;
  started->argument = argument;
  const int status = startWithStack(*started);
  if (status != 0)
    return posix::failWith(status);
  thread.kept = started;
  return 0;
}

void joinThread(ThreadHandle &thread) {
  if (!thread.kept)
    return;
  Started &started = *std::static_pointer_cast<Started>(thread.kept);
  pthread_join(started.thread, nullptr);
  unmapStack(started);
  thread.kept.reset();
}

} // namespace platform
