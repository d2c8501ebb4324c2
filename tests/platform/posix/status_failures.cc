// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// fstat, stat, lstat and fstatat of the test binary, in front of the C
// library's: each asks the C library, then fails where the answer is the
// file chosen. The platform code calls them as it calls the C library's.
#include "status_failures.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> g_error{0};
std::atomic<int> g_reads{0};
std::atomic<dev_t> g_device{0};
std::atomic<ino_t> g_inode{0};

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// `result` of a status read of `read`'s kind, failed where it is the file.
int Answer(int result, const struct stat* status, StatusRead read) {
  const int error_number = g_error.load();
  if (result != 0 || error_number == 0 || (g_reads.load() & static_cast<int>(read)) == 0 ||
      status->st_dev != g_device.load() || status->st_ino != g_inode.load()) {
    return result;
  }
  errno = error_number;
  return -1;
}

}  // namespace

void FailStatusReads(const std::string& path, StatusRead read, int error_number) {
  g_error = 0;
  if (error_number == 0) return;
  struct stat status;
  if (Real<int (*)(const char*, struct stat*)>("stat")(path.c_str(), &status) != 0) return;
  g_device = status.st_dev;
  g_inode = status.st_ino;
  g_reads = static_cast<int>(read);
  g_error = error_number;
}

extern "C" int fstat(int fd, struct stat* status) noexcept {
  static const auto real = Real<int (*)(int, struct stat*)>("fstat");
  return Answer(real(fd, status), status, StatusRead::kByDescriptor);
}

extern "C" int stat(const char* path, struct stat* status) noexcept {
  static const auto real = Real<int (*)(const char*, struct stat*)>("stat");
  return Answer(real(path, status), status, StatusRead::kByName);
}

extern "C" int lstat(const char* path, struct stat* status) noexcept {
  static const auto real = Real<int (*)(const char*, struct stat*)>("lstat");
  return Answer(real(path, status), status, StatusRead::kByName);
}

extern "C" int fstatat(int at, const char* path, struct stat* status, int flags) noexcept {
  static const auto real = Real<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return Answer(real(at, path, status, flags), status,
                (flags & AT_EMPTY_PATH) != 0 && *path == '\0' ? StatusRead::kByDescriptor
                                                              : StatusRead::kByName);
}
