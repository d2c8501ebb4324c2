// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/file_attributes_posix.h"

#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/path_text.h"

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";
// The ACL's binary form: a 4-byte version, then entries of a 2-byte tag, a
// 2-byte permission set and a 4-byte id.
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
constexpr unsigned char kAclExecute = 0x01;

bool NoAcl(int error_number) {
  return error_number == ENODATA || error_number == ENOTSUP || error_number == EOPNOTSUPP;
}

// Reads the access ACL of `path`, whatever its size.
int ReadAcl(const std::string& path, std::string* acl) {
  acl->clear();
  // Most fit a small buffer: one call for each replaced file.
  char small[512];
  ssize_t got = lgetxattr(path.c_str(), kAccessAcl, small, sizeof small);
  if (got >= 0) {
    acl->assign(small, static_cast<std::size_t>(got));
    return 0;
  }
  if (NoAcl(errno)) return 0;
  if (errno != ERANGE) return -1;
  for (int attempt = 0; attempt < 8; ++attempt) {
    ssize_t size = lgetxattr(path.c_str(), kAccessAcl, nullptr, 0);
    if (size < 0) return NoAcl(errno) ? 0 : -1;
    acl->resize(static_cast<std::size_t>(size));
    if (size == 0) return 0;
    size = lgetxattr(path.c_str(), kAccessAcl, acl->data(), acl->size());
    if (size >= 0) {
      acl->resize(static_cast<std::size_t>(size));
      return 0;
    }
    if (NoAcl(errno)) {
      acl->clear();
      return 0;
    }
    if (errno != ERANGE) return -1;  // grown meanwhile: asked again
  }
  errno = ERANGE;
  return -1;
}

// True when the run may give a file of its own `group`: root may give any,
// anyone else one of their own groups.
bool MayGiveGroup(gid_t group) {
  if (geteuid() == 0 || group == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

}  // namespace

std::string UserName(uid_t uid) {
  char buffer[4096];
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

bool OnlyItsOwnerMayReplace(const std::string& path, const struct stat& old) {
  const uid_t user = geteuid();
  if (user == 0 || old.st_uid == user) return false;
  struct stat directory;
  return stat(DirectoryPartOf(path).c_str(), &directory) == 0 &&
         (directory.st_mode & S_ISVTX) != 0 && directory.st_uid != user;
}

int AttributesToKeep(const std::string& path, const struct stat* old, mode_t creation_mask,
                     KeptAttributes* kept, bool* shared, bool* foreign) {
  *kept = KeptAttributes{};
  *shared = false;
  *foreign = false;
  kept->mode = 0666 & ~creation_mask;
  if (old == nullptr) return 0;
  if (!S_ISREG(old->st_mode) || old->st_nlink != 1) {
    *shared = true;
    return 0;
  }
  // In a directory others may write in (a sticky one, say), anyone can put
  // a file at an output's name before the run: only the run's user or the
  // directory's owner hands its owner and mode on.
  struct stat directory;
  if (stat(DirectoryPartOf(path).c_str(), &directory) != 0) return -1;
  if (old->st_uid != geteuid() && old->st_uid != directory.st_uid) {
    *foreign = true;
    return 0;
  }
  kept->replaces_file = true;
  kept->owner = old->st_uid;
  kept->group = old->st_gid;
  kept->mode = old->st_mode & 0666;
  if (ReadAcl(path, &kept->access_acl) != 0) return -1;
  kept->as_it_was = (old->st_mode & 07777) == kept->mode &&
                    (geteuid() == 0 || old->st_uid == geteuid()) && MayGiveGroup(old->st_gid);
  // Execute rights granted through the ACL go as the mode's do.
  for (std::size_t at = kAclHeader + 2; at < kept->access_acl.size(); at += kAclEntry) {
    if (kept->access_acl[at] & kAclExecute) kept->as_it_was = false;
    kept->access_acl[at] = static_cast<char>(kept->access_acl[at] & ~kAclExecute);
  }
  return 0;
}

int ApplyAttributes(int fd, const KeptAttributes& kept) {
  if (kept.replaces_file) {
    struct stat status;
    if (fstat(fd, &status) != 0) return -1;
    if (status.st_uid != kept.owner || status.st_gid != kept.group) {
      if (geteuid() == 0) {
        if (fchown(fd, kept.owner, kept.group) != 0) return -1;
      } else if (status.st_gid != kept.group) {
        // Anyone else keeps the group when it is one of their own.
        (void)!fchown(fd, static_cast<uid_t>(-1), kept.group);
      }
    }
  }
  // A directory's default ACL gives the new file one; a file that replaces
  // one without gets none.
  if (kept.replaces_file && kept.access_acl.empty() && fremovexattr(fd, kAccessAcl) != 0 &&
      !NoAcl(errno)) {
    return -1;
  }
  if (fchmod(fd, kept.mode) != 0) return -1;
  if (kept.access_acl.empty()) return 0;
  return fsetxattr(fd, kAccessAcl, kept.access_acl.data(), kept.access_acl.size(), 0);
}
