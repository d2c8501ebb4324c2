// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_SHOW_OUTLINE_H_
#define KROVEVE_SHOW_OUTLINE_H_

#include <string>

#include "show/tree_check.h"

// What to show and how.
struct OutlineOptions {
  bool utf8 = false;      // texts and tree lines in UTF-8; else raw CP437 and ASCII
  bool cp437 = false;     // a console that shows code page 437 itself
  bool terminal = false;  // texts shown without their control bytes
  std::string table;      // only this table ("" for all)
  int menu = -1;          // only this menu and those below it (-1 for the root)
};

// The tree as an indented outline: each table with the conferences that use
// it, each item's name and info line, sub-menus followed with their titles.
// Returns false when the table or menu asked for does not exist.
bool FormatOutline(const ReadTree& tree, const OutlineOptions& options, std::string* out);

#endif  // KROVEVE_SHOW_OUTLINE_H_
