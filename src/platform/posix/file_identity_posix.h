// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_FILE_IDENTITY_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_FILE_IDENTITY_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

// A file the run made, as it left it: an inode number alone can be given to
// a link or a file put at the name once the run's file is gone, so the
// kind, the one link, the owner, the mode and the size are its too.
struct FileIdentity {
  dev_t device = 0;
  ino_t node = 0;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // the permission bits
  off_t size = -1;  // -1 while it is written and its size still grows
};

// The identity of the file `status` describes.
inline FileIdentity IdentityOf(const struct stat& status, bool sized = true) {
  FileIdentity identity;
  identity.device = status.st_dev;
  identity.node = status.st_ino;
  identity.owner = status.st_uid;
  identity.group = status.st_gid;
  identity.mode = status.st_mode & 07777;
  identity.size = sized ? status.st_size : -1;
  return identity;
}

// True when `status` is of the very file `identity` was taken of: a regular
// file of one link, on its device and inode, as the run gave it.
inline bool IsSameFile(const struct stat& status, const FileIdentity& identity) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_dev == identity.device &&
         status.st_ino == identity.node && status.st_uid == identity.owner &&
         status.st_gid == identity.group && (status.st_mode & 07777) == identity.mode &&
         (identity.size < 0 || status.st_size == identity.size);
}

#endif  // KROVEVE_PLATFORM_POSIX_FILE_IDENTITY_POSIX_H_
