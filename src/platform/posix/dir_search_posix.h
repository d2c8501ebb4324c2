// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_DIR_SEARCH_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_DIR_SEARCH_POSIX_H_

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dos_name_parts.h"
#include "platform/platform.h"
#include "publish/pending_outputs.h"

// The entries of an open directory, read in turn. On Linux they come from
// the kernel straight into the stream's own buffer: a DIR made from a
// descriptor costs a status read and two flag calls more, for each of a
// board's tens of thousands of directories. Closed when it goes.
class DirectoryStream {
 public:
  DirectoryStream() = default;
  DirectoryStream(DirectoryStream&& other) noexcept { *this = std::move(other); }
  DirectoryStream& operator=(DirectoryStream&& other) noexcept;
  ~DirectoryStream() { Close(); }

  // Takes `fd`, an open directory; false, with `fd` closed and errno set,
  // when the stream cannot be had.
  bool Open(int fd);
  // The next entry's name and type (DT_DIR, DT_REG, ...; DT_UNKNOWN where
  // the file system does not tell); false at the end, with errno 0, or on
  // a failure, with errno set. The name lasts until the next call.
  bool Next(const char** name, unsigned char* type);
  int fd() const { return fd_; }
  // Closes the directory; harmless when none is open.
  void Close();

 private:
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t filled_ = 0;  // bytes of entries in the buffer
  std::size_t at_ = 0;      // where the next entry starts
};

// One directory search on a POSIX host: an open directory, read entry by
// entry and reported as the DOS search reports it.
struct PosixSearch {
  DirectoryStream directory;
  std::string pattern;     // the last part of the DOS pattern
  bool match_all = false;  // "*.*": no test per entry
  // The directory is the run's own or below it, which others may write: a
  // link among its entries is not followed (nor counted).
  bool entries_as_they_stand = false;
  // For a search of the run's own directory: its outputs not yet put in
  // place, each shown once under its name, as DOS shows a created file;
  // after the directory's own entries for those not there yet.
  OverlaidSearch overlay;
  bool listed = false;  // the directory's own entries are all read
};

// Fills `record` with the next entry of `search` that matches its pattern:
// attribute (directory, read-only from the owner's write bit, hidden for a
// leading dot), size and upper-cased name. kDosNoMoreFiles at the end.
DosError NextPosixMatch(PosixSearch* search, SearchRecord* record);

#endif  // KROVEVE_PLATFORM_POSIX_DIR_SEARCH_POSIX_H_
