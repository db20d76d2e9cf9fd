/* Runs a command and writes its peak memory (the maximum resident set that wait4 reports, in KiB)
 * to a file. The benchmark cannot take the figure from its own children: a child of a large
 * process carries that process's memory until its exec, and the kernel counts it. This program
 * is small, so a command it starts begins small. Usage: peak_memory OUTPUT COMMAND [ARGUMENT...];
 * exits with the command's status. */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s OUTPUT COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) {
    perror("wait4");
    return 2;
  }
  FILE *output = fopen(argv[1], "w");
  if (output == NULL || fprintf(output, "%ld\n", usage.ru_maxrss) < 0 || fclose(output) != 0) {
    perror(argv[1]);
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
