// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/dir_search_posix.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "base/dos_pattern.h"
#include "platform/dos_path_posix.h"
#include "platform/posix_error.h"

void SplitDosPattern(std::string_view pattern, std::string_view* directory,
                     std::string_view* name) {
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    cut = (pattern.size() >= 2 && pattern[1] == ':') ? 2 : 0;
    *directory = pattern.substr(0, cut);
    *name = pattern.substr(cut);
  } else {
    *directory = pattern.substr(0, cut + 1);
    *name = pattern.substr(cut + 1);
  }
}

DosError NextPosixMatch(PosixSearch* search, SearchRecord* record) {
  for (;;) {
    errno = 0;
    dirent* entry = readdir(search->directory);
    if (entry == nullptr) return errno == 0 ? kDosNoMoreFiles : PosixError(errno);
    std::string_view name(entry->d_name);
    if (!search->match_all && !MatchesDosPattern(search->pattern, name)) continue;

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
    // Upper-cased in a local buffer: a million entries are copied this way.
    char upper[decltype(record->name)::kCapacity];
    std::size_t length = std::min(name.size(), sizeof upper);
    for (std::size_t i = 0; i < length; ++i) upper[i] = UpperAscii(name[i]);
    record->name.Assign(std::string_view(upper, length));
    return kDosOk;
  }
}
