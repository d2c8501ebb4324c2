// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_DOS_PATTERN_H_
#define KROVEVE_BASE_DOS_PATTERN_H_

#include <cstddef>
#include <string_view>

#include "base/ascii.h"

// `*` and `?` over a whole name, ASCII case ignored.
inline bool MatchesGlob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// True when `name` matches the DOS pattern (`*`, `?`, ASCII case ignored;
// a closing ".*" also matches names without an extension).
inline bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (MatchesGlob(pattern, name)) return true;
  // DOS lets "NAME.*" and "*.*" match names that have no extension at all.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return MatchesGlob(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

// True when the DOS pattern matches every name ("*.*" or "*").
inline bool MatchesEveryName(std::string_view pattern) {
  return pattern == "*.*" || pattern == "*";
}

#endif  // KROVEVE_BASE_DOS_PATTERN_H_
