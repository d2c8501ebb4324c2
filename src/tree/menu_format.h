// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TREE_MENU_FORMAT_H_
#define KROVEVE_TREE_MENU_FORMAT_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded_text.h"

// The menu files as the lister reads them, in one place for the writer and
// the viewer. A menu file KRO!<table>.<nnn> holds four header lines (title,
// parent menu number, position in the parent, item count n), then n names,
// n references and n info lines: 4 + 3n lines. A reference is a file area's
// entry number in decimal, or "M" and the three digits of a sub-menu.

// Lines before the items: title, parent, position and item count.
inline constexpr std::size_t kMenuHeaderLines = 4;

// The number of lines of a menu of `items` items.
inline constexpr std::size_t MenuLineCount(std::size_t items) {
  return kMenuHeaderLines + 3 * items;
}

// The three-digit text of a menu number, e.g. 7 gives "007".
BoundedText<3> MenuNumberText(unsigned value);

// A menu file name: "KRO!", the table id, "." and three digits. The viewer
// takes table ids from KRO!TBLE, where one may be a whole line.
using MenuFileNameText = BoundedText<4 + 255 + 4>;

// The file name of menu `number` of table `table_id`, e.g. "KRO!1.003".
MenuFileNameText MenuFileName(std::string_view table_id, unsigned number);

// "KRO!12.005" gives table "12" and menu 5; false for any other name.
bool ParseMenuFileName(std::string_view name, std::string* table_id, unsigned* number);

// The name of the table file, one line per conference.
inline constexpr std::string_view kTableFileName = "KRO!TBLE";

// A DOS pattern that every menu file name matches (and the table file's).
inline constexpr std::string_view kMenuFilePattern = "KRO!*.*";

// The parent line of a root menu, which has no parent.
inline constexpr std::string_view kRootParentText = "NOT";

// The most tables a run builds, one per different DIR.LST.
inline constexpr unsigned kMostTables = 100;

// True when `name`, as written, is a name the program writes: the table file
// or a menu file of table 1 to kMostTables, its number without a leading
// zero. The one rule of what a run may remove as its own.
bool IsOutputName(std::string_view name);

// The reference of an item that opens menu `number`, e.g. "M003".
BoundedText<4> SubMenuReference(unsigned number);

// True when `reference` is "M" and three digits; `*number` gets them.
bool ParseSubMenuReference(std::string_view reference, unsigned* number);

// True when `reference` is a file area's entry number (decimal digits).
bool IsFileAreaReference(std::string_view reference);

// Where the lister shows a line of a menu broken, for the run that writes it
// and the viewer that reads it back: the first control byte (DEL included)
// other than the CR and LF that end a line, or npos when there is none.
std::size_t BrokenByteAt(std::string_view line);

// "the control byte 0x09", for a byte BrokenByteAt found.
std::string BrokenByteWords(char byte);

// A menu file's lines taken apart.
struct MenuLines {
  std::string_view title, parent, position;
  std::size_t count = 0;
  std::span<const std::string> names, references, infos;
};

// The item count on line 4 of `lines`, or -1 when there is none.
int MenuItemCount(const std::vector<std::string>& lines);

// Splits `lines` into header, names, references and infos; false unless
// line 4 is a count and there are exactly 4 + 3n lines. The title, parent
// and position are filled whenever there are at least three lines, so that
// a damaged menu's header can still be checked.
bool SplitMenuLines(const std::vector<std::string>& lines, MenuLines* menu);

#endif  // KROVEVE_TREE_MENU_FORMAT_H_
