// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_DOS_NAME_PARTS_H_
#define KROVEVE_BASE_DOS_NAME_PARTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/bounded_text.h"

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

// The environment variable that names the host folder holding drive
// `drive` (0 for A: to 25 for Z:), on every host.
inline std::string DriveVariable(int drive) {
  return std::string("KROVEVE_DRIVE_") + static_cast<char>('A' + drive);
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
  // Taken as they are split, with no list of their own: every search and
  // every file opened comes this way.
  std::size_t ups = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !IsDosSeparator(rest[i])) continue;
    const std::string_view part = rest.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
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

// True when the last part of `name` is a DOS device (CON, NUL, AUX, PRN,
// COM1 to COM9, LPT1 to LPT9, CLOCK$), in any letter case and with any
// extension: DOS would open the device, never a file, so no host is asked.
inline bool NamesDosDevice(std::string_view name) {
  name = PlainText(name);
  std::size_t cut = name.find_last_of("\\/");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (name.size() >= 2 && name[1] == ':' && DosDrive(name) >= 0) name.remove_prefix(2);
  // "CON.TXT", "CON :" and "CON" all name the device.
  std::size_t end = name.find_first_of(".:");
  std::string_view base = name.substr(0, end);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  char upper[8] = {};
  if (base.size() < 3 || base.size() > 6) return false;
  for (std::size_t i = 0; i < base.size(); ++i) upper[i] = UpperAscii(base[i]);
  std::string_view word(upper, base.size());
  if (word == "CON" || word == "NUL" || word == "AUX" || word == "PRN" || word == "CLOCK$") {
    return true;
  }
  return word.size() == 4 && (word.substr(0, 3) == "COM" || word.substr(0, 3) == "LPT") &&
         word[3] >= '1' && word[3] <= '9';
}

// True when a search over `pattern` is a search of a DOS device: its last
// part, or the directory it searches, names one (C:\PCB\CON\*.*).
inline bool SearchesDosDevice(std::string_view pattern) {
  pattern = PlainText(pattern);
  if (NamesDosDevice(pattern)) return true;
  std::size_t cut = pattern.find_last_of("\\/");
  return cut != std::string_view::npos && NamesDosDevice(pattern.substr(0, cut));
}

// Splits a DOS search pattern into its directory (with its closing
// separator, or the drive) and its last part.
inline void SplitDosPattern(std::string_view pattern, std::string_view* directory,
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

#endif  // KROVEVE_BASE_DOS_NAME_PARTS_H_
