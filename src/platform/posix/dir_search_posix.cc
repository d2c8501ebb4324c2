// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/dir_search_posix.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "base/dos_pattern.h"
#include "platform/posix/dos_path_posix.h"
#include "platform/posix/posix_error.h"
#include "platform/temp_name.h"

namespace {

void FillName(std::string_view name, SearchRecord* record) {
  // Upper-cased in a local buffer: a million entries are copied this way.
  char upper[decltype(record->name)::kCapacity];
  std::size_t length = std::min(name.size(), sizeof upper);
  for (std::size_t i = 0; i < length; ++i) upper[i] = UpperAscii(name[i]);
  record->name.Assign(std::string_view(upper, length));
}

// The next finished output not in the directory yet that matches.
DosError NextFinished(PosixSearch* search, SearchRecord* record) {
  while (search->next_finished < search->finished.size()) {
    PosixSearch::FinishedEntry& file = search->finished[search->next_finished++];
    if (file.reported) continue;
    if (!search->match_all && !MatchesDosPattern(search->pattern, file.name)) continue;
    file.reported = true;
    record->attribute = kAttrArchive;
    record->size = file.size;
    FillName(file.name, record);
    return kDosOk;
  }
  return kDosNoMoreFiles;
}

}  // namespace

DosError NextPosixMatch(PosixSearch* search, SearchRecord* record) {
  for (;;) {
    if (search->listed) return NextFinished(search, record);
    errno = 0;
    dirent* entry = readdir(search->directory);
    if (entry == nullptr) {
      if (errno != 0) return PosixError(errno);
      search->listed = true;
      continue;
    }
    std::string_view name(entry->d_name);
    if (!search->match_all && !MatchesDosPattern(search->pattern, name)) continue;
    PosixSearch::FinishedEntry* finished = nullptr;
    if (search->is_output != nullptr) {
      // The run's own temporaries are nothing DOS would see.
      if (IsOwnTemporaryName(name, search->is_output)) continue;
      bool twin = false;
      for (PosixSearch::FinishedEntry& file : search->finished) {
        if (file.name == name && !file.reported) finished = &file;
        twin = twin || (file.name != name && CompareIgnoringCase(file.name, name) == 0);
      }
      // An earlier file at an output's name in another letter case is the
      // same name to DOS, and the final step removes it: shown once.
      if (finished == nullptr && twin) continue;
    }
    if (finished != nullptr) {
      // The earlier file of a finished output: shown as the output now is.
      finished->reported = true;
      record->attribute = kAttrArchive;
      record->size = finished->size;
      FillName(name, record);
      return kDosOk;
    }

    std::uint8_t attribute = 0;
    std::uint64_t size = 0;
    if (entry->d_type == DT_DIR) {
      attribute = kAttrDirectory;  // the summary skips these: no status needed
    } else {
      // Relative to the open directory: no path walk per entry.
      struct stat status;
      const int flags = search->entries_as_they_stand ? AT_SYMLINK_NOFOLLOW : 0;
      if (fstatat(dirfd(search->directory), entry->d_name, &status, flags) != 0) {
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
    FillName(name, record);
    return kDosOk;
  }
}
