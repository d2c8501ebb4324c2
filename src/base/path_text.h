// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_PATH_TEXT_H_
#define KROVEVE_BASE_PATH_TEXT_H_

#include <string>
#include <string_view>

// Host paths as text, with no look at the file system: what a host's
// parts and the ledger tell of a path they hold. `separators` are the
// bytes that end a directory part ("/" on POSIX).

// The name of a path's file: what follows its last separator.
inline std::string_view LastPartOf(std::string_view path, std::string_view separators = "/") {
  const std::size_t cut = path.find_last_of(separators);
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The directory part of a path, for opening it: "." for a bare name, the
// first byte for a name in the root.
inline std::string DirectoryPartOf(std::string_view path, std::string_view separators = "/") {
  const std::size_t cut = path.find_last_of(separators);
  return cut == std::string_view::npos ? std::string(".")
                                       : std::string(path.substr(0, cut ? cut : 1));
}

// `path` with repeated separators, `.` parts and trailing separators taken
// out and each `..` taking away the part before it (never above `/`): two
// spellings of one absolute POSIX path, links aside, come out as one string.
std::string LexicallyCanonical(std::string_view path);

// Whether the canonical POSIX path `path` is `prefix` or below it.
inline bool PathAtOrBelow(std::string_view path, std::string_view prefix) {
  return path.compare(0, prefix.size(), prefix) == 0 &&
         (path.size() == prefix.size() || prefix == "/" || path[prefix.size()] == '/');
}

#endif  // KROVEVE_BASE_PATH_TEXT_H_
