// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/open_input_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace {

#ifdef O_PATH
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool Is(const struct stat& status, const DirectoryIdentity& directory) {
  return directory.known && status.st_dev == directory.device && status.st_ino == directory.inode;
}

// Closes `fd` keeping errno, and returns -1.
int Fail(int fd, int error_number) {
  if (fd >= 0) close(fd);
  errno = error_number;
  return -1;
}

// The walk of both: the last part is a file to read, or a directory to list.
int OpenWalking(const std::string& path, const DirectoryIdentity& guarded, bool directory,
                struct stat* opened, bool* below) {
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
    const int nofollow = depth >= 0 ? O_NOFOLLOW : 0;
    int flags = !last       ? kDirectoryFlags
                : directory ? O_RDONLY | O_DIRECTORY | O_CLOEXEC
                            : O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    int next = openat(at, part.c_str(), flags | nofollow);
    if (next < 0) {
      int error_number = errno;
      // A link below the guarded directory is refused, not "not found".
      return Fail(at, depth >= 0 && (error_number == ELOOP || error_number == ENOTDIR)
                          ? (last && !directory ? EACCES : ENOTDIR)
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
    if (last) {
      if (!directory && depth >= 0 && (!S_ISREG(status.st_mode) || status.st_nlink != 1)) {
        return Fail(at, EACCES);
      }
      *opened = status;
      *below = depth >= 0;
      return at;
    }
  }
}

}  // namespace

int OpenInputPath(const std::string& path, const DirectoryIdentity& guarded, struct stat* status) {
  bool below = false;
  return OpenWalking(path, guarded, false, status, &below);
}

int OpenInputDirectory(const std::string& path, const DirectoryIdentity& guarded, bool* below) {
  struct stat status;
  return OpenWalking(path, guarded, true, &status, below);
}
