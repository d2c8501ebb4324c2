// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_OPTION_WORDS_H_
#define KROVEVE_BASE_OPTION_WORDS_H_

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"

// Whether `word`, in any letter case, is one of `options` (long option
// names without their dashes): an option whose dashes were forgotten.
inline bool SpellsOption(std::string_view word, const std::vector<std::string_view>& options) {
  for (std::string_view option : options) {
    if (CompareIgnoringCase(word, option) == 0) return true;
  }
  return false;
}

// The edits (a letter put in, taken out, changed, or two neighbours swapped)
// that turn `a` into `b`, letter case aside.
inline std::size_t EditsBetween(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = UpperAscii(a[i - 1]) == UpperAscii(b[j - 1]);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && UpperAscii(a[i - 1]) == UpperAscii(b[j - 2]) &&
          UpperAscii(a[i - 2]) == UpperAscii(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The long option ("--check") that `arg` most likely stands for, its
// leading "-", "--" or "/" and letter case aside ("-c", "/CHECK", "--chec"):
// the option it spells or the one it begins, else the one it is within two
// edits of ("--chek", "--stirct"; one edit for a word of two letters);
// empty when none or several do.
inline std::string MeantOption(std::string_view arg, const std::vector<std::string_view>& options) {
  std::size_t marks = 0;
  while (marks < arg.size() && marks < 2 && arg[marks] == '-') ++marks;
  if (marks == 0 && !arg.empty() && arg[0] == '/') marks = 1;
  const std::string_view word = arg.substr(marks);
  if (word.empty()) return "";
  std::string_view found;
  for (std::string_view option : options) {
    if (CompareIgnoringCase(word, option) == 0) return "--" + std::string(option);
    if (option.size() > word.size() &&
        CompareIgnoringCase(option.substr(0, word.size()), word) == 0) {
      if (!found.empty()) return "";  // "-s" could be either of two
      found = option;
    }
  }
  if (!found.empty()) return "--" + std::string(found);
  std::size_t closest = std::min<std::size_t>(2, word.size() - 1) + 1;
  bool tied = false;
  for (std::string_view option : options) {
    const std::size_t edits = EditsBetween(word, option);
    if (edits < closest) {
      closest = edits;
      found = option;
      tied = false;
    } else if (edits == closest) {
      tied = true;
    }
  }
  return found.empty() || tied ? "" : "--" + std::string(found);
}

#endif  // KROVEVE_BASE_OPTION_WORDS_H_
