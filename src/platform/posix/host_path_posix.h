// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_HOST_PATH_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_HOST_PATH_POSIX_H_

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "base/path_text.h"

// Small facts of host paths that the POSIX platform's parts share.

// The name of a host path's file: what follows its last '/'.
inline std::string LastPart(const std::string& path) { return std::string(LastPartOf(path)); }

// The directory part of a host path, for opening it: "." for a bare name.
inline std::string DirectoryOf(const std::string& path) { return DirectoryPartOf(path); }

// Reads whether the regular file at `path` is immutable or append-only
// (chattr +i, +a): neither can be replaced, by root neither. False for both
// where the file system keeps no such flags.
inline void ReadReplaceFlags(const std::string& path, bool* immutable, bool* append_only) {
  *immutable = false;
  *append_only = false;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    *immutable = (flags & FS_IMMUTABLE_FL) != 0;
    *append_only = (flags & FS_APPEND_FL) != 0;
  }
  close(fd);
}

#endif  // KROVEVE_PLATFORM_POSIX_HOST_PATH_POSIX_H_
