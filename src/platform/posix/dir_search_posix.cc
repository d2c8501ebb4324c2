// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/dir_search_posix.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/dos_pattern.h"
#include "platform/posix/dos_path_posix.h"
#include "platform/posix/posix_error.h"
#include "publish/temp_name.h"

DosError NextPosixMatch(PosixSearch* search, SearchRecord* record) {
  for (;;) {
    if (search->listed) {
      const PendingOutput* output = search->overlay.NextNotShown();
      if (output == nullptr) return kDosNoMoreFiles;
      ShowOutput(*output, record);
      return kDosOk;
    }
    errno = 0;
    dirent* entry = readdir(search->directory);
    if (entry == nullptr) {
      if (errno != 0) return PosixError(errno);
      search->listed = true;
      continue;
    }
    std::string_view name(entry->d_name);
    if (!search->match_all && !MatchesDosPattern(search->pattern, name)) continue;
    std::uint64_t output_size = 0;
    const OverlaidSearch::Entry shown = search->overlay.Meet(name, &output_size);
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
    record->name.AssignUpper(name);
    return kDosOk;
  }
}
