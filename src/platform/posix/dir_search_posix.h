// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_DIR_SEARCH_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_DIR_SEARCH_POSIX_H_

#include <dirent.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_name_parts.h"
#include "platform/platform.h"
#include "publish/pending_outputs.h"

// One directory search on a POSIX host: an open directory, read entry by
// entry and reported as the DOS search reports it.
struct PosixSearch {
  DIR* directory = nullptr;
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
