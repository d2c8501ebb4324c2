// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_SHOW_TREE_CHECK_H_
#define KROVEVE_SHOW_TREE_CHECK_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// A menu file read back as the lister reads it: a line ends at CR LF, so a
// CR or LF alone stays in the line (and breaks the lister's screen).
struct ReadMenu {
  std::string name;  // e.g. "KRO!1.003"
  bool exists = false;
  DosError open_error = kDosOk;    // why it could not be read
  std::vector<std::string> lines;  // CP437, without their CR LF
  bool cut = false;                // the data ends inside the last line
};

// What the lister finds at a menu's name.
enum class MenuState { kMissing, kEmpty, kDamaged, kSound };

// A file that is there but is no menu of 4 + 3n whole lines is damaged;
// one of no bytes at all is empty.
MenuState StateOf(const ReadMenu& menu);

// One table of KRO!TBLE and what was read of it.
struct ShownTable {
  std::string id;                      // "1"
  std::vector<unsigned> conferences;   // that use it, in order
  std::map<unsigned, ReadMenu> menus;  // by menu number, as found on disk
};

// A problem found in the tree: file, line (1-based) and what is wrong.
struct TreeProblem {
  std::string file;
  unsigned line = 0;
  std::string text;
};

// Everything kroveve-show needs: the tables and the problems.
struct ReadTree {
  std::vector<ShownTable> tables;  // in order of first use in KRO!TBLE
  std::vector<TreeProblem> problems;
  bool table_unreadable = false;  // KRO!TBLE is missing or cannot be read
};

// Reads KRO!TBLE and every menu file of the current directory and checks
// them: 4 + 3n lines, references that are numbers or M and three digits,
// entries that are records of the list and appear once in a tree, names of
// one line without control bytes, lines without a CR or LF of their own,
// files that are whole, a root that reaches a file area, sub-menus that exist
// and name their parent and position, table lines that name a root file, and
// menu files that no menu points to. A file that cannot be read ends the
// program as a runtime error (RunEnd).
ReadTree ReadAndCheckTree(Platform* platform);

#endif  // KROVEVE_SHOW_TREE_CHECK_H_
