// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// A preloaded timer of the final step: from the run's first sync or swap to
// the end of the process, written in milliseconds to $STEP_TIMER_OUT. No
// tracer stops the process, so the step is timed as it runs.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace {

double g_first = 0;

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Mark() {
  if (g_first == 0) g_first = Now();
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

__attribute__((destructor)) void Report() {
  const char* path = getenv("STEP_TIMER_OUT");
  if (path == nullptr) return;
  if (FILE* out = fopen(path, "w")) {
    fprintf(out, "%.1f\n", g_first != 0 ? (Now() - g_first) * 1000 : 0.0);
    fclose(out);
  }
}

}  // namespace

extern "C" int syncfs(int fd) {
  static auto real = Real<int (*)(int)>("syncfs");
  Mark();
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static auto real = Real<int (*)(int)>("fdatasync");
  Mark();
  return real(fd);
}

extern "C" int renameat2(int from_directory, const char* from, int to_directory, const char* to,
                         unsigned flags) {
  static auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  Mark();
  return real(from_directory, from, to_directory, to, flags);
}
