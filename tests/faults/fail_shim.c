/* A preload library that makes chosen system calls of the program fail, for the fault tests.
 * libfiu's POSIX preload covers open, read, write, close and the directory calls; the program's
 * file services also rest on openat, fstat, fstatat, fcntl, flock, futimens, statfs and fstatfs,
 * which it does not cover. This shim covers all of them, and deterministically:
 *
 *   MERVIK_FAIL="futimens:3"          fail the 3rd futimens call
 *   MERVIK_FAIL="openat:2+,read:1"    fail every openat from the 2nd on, and the 1st read
 *   MERVIK_FAIL="flock:2-4"           fail the 2nd, 3rd and 4th flock
 *   MERVIK_FAIL="flock:*"             fail every flock
 *   MERVIK_FAIL="flock:*=37"          fail every flock with errno 37 (ENOLCK) in place of
 *                                     the function's own
 *   MERVIK_FAIL_PROBABILITY=0.1       fail each call with this probability, drawn from the
 *   MERVIK_FAIL_SEED=7                seed (default 1), the function and the call's number:
 *                                     the same seed fails the same calls of the same run
 *   MERVIK_FAIL_CALLS="openat,read"   limit the random failures to these functions
 *   MERVIK_FAIL_LOG=path              append one line per failure made: "function call errno"
 *   MERVIK_FAIL_COUNTS=path           write "function calls" for every function at exit
 *   MERVIK_FAKE_NFS=1                 answer as an NFS client does, on whatever file system: a
 *                                     file system's type is NFS's, a lease is refused (EAGAIN,
 *                                     no delegation), and an exclusive flock on a descriptor
 *                                     not open for writing fails with EBADF (the client makes a
 *                                     byte-range lock of it, which needs write access)
 *   MERVIK_STOP_AT="futimens:1"       stop the whole process (SIGSTOP) just before the 1st
 *                                     futimens call is made, as a user's Ctrl-Z or a debugger
 *                                     would; the call is made once it is continued
 *
 * A failed call does nothing and returns what the real call returns on failure, with an errno
 * the system could give for it. Only the program's own calls pass through here: the C library's
 * internal uses of the same system calls do not.
 *
 * The program may make these calls from several threads at once. A call's number is its place
 * among all the process's calls of its function, whichever thread makes it, and its random draw
 * depends on nothing else, so a run fails the same numbered calls however its threads interleave
 * (which file meets a numbered call may then differ from run to run). */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

enum Call {
  CallOpen,
  CallOpenat,
  CallRead,
  CallWrite,
  CallClose,
  CallFstat,
  CallFstatat,
  CallFcntl,
  CallFlock,
  CallFutimens,
  CallFdopendir,
  CallReaddir,
  CallClosedir,
  CallStatfs,
  CallFstatfs,
  CallCount
};

/* Columns: name in MERVIK_FAIL, errno of a failure. */
static const struct {
  const char *name;
  int error;
} calls[CallCount] = {
    {"open", EACCES},       {"openat", EACCES},  {"read", EIO},         {"write", EIO},
    {"close", EIO},         {"fstat", EIO},      {"fstatat", EIO},      {"fcntl", EINVAL},
    {"flock", EWOULDBLOCK}, {"futimens", EPERM}, {"fdopendir", EMFILE}, {"readdir", EIO},
    {"closedir", EIO},      {"statfs", EIO},     {"fstatfs", EIO},
};

/* The calls of one function to fail: numbers `first` to `last` (first 0: none by number). */
struct Rule {
  unsigned long first;
  unsigned long last;
  int random; /* may also fail at MERVIK_FAIL_PROBABILITY */
  int error;  /* the errno of its failures; 0: the function's own */
};

/* Written once, under `initialisation`, before any call is counted; only read afterwards. */
static struct Rule rules[CallCount];
static struct Rule stops[CallCount]; /* the calls to stop before; `random` unused */
static double probability;
static unsigned long long seed = 1;
static const char *logPath;
static const char *countsPath;
static int fakeNfs;
static pthread_once_t initialisation = PTHREAD_ONCE_INIT;

static atomic_ulong counts[CallCount];

static int (*realOpen)(const char *, int, ...);
static int (*realOpenat)(int, const char *, int, ...);
static ssize_t (*realRead)(int, void *, size_t);
static ssize_t (*realWrite)(int, const void *, size_t);
static int (*realClose)(int);
static int (*realFstat)(int, struct stat *);
static int (*realFstatat)(int, const char *, struct stat *, int);
static int (*realFlock)(int, int);
static int (*realFutimens)(int, const struct timespec[2]);
static DIR *(*realFdopendir)(int);
static struct dirent *(*realReaddir)(DIR *);
static int (*realClosedir)(DIR *);
static int (*realStatfs)(const char *, struct statfs *);
static int (*realFstatfs)(int, struct statfs *);

/* dlsym hands back an object pointer; copying its bytes into the function pointer is the way
 * POSIX gives to turn one into the other without a cast that ISO C forbids. */
