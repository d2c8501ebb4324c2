// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_LIST_TABLE_H_
#define KROVEVE_RUN_LIST_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "base/bounded_text.h"
#include "tree/menu_format.h"

// The DIR.LST paths handed out so far in this run, each with its table
// number. The table being built is always the last one added.
class ListTable {
 public:
  static constexpr int kCapacity = static_cast<int>(kMostTables);
  // The characters of a path that are remembered; a longer path is cut.
  static constexpr std::size_t kKeptPathLength = 33;

  // One remembered list: the first 33 characters of its path, the decimal
  // text of its table number (1 upwards), and whether its tree was written
  // (a list refused, or a root menu refused, gives no tree).
  struct Known {
    BoundedText<kKeptPathLength> path;
    BoundedText<4> id;
    bool written = false;
    bool cut = false;  // the path was longer than the 33 characters kept
  };

  // The remembered list whose text equals `path` (a path of over 33
  // characters never does); null when there is none.
  const Known* Find(const Text255& path) const;

  // For a path of over 33 characters, the remembered list whose text is
  // the path's first 33 characters; null for a shorter path or none.
  const Known* FindCut(const Text255& path) const;

  // Remembers `path` under the next table number, its tree not yet
  // written; null when the table is full.
  Known* Add(const Text255& path);

 private:
  std::uint8_t count_ = 0;
  Known known_[kCapacity];
};

#endif  // KROVEVE_RUN_LIST_TABLE_H_
