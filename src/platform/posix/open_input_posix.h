// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_OPEN_INPUT_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_OPEN_INPUT_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

// The directory `status` describes, as the kernel knows it.
inline DirectoryKey DirectoryKeyOf(const struct stat& status) {
  return {true, static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino)};
}

// Directories below the run's own directory that a walk has verified one
// step at a time, held open and known by identity: a later name through one
// of them is opened relative to it, a step of its own, instead of walking
// again from the top. A name that no longer leads to the very directory
// verified (swapped for a link, say) is walked again, and refused as the
// walk refuses it. Shared by the threads that search.
class VerifiedDirectories {
 public:
  VerifiedDirectories() = default;
  VerifiedDirectories(const VerifiedDirectories&) = delete;
  VerifiedDirectories& operator=(const VerifiedDirectories&) = delete;
  ~VerifiedDirectories() { Clear(); }

  // At most this many are held open at once, enough for a board's tables
  // of download directories taken in any order; the descriptors the run
  // may use for its searches leave room for them.
  static constexpr std::size_t kMaxHeld = 128;

  // Lets every directory go: "." names another directory from now on.
  void Clear();

  // The descriptor of the directory `parent` (relative to ".", with no `.`
  // or `..` parts; empty for "." itself) when it is held and the name still
  // leads to it, for `use` to open a name in under the shared lock; false
  // when it must be walked to. What `use` returns goes to `*result`.
  template <typename Use>
  bool WithHeld(const std::string& parent, Use use, int* result);
  // Holds `fd`, the directory `parent` that a walk has just verified, or
  // closes it when that cannot be.
  void Hold(const std::string& parent, int fd, const struct stat& status);

 private:
  struct Held {
    std::string parent;
    std::size_t key = 0;  // the hash of `parent`: held names of one length differ late
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
  };
  // Whether `held` is still what its name leads to.
  static bool StillThere(const Held& held);
  // Lets the held `parent` go when it is no longer there.
  void Drop(const std::string& parent, int fd);

  std::shared_mutex mutex_;
  std::vector<Held> held_;
  std::size_t next_ = 0;  // the one to let go when all are taken
};

template <typename Use>
bool VerifiedDirectories::WithHeld(const std::string& parent, Use use, int* result) {
  int stale = -1;
  const std::size_t key = std::hash<std::string>{}(parent);
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    for (const Held& held : held_) {
      if (held.key != key || held.parent != parent) continue;
      if (!StillThere(held)) {
        stale = held.fd;
        break;
      }
      *result = use(held.fd);
      return true;
    }
  }
  if (stale >= 0) Drop(parent, stale);
  return false;
}

// Opens the host path `path` for reading without blocking. Everything below
// `guarded` (the run's own directory, which others may write) is taken as
// it stands: no symbolic link there is followed, and a file there must be a
// regular file of one link, since a hard link would make another file's
// bytes the run's input. Outside it, names resolve as usual (a link inside a
// drive is the sysop's own). Returns the descriptor, or -1 with errno set
// (EACCES for what is refused below `guarded`); `*status` is the opened
// file's.
// With `verified`, a directory the walk passes below `guarded` is held
// there, and a name through a held one is opened from it.
int OpenInputPath(const std::string& path, const DirectoryKey& guarded, struct stat* status,
                  VerifiedDirectories* verified = nullptr);

// Opens the directory at the host path `path` for reading its entries, by
// the same rules: below `guarded` no link is followed. `*below` tells
// whether the directory is `guarded` or below it, where its entries are to
// be taken as they stand too. Returns the descriptor, or -1 with errno set;
// `*status`, when given, is the directory's.
int OpenInputDirectory(const std::string& path, const DirectoryKey& guarded, bool* below,
                       VerifiedDirectories* verified = nullptr, struct stat* status = nullptr);

#endif  // KROVEVE_PLATFORM_POSIX_OPEN_INPUT_POSIX_H_