static void bind(void *functionPointer, const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  if (symbol == NULL)
    abort();
  memcpy(functionPointer, &symbol, sizeof symbol);
}

static int callNamed(const char *name, size_t length) {
  for (int call = 0; call < CallCount; ++call)
    if (strlen(calls[call].name) == length && strncmp(calls[call].name, name, length) == 0)
      return call;
  return -1;
}

/* One "name:spec" item of MERVIK_FAIL or MERVIK_STOP_AT, into `table`; spec is N, N+, N-M or *,
 * then =ERRNO if given (MERVIK_FAIL only). */
static void parseInto(struct Rule *table, const char *item, size_t length) {
  const char *colon = memchr(item, ':', length);
  if (colon == NULL)
    return;
  const int call = callNamed(item, (size_t)(colon - item));
  if (call < 0)
    return;
  const char *spec = colon + 1;
  struct Rule *rule = &table[call];
  const char *errorText = memchr(spec, '=', length - (size_t)(spec - item));
  if (errorText != NULL)
    rule->error = atoi(errorText + 1);
  if (*spec == '*') {
    rule->first = 1;
    rule->last = (unsigned long)-1;
    return;
  }
  char *end = NULL;
  rule->first = strtoul(spec, &end, 10);
  rule->last = rule->first;
  if (*end == '+')
    rule->last = (unsigned long)-1;
  else if (*end == '-')
    rule->last = strtoul(end + 1, NULL, 10);
}

static void parseRule(const char *item, size_t length) {
  parseInto(rules, item, length);
}

static void parseStop(const char *item, size_t length) {
  parseInto(stops, item, length);
}

/* Calls a function on each comma-separated item of the text. */
static void forEachItem(const char *text, void (*handle)(const char *, size_t)) {
  while (text != NULL && *text != '\0') {
    const char *comma = strchr(text, ',');
    const size_t length = comma != NULL ? (size_t)(comma - text) : strlen(text);
    handle(text, length);
    text = comma != NULL ? comma + 1 : NULL;
  }
}

static void allowRandom(const char *name, size_t length) {
  const int call = callNamed(name, length);
  if (call >= 0)
    rules[call].random = 1;
}

static void initialiseOnce(void) {
  bind(&realOpen, "open");
  bind(&realOpenat, "openat");
  bind(&realRead, "read");
  bind(&realWrite, "write");
  bind(&realClose, "close");
  bind(&realFstat, "fstat");
  bind(&realFstatat, "fstatat");
  bind(&realFlock, "flock");
  bind(&realFutimens, "futimens");
  bind(&realFdopendir, "fdopendir");
  bind(&realReaddir, "readdir");
  bind(&realClosedir, "closedir");
  bind(&realStatfs, "statfs");
  bind(&realFstatfs, "fstatfs");

  forEachItem(getenv("MERVIK_FAIL"), parseRule);
  forEachItem(getenv("MERVIK_STOP_AT"), parseStop);
  const char *chance = getenv("MERVIK_FAIL_PROBABILITY");
  if (chance != NULL)
    probability = strtod(chance, NULL);
  const char *seedText = getenv("MERVIK_FAIL_SEED");
  if (seedText != NULL)
    seed = strtoull(seedText, NULL, 10);
  const char *limited = getenv("MERVIK_FAIL_CALLS");
  if (limited != NULL && *limited != '\0')
    forEachItem(limited, allowRandom);
  else
    for (int call = 0; call < CallCount; ++call)
      rules[call].random = 1;

  const char *nfs = getenv("MERVIK_FAKE_NFS");
  fakeNfs = nfs != NULL && strcmp(nfs, "1") == 0;
  logPath = getenv("MERVIK_FAIL_LOG");
  countsPath = getenv("MERVIK_FAIL_COUNTS");
}

/* The first intercepted call may come from any thread, even before the library's constructors
 * have run: whichever comes first initialises, the others wait for it. */
static void initialise(void) {
  (void)pthread_once(&initialisation, initialiseOnce);
}

