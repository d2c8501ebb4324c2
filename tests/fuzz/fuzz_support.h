// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define KROVEVE_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Stops the fuzzer with a finding when an invariant breaks.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// Counts CR LF line ends and checks the file is made of whole lines.
inline std::size_t CountDosLines(const std::string& contents) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (contents[i] == '\r') {
      FUZZ_CHECK(i + 1 < contents.size() && contents[i + 1] == '\n');
      ++lines;
    }
  }
  FUZZ_CHECK(contents.empty() || contents.back() == '\n');
  return lines;
}

// What the harnesses expect is read from the input by the small readers
// below, never by the program's own code: a reader that refuses too much
// or too little then shows.

// The level of each whole 96-byte record of a DIR.LST: the description
// (bytes 60 to 94) begins with the level letter (A for the top, any byte
// counting on from A modulo 256, lower case as upper), or, with
// `space_levels`, with one space for each level below the top.
inline std::vector<std::uint8_t> RecordLevels(const std::string& list, bool space_levels) {
  std::vector<std::uint8_t> levels;
  for (std::size_t at = 0; at + 96 <= list.size(); at += 96) {
    const char* description = list.data() + at + 60;
    if (space_levels) {
      std::uint8_t spaces = 0;
      while (spaces < 35 && description[spaces] == ' ') ++spaces;
      levels.push_back(spaces);
    } else {
      unsigned char letter = static_cast<unsigned char>(description[0]);
      if (letter >= 'a' && letter <= 'z') letter = static_cast<unsigned char>(letter - 32);
      levels.push_back(static_cast<std::uint8_t>(letter - 'A'));
    }
  }
  return levels;
}

// The number of menu files the tree of records of `levels` has, from the
// menu of level `depth` whose items begin at record `first` (1-based): a
// menu holds the records of its level up to one of a lower level, an item
// followed by a deeper record opens a sub-menu, and a menu of more than
// 253 items has no file, nor has anything below it.
inline std::size_t MenusWritten(const std::vector<std::uint8_t>& levels, std::size_t first = 1,
                                std::uint8_t depth = 0) {
  auto level = [&levels](std::size_t record) {
    return record <= levels.size() ? levels[record - 1] : std::uint8_t{0};  // the end mark
  };
  std::vector<std::size_t> items;
  for (std::size_t r = first; r <= levels.size() && level(r) >= depth; ++r) {
    if (level(r) == depth) items.push_back(r);
  }
  if (items.size() > 253) return 0;
  std::size_t menus = 1;
  for (std::size_t item : items) {
    if (level(item + 1) > depth) {
      menus += MenusWritten(levels, item + 1, static_cast<std::uint8_t>(depth + 1));
    }
  }
  return menus;
}

// The {name, DIR.LST path} of each conference of `text` when it is plain
// DOS text: whole blocks of 33 lines, each of printable ASCII, at most 80
// characters and ending in CR LF, and no name or path that begins or ends
// with a space. False for any other text, which the harness leaves to the
// program's own checks.
inline bool ReadPlainConferences(const std::string& text,
                                 std::vector<std::pair<std::string, std::string>>* conferences) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos || end - start > 80) return false;
    std::string line = text.substr(start, end - start);
    for (char c : line) {
      if (c < ' ' || c > '~') return false;
    }
    lines.push_back(line);
    start = end + 2;
  }
  if (lines.empty() || lines.size() % 33 != 0) return false;
  conferences->clear();
  for (std::size_t block = 0; block < lines.size(); block += 33) {
    for (const std::string* line : {&lines[block], &lines[block + 30]}) {
      if (!line->empty() && (line->front() == ' ' || line->back() == ' ')) return false;
    }
    conferences->push_back({lines[block], lines[block + 30]});
  }
  return true;
}

#endif  // KROVEVE_TESTS_FUZZ_FUZZ_SUPPORT_H_
