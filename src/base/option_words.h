// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_OPTION_WORDS_H_
#define KROVEVE_BASE_OPTION_WORDS_H_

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

// The long option ("--check") that `arg` most likely stands for, its
// leading "-", "--" or "/" and letter case aside ("-c", "/CHECK", "--chec"):
// the option it spells or the one it begins; empty when none or several do.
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
  return found.empty() ? "" : "--" + std::string(found);
}

#endif  // KROVEVE_BASE_OPTION_WORDS_H_
