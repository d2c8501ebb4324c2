// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_DOS_NAME_PARTS_H_
#define KROVEVE_PLATFORM_DOS_NAME_PARTS_H_

#include <cstddef>
#include <string_view>
#include <vector>

// How a DOS name is taken apart, the same on every host: the hosts differ
// only in where a drive's root is and how the parts are joined.

// True for the two DOS separators.
inline bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

// The drive of a name that starts "X:", 0 for A to 25 for Z; -1 for none.
inline int DosDrive(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return -1;
  if (name[0] >= 'A' && name[0] <= 'Z') return name[0] - 'A';
  if (name[0] >= 'a' && name[0] <= 'z') return name[0] - 'a';
  return -1;
}

// Adds the non-empty parts of `rest` between separators to `parts`.
inline void SplitDosParts(std::string_view rest, std::vector<std::string_view>* parts) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || IsDosSeparator(rest[i])) {
      if (i > start) parts->push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
}

// The parts of `rest` as DOS takes them: "." is nothing and ".." drops the
// part before it; with none before, it climbs one level above where `rest`
// starts, at most `climb` levels (0 from a drive's root, which nothing
// leaves). Returns the levels climbed.
inline std::size_t ResolveDosParts(std::string_view rest, std::size_t climb,
                                   std::vector<std::string_view>* parts) {
  std::vector<std::string_view> all;
  SplitDosParts(rest, &all);
  std::size_t ups = 0;
  for (std::string_view part : all) {
    if (part == ".") continue;
    if (part != "..") {
      parts->push_back(part);
    } else if (!parts->empty()) {
      parts->pop_back();
    } else if (ups < climb) {
      ++ups;
    }
  }
  return ups;
}

#endif  // KROVEVE_PLATFORM_DOS_NAME_PARTS_H_
