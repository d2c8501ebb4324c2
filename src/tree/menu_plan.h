// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TREE_MENU_PLAN_H_
#define KROVEVE_TREE_MENU_PLAN_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/bounded_text.h"
#include "tree/dir_list_reader.h"
#include "tree/entry_number.h"

// The tree of one DIR.LST decided before a byte of it is written: its menus
// in the order their files are created, what each holds, and what each info
// line must read from the board, in the order the writer needs it. The
// writer and the threads that read ahead both follow it, so the two can
// never disagree about what comes next.
struct MenuPlan {
  // The most items a menu may hold.
  static constexpr int kMaxItems = 253;

  // What an info line shows that must be read from the board.
  struct Read {
    enum class Kind : std::uint8_t { kSummary, kListing };
    Kind kind = Kind::kSummary;
    EntryNumber entry = 0;  // whose download or listing path it reads
  };

  struct Item {
    EntryNumber entry = 0;
    // The menu this item opens, as an index into `menus`; -1 for a file area.
    std::int32_t sub_menu = -1;
    // The read its info line needs, an index into `reads`; -1 for none (a
    // sub-menu without a listing file).
    std::int32_t read = -1;
  };

  struct Menu {
    std::uint16_t number = 0;
    std::uint8_t depth = 0;
    std::uint8_t position = 0;     // its item's position in its parent menu
    EntryNumber entry = 0;         // the entry that opens it; 0 for the root
    std::int32_t parent = -1;      // index into `menus`; -1 for the root
    bool refused = false;          // over kMaxItems items: no file, nothing below
    Text255 title;                 // its path of names, without the header prefix
    std::uint32_t first_item = 0;  // its items are items[first_item, +item_count)
    std::uint16_t item_count = 0;
  };

  std::vector<Menu> menus;  // menus[0] is the root
  std::vector<Item> items;
  std::vector<Read> reads;

  // A menu's parent line: its parent's three-digit number, "NOT" for the root.
  BoundedText<3> ParentText(const Menu& menu) const;
};

// Plans the tree of `entries`: a menu for level 0 and one below each entry
// followed by entries of a deeper level, numbered as they are created, each
// menu's sub-menus numbered together when the menu is made. A deeper title
// joins its parent's and its item's name with `path_separator`.
void PlanMenus(const EntryTable& entries, std::string_view path_separator, MenuPlan* plan);

#endif  // KROVEVE_TREE_MENU_PLAN_H_
