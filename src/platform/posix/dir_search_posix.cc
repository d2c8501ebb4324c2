// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/dir_search_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "base/dos_pattern.h"
#include "platform/posix/dos_path_posix.h"
#include "platform/posix/posix_error.h"
#include "publish/temp_name.h"

namespace {

// What a search reads of its directory at once: some 250 entries of 8.3
// names. Each reader's buffer moves about the heap from one search to the
// next, and the pages written stay: the C library's 32 KiB kept some 300 KiB
// more of a run's peak with 30 readers.
constexpr std::size_t kStreamBytes = 8 * 1024;

}  // namespace

DirectoryStream& DirectoryStream::operator=(DirectoryStream&& other) noexcept {
  if (this == &other) return *this;
  Close();
  fd_ = std::exchange(other.fd_, -1);
  buffer_ = std::move(other.buffer_);
  filled_ = std::exchange(other.filled_, 0);
  at_ = std::exchange(other.at_, 0);
  return *this;
}

bool DirectoryStream::Open(int fd) {
  Close();
  buffer_.reset(new (std::nothrow) char[kStreamBytes]);
  if (buffer_ == nullptr) {
    close(fd);
    errno = ENOMEM;
    return false;
  }
  filled_ = 0;
  at_ = 0;
  fd_ = fd;
  return true;
}

bool DirectoryStream::Next(const char** name, unsigned char* type) {
  if (at_ >= filled_) {
    const ssize_t got = getdents64(fd_, buffer_.get(), kStreamBytes);
    // A directory removed while it is read ends there, as readdir has it.
    if (got == 0 || (got < 0 && errno == ENOENT)) {
      errno = 0;
      return false;
    }
    if (got < 0) return false;
    filled_ = static_cast<std::size_t>(got);
    at_ = 0;
  }
  const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.get() + at_);
  at_ += entry->d_reclen;
  *name = entry->d_name;
  *type = entry->d_type;
  return true;
}

void DirectoryStream::Close() {
  if (fd_ >= 0) close(fd_);
  buffer_.reset();
  filled_ = 0;
  at_ = 0;
  fd_ = -1;
}

DosError NextPosixMatch(PosixSearch* search, SearchRecord* record) {
  for (;;) {
    if (search->listed) {
      const PendingOutput* output = search->overlay.NextNotShown();
      if (output == nullptr) return kDosNoMoreFiles;
      ShowOutput(*output, record);
      return kDosOk;
    }
    const char* entry_name = nullptr;
    unsigned char entry_type = DT_UNKNOWN;
    if (!search->directory.Next(&entry_name, &entry_type)) {
      if (errno != 0) return PosixError(errno);
      search->listed = true;
      continue;
    }
    std::string_view name(entry_name);
    if (!search->match_all && !MatchesDosPattern(search->pattern, name)) continue;
    std::uint64_t output_size = 0;
    // Only a search of the run's own directory has outputs to overlay.
    const OverlaidSearch::Entry shown = search->overlay.active()
                                            ? search->overlay.Meet(name, &output_size)
                                            : OverlaidSearch::Entry::kAsFound;
    if (shown == OverlaidSearch::Entry::kHidden) continue;
    if (shown == OverlaidSearch::Entry::kAsOutput) {
      // The earlier file of an output: shown as the output now is.
      record->attribute = kAttrArchive;
      record->size = output_size;
      record->name.AssignUpper(name);
      return kDosOk;
    }

    std::uint8_t attribute = 0;
    std::uint64_t size = 0;
    if (entry_type == DT_DIR) {
      attribute = kAttrDirectory;  // the summary skips these: no status needed
    } else {
      // Relative to the open directory: no path walk per entry.
      struct stat status;
      const int flags = search->entries_as_they_stand ? AT_SYMLINK_NOFOLLOW : 0;
      if (fstatat(search->directory.fd(), entry_name, &status, flags) != 0) {
        // Gone since it was listed, or a link to nothing: not a file here.
        if (errno == ENOENT || errno == ELOOP) continue;
        return PosixError(errno);
      }
      if (S_ISLNK(status.st_mode)) continue;  // only where links are not followed
      if (S_ISDIR(status.st_mode)) {
        attribute = kAttrDirectory;
      } else {
        attribute = kAttrArchive;
        size = static_cast<std::uint64_t>(status.st_size);
      }
      if ((status.st_mode & S_IWUSR) == 0) attribute |= kAttrReadOnly;
    }
    if (name[0] == '.' && name != "." && name != "..") attribute |= kAttrHidden;

    record->attribute = attribute;
    record->size = size;
    record->name.AssignUpper(name);
    return kDosOk;
  }
}
