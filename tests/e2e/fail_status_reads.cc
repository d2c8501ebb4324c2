// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Preloaded into a program (LD_PRELOAD), fails every status read by
// descriptor (fstat) of one directory, as a failing disk or a machine out
// of memory fails it, for the tests of what a run does then:
//
//   KROVEVE_TEST_FAIL_STATUS_OF=PATH KROVEVE_TEST_FAIL_STATUS_ERRNO=N PROGRAM
//
// The directory is the one PATH names when the program starts.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace {

using Fstat = int (*)(int, struct stat*);

Fstat g_real = nullptr;
int g_error = 0;
dev_t g_device = 0;
ino_t g_inode = 0;

__attribute__((constructor)) void FindTheDirectory() {
  g_real = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat"));
  const char* path = std::getenv("KROVEVE_TEST_FAIL_STATUS_OF");
  const char* error = std::getenv("KROVEVE_TEST_FAIL_STATUS_ERRNO");
  struct stat status;
  if (path == nullptr || error == nullptr || stat(path, &status) != 0) return;
  g_device = status.st_dev;
  g_inode = status.st_ino;
  g_error = std::atoi(error);
}

}  // namespace

extern "C" int fstat(int fd, struct stat* status) noexcept {
  const int result = g_real(fd, status);
  if (result != 0 || g_error == 0 || status->st_dev != g_device || status->st_ino != g_inode) {
    return result;
  }
  errno = g_error;
  return -1;
}
