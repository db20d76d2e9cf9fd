/* The floor for stamping every file of a directory: one pass over the directory and one utimensat
 * per file, nothing else. Usage: floor DIRECTORY SECONDS (the new modification time, seconds
 * since the epoch). Names that begin with "." and entries that are no regular file are skipped,
 * as the program under test skips them. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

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
  const struct timespec times[2] = {{0, UTIME_OMIT}, {strtol(argv[2], NULL, 10), 0}};
  int failures = 0;
  for (struct dirent *entry; (entry = readdir(directory)) != NULL;) {
    if (entry->d_name[0] == '.' || entry->d_type != DT_REG)
      continue;
    if (utimensat(dirfd(directory), entry->d_name, times, 0) != 0) {
      perror(entry->d_name);
      failures = 1;
    }
  }
  closedir(directory);
  return failures;
}
