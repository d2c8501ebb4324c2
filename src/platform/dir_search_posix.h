// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_DIR_SEARCH_POSIX_H_
#define KROVEVE_PLATFORM_DIR_SEARCH_POSIX_H_

#include <dirent.h>

#include <string>
#include <string_view>

#include "platform/platform.h"

// One directory search on a POSIX host: an open directory, read entry by
// entry and reported as the DOS search reports it.
struct PosixSearch {
  DIR* directory = nullptr;
  std::string pattern;     // the last part of the DOS pattern
  bool match_all = false;  // "*.*": no test per entry
  // The directory is the run's own or below it, which others may write: a
  // link among its entries is not followed (nor counted).
  bool entries_as_they_stand = false;
};

// Splits a DOS search pattern into its directory (with its closing
// separator, or the drive) and its last part.
void SplitDosPattern(std::string_view pattern, std::string_view* directory, std::string_view* name);

// Fills `record` with the next entry of `search` that matches its pattern:
// attribute (directory, read-only from the owner's write bit, hidden for a
// leading dot), size and upper-cased name. kDosNoMoreFiles at the end.
DosError NextPosixMatch(PosixSearch* search, SearchRecord* record);

#endif  // KROVEVE_PLATFORM_DIR_SEARCH_POSIX_H_