/* splitmix64's mixing step: small, and the same on every machine. */
static unsigned long long mixed(unsigned long long value) {
  unsigned long long z = value + 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

/* The random draw in [0, 1) of one call, from the seed, the function and the call's number
 * alone: no state shared between calls, so no thread's calls shift another's draws. */
static double drawOf(enum Call call, unsigned long number) {
  const unsigned long long z = mixed(mixed(mixed(seed) ^ (unsigned long long)call) ^ number);
  return (double)(z >> 11) / 9007199254740992.0;
}

/* Counts the call; 1 when it is to fail, with errno set for it. */
static int fails(enum Call call) {
  initialise();
  const unsigned long number =
      atomic_fetch_add_explicit(&counts[call], 1, memory_order_relaxed) + 1;
  const struct Rule *stop = &stops[call];
  if (stop->first != 0 && number >= stop->first && number <= stop->last)
    (void)kill(getpid(), SIGSTOP);
  const struct Rule *rule = &rules[call];
  int failing = rule->first != 0 && number >= rule->first && number <= rule->last;
  if (!failing && probability > 0 && rule->random)
    failing = drawOf(call, number) < probability;
  if (!failing)
    return 0;
  const int error = rule->error != 0 ? rule->error : calls[call].error;
  if (logPath != NULL) {
    /* One write per line on a descriptor opened for appending: lines of several threads never
     * mix. It is opened for each line, since a thread of the program may have a table of
     * descriptors of its own, in which one kept from the start would name nothing. */
    char line[96];
    const int length = snprintf(line, sizeof line, "%s %lu %d\n", calls[call].name, number, error);
    const int descriptor = realOpen(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (length > 0 && descriptor >= 0)
      (void)realWrite(descriptor, line, (size_t)length);
    if (descriptor >= 0)
      realClose(descriptor);
  }
  errno = error;
  return 1;
}

/* The counts go out in one write, so a reader never finds half of them. */
__attribute__((destructor)) static void writeCounts(void) {
  initialise();
  if (countsPath == NULL)
    return;
  char text[CallCount * 40];
  size_t used = 0;
  for (int call = 0; call < CallCount; ++call) {
    const int length = snprintf(text + used, sizeof text - used, "%s %lu\n", calls[call].name,
                                atomic_load_explicit(&counts[call], memory_order_relaxed));
    if (length < 0 || (size_t)length >= sizeof text - used)
      return;
    used += (size_t)length;
  }
  const int descriptor = realOpen(countsPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0)
    return;
  (void)realWrite(descriptor, text, used);
  realClose(descriptor);
}

static mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, unsigned int) : 0;
}

int open(const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  if (fails(CallOpen))
    return -1;
  return realOpen(path, flags, mode);
}

int openat(int directory, const char *path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  if (fails(CallOpenat))
    return -1;
  return realOpenat(directory, path, flags, mode);
}

ssize_t read(int descriptor, void *buffer, size_t size) {
  return fails(CallRead) ? -1 : realRead(descriptor, buffer, size);
}

ssize_t write(int descriptor, const void *buffer, size_t size) {
  return fails(CallWrite) ? -1 : realWrite(descriptor, buffer, size);
}

int close(int descriptor) {
  /* A failed close still releases the descriptor on Linux, as POSIX allows: fail after it. */
  if (fails(CallClose)) {
    const int error = errno;
    realClose(descriptor);
    errno = error;
    return -1;
  }
  return realClose(descriptor);
}

int fstat(int descriptor, struct stat *status) {
  return fails(CallFstat) ? -1 : realFstat(descriptor, status);
}

int fstatat(int directory, const char *path, struct stat *status, int flags) {
  return fails(CallFstatat) ? -1 : realFstatat(directory, path, status, flags);
}

/* The sharing test's commands (the lease, the record-lock probe) are counted and may fail; the
 * C library's own commands (on the descriptors of its streams, its directory reads) pass straight
 * to the system, since they may come while the shim is still being set up. Each takes at most one
 * argument, an int or a pointer, passed on as it came. EINVAL: the file system offers no lease or
 * record lock. */
int fcntl(int descriptor, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void *argument = va_arg(arguments, void *);
  va_end(arguments);
  const int sharingTest = command == F_SETLEASE || command == F_OFD_GETLK;
  if (sharingTest && fails(CallFcntl))
    return -1;
  if (fakeNfs && command == F_SETLEASE && (long)argument != F_UNLCK) {
    errno = EAGAIN;
    return -1;
  }
  return (int)syscall(SYS_fcntl, descriptor, command, argument);
}

int flock(int descriptor, int operation) {
  if (fails(CallFlock))
    return -1;
  if (fakeNfs && (operation & LOCK_EX) != 0 &&
      ((int)syscall(SYS_fcntl, descriptor, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return realFlock(descriptor, operation);
}

int futimens(int descriptor, const struct timespec times[2]) {
  return fails(CallFutimens) ? -1 : realFutimens(descriptor, times);
}

DIR *fdopendir(int descriptor) {
  return fails(CallFdopendir) ? NULL : realFdopendir(descriptor);
}

struct dirent *readdir(DIR *directory) {
  return fails(CallReaddir) ? NULL : realReaddir(directory);
}

int closedir(DIR *directory) {
  if (fails(CallClosedir)) {
    const int error = errno;
    realClosedir(directory);
    errno = error;
    return -1;
  }
  return realClosedir(directory);
}

/* NFS's magic number, for MERVIK_FAKE_NFS. */
static int asNfs(int result, struct statfs *fileSystem) {
  if (result == 0 && fakeNfs)
    fileSystem->f_type = 0x6969;
  return result;
}

int statfs(const char *path, struct statfs *fileSystem) {
  return fails(CallStatfs) ? -1 : asNfs(realStatfs(path, fileSystem), fileSystem);
}

int fstatfs(int descriptor, struct statfs *fileSystem) {
  return fails(CallFstatfs) ? -1 : asNfs(realFstatfs(descriptor, fileSystem), fileSystem);
}
