// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/open_input_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool Is(const struct stat& status, const DirectoryKey& directory) {
  return IsRunsOwnDirectory(DirectoryKeyOf(status), directory);
}

// Closes `fd` keeping errno, and returns -1.
int Fail(int fd, int error_number) {
  if (fd >= 0) close(fd);
  errno = error_number;
  return -1;
}

// `path` as a directory below "." and the name in it: false when it is
// absolute, climbs with `..` or names "." itself, which are walked.
bool SplitBelowWorking(std::string_view path, std::string* parent, std::string* last) {
  if (path.empty() || path.front() == '/') return false;
  parent->clear();
  last->clear();
  while (!path.empty()) {
    const std::size_t cut = path.find('/');
    const std::string_view part = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    if (!last->empty()) {
      if (!parent->empty()) parent->push_back('/');
      parent->append(*last);
    }
    last->assign(part);
  }
  return !last->empty();
}

// The last step of a walk: `part` opened in the directory `at`, `depth`
// below the guarded directory (-1 outside it), as a file to read or a
// directory to list.
int OpenLast(int at, const std::string& part, const DirectoryKey& guarded, bool directory,
             long depth, struct stat* opened, bool* below) {
  const int nofollow = depth >= 0 ? O_NOFOLLOW : 0;
  const int flags =
      directory ? O_RDONLY | O_DIRECTORY | O_CLOEXEC : O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  const int next = openat(at, part.c_str(), flags | nofollow);
  if (next < 0) {
    const int error_number = errno;
    // A link below the guarded directory is refused, not "not found".
    errno = depth >= 0 && (error_number == ELOOP || error_number == ENOTDIR)
                ? (!directory ? EACCES : ENOTDIR)
                : error_number;
    return -1;
  }
  struct stat status;
  if (fstat(next, &status) != 0) return Fail(next, errno);
  if (Is(status, guarded)) {
    depth = 0;
  } else if (depth >= 0 && part != ".") {
    depth += part == ".." ? -1 : 1;
  }
  if (!directory && depth >= 0 && (!S_ISREG(status.st_mode) || status.st_nlink != 1)) {
    return Fail(next, EACCES);
  }
  *opened = status;
  *below = depth >= 0;
  return next;
}

// The walk of both: the last part is a file to read, or a directory to list.
int OpenWalking(const std::string& path, const DirectoryKey& guarded, bool directory,
                struct stat* opened, bool* below, VerifiedDirectories* verified) {
  // A name below "." whose directory a walk has verified is opened from it.
  std::string held_parent, held_last;
  const bool reusable =
      verified != nullptr && guarded.known && SplitBelowWorking(path, &held_parent, &held_last);
  if (reusable && held_parent.empty()) {
    // "." itself needs no descriptor: the run's own directory is its
    // working directory for as long as it is the guarded one.
    struct stat status;
    if (fstatat(AT_FDCWD, ".", &status, AT_SYMLINK_NOFOLLOW) == 0 && Is(status, guarded)) {
      return OpenLast(AT_FDCWD, held_last, guarded, directory, 0, opened, below);
    }
  } else if (reusable) {
    int fd = -1;
    if (verified->WithHeld(
            held_parent,
            [&](int at) { return OpenLast(at, held_last, guarded, directory, 0, opened, below); },
            &fd)) {
      return fd;
    }
  }
  // One directory at a time, so that each step's identity is the one the
  // next step opens from: no name can be swapped in between.
  int at = open(!path.empty() && path[0] == '/' ? "/" : ".", kDirectoryFlags);
  if (at < 0) return -1;
  struct stat status;
  if (fstat(at, &status) != 0) return Fail(at, errno);
  // How deep below the guarded directory the walk is; -1 outside it.
  long depth = Is(status, guarded) ? 0 : -1;
  std::string_view rest(path);
  for (;;) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    std::size_t cut = rest.find('/');
    std::string part(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const bool last = rest.empty();
    if (part.empty() || part == ".") {
      if (!last) continue;
      if (!directory) return Fail(at, EISDIR);
      part = ".";
    }
    if (last) {
      const int next = OpenLast(at, part, guarded, directory, depth, opened, below);
      const int error_number = errno;
      // The directory the walk has verified, below the guarded one, is
      // held for the names that follow it.
      if (reusable && depth >= 0 && !held_parent.empty()) {
        verified->Hold(held_parent, at, status);
      } else {
        close(at);
      }
      errno = error_number;
      return next;
    }
    const int nofollow = depth >= 0 ? O_NOFOLLOW : 0;
    int next = openat(at, part.c_str(), kDirectoryFlags | nofollow);
    if (next < 0) {
      int error_number = errno;
      // A link below the guarded directory is refused, not "not found".
      return Fail(at, depth >= 0 && (error_number == ELOOP || error_number == ENOTDIR)
                          ? ENOTDIR
                          : error_number);
    }
    close(at);
    at = next;
    if (fstat(at, &status) != 0) return Fail(at, errno);
    if (Is(status, guarded)) {
      depth = 0;
    } else if (depth >= 0 && part != ".") {
      depth += part == ".." ? -1 : 1;
    }
  }
}

}  // namespace

void VerifiedDirectories::Clear() {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  for (const Held& held : held_) close(held.fd);
  held_.clear();
  next_ = 0;
}

bool VerifiedDirectories::StillThere(const Held& held) {
  // Links on the way are no matter: the name is opened from the very
  // directory verified, if it still leads there.
  struct stat status;
  return fstatat(AT_FDCWD, held.parent.empty() ? "." : held.parent.c_str(), &status,
                 AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(status.st_mode) && status.st_dev == held.device && status.st_ino == held.inode;
}

void VerifiedDirectories::Drop(const std::string& parent, int fd) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].parent != parent || held_[i].fd != fd) continue;
    close(fd);
    held_[i] = std::move(held_.back());
    held_.pop_back();
    if (next_ >= held_.size()) next_ = 0;
    return;
  }
}

void VerifiedDirectories::Hold(const std::string& parent, int fd, const struct stat& status) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  const std::size_t key = std::hash<std::string>{}(parent);
  for (const Held& held : held_) {
    if (held.key == key && held.parent == parent) {
      close(fd);  // another thread verified it meanwhile
      return;
    }
  }
  Held held{parent, key, status.st_dev, status.st_ino, fd};
  if (held_.size() < kMaxHeld) {
    held_.push_back(std::move(held));
    return;
  }
  close(held_[next_].fd);
  held_[next_] = std::move(held);
  next_ = (next_ + 1) % kMaxHeld;
}

int OpenInputPath(const std::string& path, const DirectoryKey& guarded, struct stat* status,
                  VerifiedDirectories* verified) {
  bool below = false;
  return OpenWalking(path, guarded, false, status, &below, verified);
}

int OpenInputDirectory(const std::string& path, const DirectoryKey& guarded, bool* below,
                       VerifiedDirectories* verified, struct stat* status) {
  struct stat opened;
  return OpenWalking(path, guarded, true, status != nullptr ? status : &opened, below, verified);
}
