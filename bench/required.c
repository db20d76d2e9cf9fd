/* What mervik's rules demand of a "/s" run and nothing more: one pass over the directory, the
 * names in byte order, and for each file the open (openat, read-only: the stamp needs no write
 * access to the data), the sharing test (a write lease, which the kernel grants only to the one
 * open of a file; where no lease can be had, an exclusive flock and a record-lock probe), the
 * status of the file no other program can change any more (fstat), which answers the kind of
 * file, the read-only bit and the write-permission test, the stamp (futimens), the stamp read
 * back (fstat) and the close, with one report line per file: six calls. An entry the listing
 * gives without a type (a file server's listing, as sshfs gives it) or as a symbolic link gets a
 * status call of its own (fstatat) before it is opened, so that one leading to no regular file
 * is passed over unopened: seven calls for those. The stamp leaves the access time to the
 * system (UTIME_OMIT), except on a FUSE file system, which may answer such a request with
 * success and drop it (bindfs): there it carries the access time the status read.
 * Usage: required DIRECTORY SECONDS [THREADS] (the new modification time, seconds since the
 * epoch; THREADS, 1 unless given, split the sorted names into that many runs of neighbours).
 * With one thread no thread is started. Each started thread first takes a table of descriptors
 * of its own (unshare(CLONE_FILES)), so that its opens and closes never wait on the process's
 * one table lock. Each thread gathers its report lines in a buffer of its own and writes it out
 * when full, the way stdio would; lines of different threads are not put back in order, so this
 * is a lower bound for a program that must keep the order. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

enum { reportRoom = 4096, mostThreads = 64 };

static const unsigned long fuseMagic = 0x65735546UL;

struct Share {
  int at;
  const struct Entry *entries;
  size_t first, end;
  time_t seconds;
  int sendsAccessTime;
  int ownTable;
  int failures;
};

static pthread_mutex_t outputLock = PTHREAD_MUTEX_INITIALIZER;

/* An entry of the listing: its name, and whether the listing said it is a regular file. */
struct Entry {
  char *name;
  int typed;
};

static int byName(const void *a, const void *b) {
  return strcmp(((const struct Entry *)a)->name, ((const struct Entry *)b)->name);
}

static void writeOut(const char *text, size_t size) {
  pthread_mutex_lock(&outputLock);
  while (size > 0) {
    const ssize_t written = write(1, text, size);
    if (written <= 0)
      break;
    text += written;
    size -= (size_t)written;
  }
  pthread_mutex_unlock(&outputLock);
}

/* The sharing test: 0 when no other open of the file (or, where no lease can be had, no other
 * lock) was found. A stamp keeps its lease until its close. */
static int shareNothing(int file) {
  if (fcntl(file, F_SETLEASE, F_WRLCK) == 0)
    return 0;
  if (errno == EAGAIN)
    return 1;
  if (flock(file, LOCK_EX | LOCK_NB) != 0)
    return 1;
  struct flock probe = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  return fcntl(file, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

/* The write-permission test on the status the open read, for the process's own ids. */
static int mayWrite(const struct stat *status, uid_t user, gid_t group) {
  if (user == 0)
    return 1;
  if (status->st_uid == user)
    return (status->st_mode & S_IWUSR) != 0;
  if (status->st_gid == group)
    return (status->st_mode & S_IWGRP) != 0;
  return (status->st_mode & S_IWOTH) != 0;
}

static void *stampShare(void *argument) {
  struct Share *share = argument;
  if (share->ownTable && unshare(CLONE_FILES) != 0)
    share->failures = 1;
  const uid_t user = geteuid();
  const gid_t group = getegid();
  char report[reportRoom];
  size_t used = 0;
  for (size_t i = share->first; i < share->end; ++i) {
    const char *name = share->entries[i].name;
    if (!share->entries[i].typed) {
      struct stat status;
      if (fstatat(share->at, name, &status, 0) != 0) {
        share->failures = 1;
        continue;
      }
      if (!S_ISREG(status.st_mode))
        continue;
    }
    const int file = openat(share->at, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
      share->failures = 1;
      continue;
    }
    struct stat opened;
    if (shareNothing(file) != 0 || fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        (opened.st_mode & 0222) == 0 || !mayWrite(&opened, user, group)) {
      share->failures = 1;
      close(file);
      continue;
    }
    const struct timespec times[2] = {
        {opened.st_atim.tv_sec, share->sendsAccessTime ? opened.st_atim.tv_nsec : UTIME_OMIT},
        {share->seconds, 0}};
    struct stat kept;
    if (futimens(file, times) != 0 || fstat(file, &kept) != 0 || kept.st_mtime != share->seconds)
      share->failures = 1;
    close(file);
    const size_t length = strlen(name) + 22;
    if (used + length > sizeof report) {
      writeOut(report, used);
      used = 0;
    }
    used +=
        (size_t)snprintf(report + used, sizeof report - used, "01/01/2000 12:00:00  %s\n", name);
  }
  writeOut(report, used);
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s DIRECTORY SECONDS [THREADS]\n", argv[0]);
    return 2;
  }
  const long threads = argc == 4 ? strtol(argv[3], NULL, 10) : 1;
  if (threads < 1 || threads > mostThreads) {
    fprintf(stderr, "%s: THREADS must be from 1 to %d\n", argv[0], mostThreads);
    return 2;
  }
  /* Another program's open of a file breaks its lease with SIGIO, which would end this one. */
  signal(SIGIO, SIG_IGN);
  DIR *directory = opendir(argv[1]);
  if (directory == NULL) {
    perror(argv[1]);
    return 1;
  }
  struct statfs fileSystem;
  const int sendsAccessTime =
      fstatfs(dirfd(directory), &fileSystem) == 0 && (unsigned long)fileSystem.f_type == fuseMagic;
  size_t count = 0, room = 1024;
  struct Entry *entries = malloc(room * sizeof *entries);
  for (struct dirent *entry; entries != NULL && (entry = readdir(directory)) != NULL;) {
    if (entry->d_name[0] == '.' ||
        (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN))
      continue;
    if (count == room)
      entries = realloc(entries, (room *= 2) * sizeof *entries);
    if (entries != NULL)
      entries[count++] = (struct Entry){strdup(entry->d_name), entry->d_type == DT_REG};
  }
  if (entries == NULL) {
    perror("names");
    return 1;
  }
  qsort(entries, count, sizeof *entries, byName);
  struct Share shares[mostThreads];
  pthread_t workers[mostThreads];
  for (long t = 0; t < threads; ++t) {
    shares[t] = (struct Share){dirfd(directory),
                               entries,
                               count * (size_t)t / (size_t)threads,
                               count * (size_t)(t + 1) / (size_t)threads,
                               (time_t)strtol(argv[2], NULL, 10),
                               sendsAccessTime,
                               threads > 1,
                               0};
  }
  if (threads == 1) {
    stampShare(&shares[0]);
  } else {
    for (long t = 0; t < threads; ++t) {
      if (pthread_create(&workers[t], NULL, stampShare, &shares[t]) != 0) {
        perror("pthread_create");
        return 1;
      }
    }
    for (long t = 0; t < threads; ++t)
      pthread_join(workers[t], NULL);
  }
  int failures = 0;
  for (long t = 0; t < threads; ++t)
    failures |= shares[t].failures;
  closedir(directory);
  return failures;
}
