// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_FILE_IDENTITY_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_FILE_IDENTITY_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include "publish/host_moves.h"

// A file the run made, as it left it (publish/host_moves.h): an inode
// number alone can be given to a link or a file put at the name once the
// run's file is gone, so the kind, the one link, the owner, the mode and
// the size are its too.
using FileIdentity = FileState;

// What `status` tells of a file; `sized` false for one still written.
inline FileState IdentityOf(const struct stat& status, bool sized = true) {
  FileState state;
  state.exists = true;
  state.regular = S_ISREG(status.st_mode);
  state.directory = S_ISDIR(status.st_mode);
  state.links = static_cast<std::uint64_t>(status.st_nlink);
  state.volume = static_cast<std::uint64_t>(status.st_dev);
  state.node = static_cast<std::uint64_t>(status.st_ino);
  state.size = sized ? static_cast<std::int64_t>(status.st_size) : -1;
  state.owner = static_cast<std::uint32_t>(status.st_uid);
  state.group = static_cast<std::uint32_t>(status.st_gid);
  state.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  return state;
}

// True when `status` is of the very file `identity` was taken of: a regular
// file of one link, on its device and inode, as the run gave it.
inline bool IsSameFile(const struct stat& status, const FileIdentity& identity) {
  return IsSameFile(IdentityOf(status), identity);
}

#endif  // KROVEVE_PLATFORM_POSIX_FILE_IDENTITY_POSIX_H_
