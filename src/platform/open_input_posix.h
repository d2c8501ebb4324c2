// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_OPEN_INPUT_POSIX_H_
#define KROVEVE_PLATFORM_OPEN_INPUT_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// A directory as the kernel knows it, whatever name leads to it.
struct DirectoryIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// Opens the host path `path` for reading without blocking. Everything below
// `guarded` (the run's own directory, which others may write) is taken as
// it stands: no symbolic link there is followed, and a file there must be a
// regular file of one link, since a hard link would make another file's
// bytes the run's input. Outside it, names resolve as usual (a link inside a
// drive is the sysop's own). Returns the descriptor, or -1 with errno set
// (EACCES for what is refused below `guarded`); `*status` is the opened
// file's.
int OpenInputPath(const std::string& path, const DirectoryIdentity& guarded, struct stat* status);

// Opens the directory at the host path `path` for reading its entries, by
// the same rules: below `guarded` no link is followed. `*below` tells
// whether the directory is `guarded` or below it, where its entries are to
// be taken as they stand too. Returns the descriptor, or -1 with errno set.
int OpenInputDirectory(const std::string& path, const DirectoryIdentity& guarded, bool* below);

#endif  // KROVEVE_PLATFORM_OPEN_INPUT_POSIX_H_
