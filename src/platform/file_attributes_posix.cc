// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/file_attributes_posix.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr char kAccessAcl[] = "system.posix_acl_access";
}  // namespace

KeptAttributes AttributesToKeep(const std::string& path, mode_t creation_mask) {
  KeptAttributes kept;
  kept.mode = 0666 & ~creation_mask;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return kept;
  kept.replaces_file = true;
  kept.owner = status.st_uid;
  kept.group = status.st_gid;
  kept.mode = status.st_mode & 07777;
  char acl[4096];
  ssize_t size = lgetxattr(path.c_str(), kAccessAcl, acl, sizeof acl);
  if (size > 0) kept.access_acl.assign(acl, static_cast<std::size_t>(size));
  return kept;
}

int ApplyAttributes(int fd, const KeptAttributes& kept) {
  mode_t mode = kept.mode;
  if (kept.replaces_file) {
    struct stat status;
    if (fstat(fd, &status) != 0) return -1;
    if (status.st_uid != kept.owner || status.st_gid != kept.group) {
      if (geteuid() == 0) {
        if (fchown(fd, kept.owner, kept.group) != 0) return -1;
      } else if (status.st_gid != kept.group) {
        // Anyone else may keep the group when it is one of their own; when
        // it is not, the check below drops the set-id bits.
        if (fchown(fd, static_cast<uid_t>(-1), kept.group) != 0) mode &= 0777;
      }
      if (fstat(fd, &status) != 0) return -1;
    }
    // A setuid or setgid bit is only ever kept for the owner that had it.
    if (status.st_uid != kept.owner || status.st_gid != kept.group) mode &= 0777;
  }
  if (fchmod(fd, mode) != 0) return -1;
  if (!kept.access_acl.empty() &&
      fsetxattr(fd, kAccessAcl, kept.access_acl.data(), kept.access_acl.size(), 0) != 0) {
    return -1;
  }
  return 0;
}
