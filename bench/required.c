/* What mervik's rules demand of a "/s" run and nothing more: one pass over the directory, the
 * names in byte order, and for each file the existence and write-permission tests (stat,
 * faccessat), the exclusive open (open, flock), the stamp (futimens) and the close, with one
 * report line per file. It shows how close the program comes to the cost of its own rules.
 * Usage: required DIRECTORY SECONDS (the new modification time, seconds since the epoch). */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static int byName(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DIRECTORY SECONDS\n", argv[0]);
    return 2;
  }
  DIR *directory = opendir(argv[1]);
  if (directory == NULL) {
    perror(argv[1]);
    return 1;
  }
  size_t count = 0, room = 1024;
  char **names = malloc(room * sizeof *names);
  for (struct dirent *entry; names != NULL && (entry = readdir(directory)) != NULL;) {
    if (entry->d_name[0] == '.' || entry->d_type != DT_REG)
      continue;
    if (count == room)
      names = realloc(names, (room *= 2) * sizeof *names);
    if (names != NULL)
      names[count++] = strdup(entry->d_name);
  }
  if (names == NULL) {
    perror("names");
    return 1;
  }
  qsort(names, count, sizeof *names, byName);
  const int at = dirfd(directory);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {strtol(argv[2], NULL, 10), 0}};
  int failures = 0;
  for (size_t i = 0; i < count; ++i) {
    struct stat status;
    if (fstatat(at, names[i], &status, 0) != 0 || (status.st_mode & 0222) == 0 ||
        faccessat(at, names[i], W_OK, AT_EACCESS) != 0) {
      failures = 1;
      continue;
    }
    const int file = openat(at, names[i], O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
      failures = 1;
      continue;
    }
    if (flock(file, LOCK_EX | LOCK_NB) != 0 || futimens(file, times) != 0)
      failures = 1;
    close(file);
    printf("01/01/2000 12:00:00  %s\n", names[i]);
  }
  closedir(directory);
  return failures;
}
