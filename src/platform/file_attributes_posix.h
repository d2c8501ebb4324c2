// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_FILE_ATTRIBUTES_POSIX_H_
#define KROVEVE_PLATFORM_FILE_ATTRIBUTES_POSIX_H_

#include <sys/types.h>

#include <string>

// What a replaced output keeps of the file it replaces: owner and group
// (where the run may set them), mode and POSIX access ACL.
struct KeptAttributes {
  bool replaces_file = false;  // a regular file stood at the name
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string access_acl;  // the system.posix_acl_access value; empty for none
};

// The attributes of the file at `path` (not following a symbolic link: a
// link there is replaced, and nothing of its target is taken). A new file
// gets the mode that creating it would give.
KeptAttributes AttributesToKeep(const std::string& path, mode_t creation_mask);

// Gives the open file `fd` the kept attributes: the owner and group when the
// run may set them, the mode (without setuid, setgid and sticky bits when the
// owner could not be kept) and the ACL. Returns 0, or -1 with errno set.
int ApplyAttributes(int fd, const KeptAttributes& kept);

#endif  // KROVEVE_PLATFORM_FILE_ATTRIBUTES_POSIX_H_
