// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_SHOW_TREE_CHECK_H_
#define KROVEVE_SHOW_TREE_CHECK_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "show/menu_reader.h"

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
