// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Runs a command in a directory and prints its wall time in seconds and its
// peak resident memory in KiB: "WALL MAXRSS STATUS". The command's standard
// input and output are /dev/null.
//
//   kroveve_measure DIR COMMAND [ARGS...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(argv[1]) != 0) _exit(120);
    // The command's own output would mix with the figures.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execv(argv[2], argv + 2);
    _exit(121);
  }
  int status = 0;
  struct rusage usage;
  wait4(child, &status, 0, &usage);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f %ld %d\n", wall, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
