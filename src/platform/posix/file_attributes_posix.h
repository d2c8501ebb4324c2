// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_FILE_ATTRIBUTES_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_FILE_ATTRIBUTES_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// What a replaced output keeps of the file it replaces: owner and group
// (where the run may set them), the read and write bits of its mode, and its
// POSIX access ACL without execute rights. An output is data: it is never
// made executable or set-id, whatever stood at its name.
struct KeptAttributes {
  bool replaces_file = false;  // a regular file of one link stood at the name
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string access_acl;  // the system.posix_acl_access value; empty for none
  // The new file may end with the attributes the old one has (mode, ACL and,
  // for a run that is not root's, the owner): one with the same bytes can
  // then stay in place of it.
  bool as_it_was = false;
};

// What the new file at `path` keeps of `old`, the status of what stands
// there now (not following a link), or null when nothing does. Anything but
// a regular file of one link gives nothing to keep: a link's target or a
// file shared by hard links (a program elsewhere, say) is not the run's to
// copy from, and `*shared` is set. Nor does a file owned by neither the
// run's user nor the directory's owner (another user's plant), and
// `*foreign` is set. A new file gets the mode that creating it would give.
// Returns 0, or -1 with errno set when the old file's ACL or its
// directory's status cannot be read: its attributes are then not known,
// and guessing would lose them.
int AttributesToKeep(const std::string& path, const struct stat* old, mode_t creation_mask,
                     KeptAttributes* kept, bool* shared, bool* foreign);

// True when `old`, what stands at `path`, is another user's in a sticky
// directory that the run's user does not own either: only that user, the
// directory's owner or root may move it away, so no run of this user can
// replace it. False where the directory's status cannot be read.
bool OnlyItsOwnerMayReplace(const std::string& path, const struct stat& old);

// The name of user `uid`, else its number.
std::string UserName(uid_t uid);

// Gives the open file `fd` the kept attributes: the owner and group when the
// run may set them, the mode and exactly the kept ACL (an ACL inherited from
// the directory is removed when the file replaced had none). Returns 0, or
// -1 with errno set.
int ApplyAttributes(int fd, const KeptAttributes& kept);

#endif  // KROVEVE_PLATFORM_POSIX_FILE_ATTRIBUTES_POSIX_H_
