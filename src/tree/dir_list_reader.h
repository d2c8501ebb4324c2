// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TREE_DIR_LIST_READER_H_
#define KROVEVE_TREE_DIR_LIST_READER_H_

#include <cstdint>

#include "base/bounded_text.h"
#include "dos/console.h"
#include "dos/diagnostics.h"
#include "platform/platform.h"
#include "tree/entry_number.h"

// Size of one DIR.LST record in bytes.
inline constexpr int kRecordSize = 96;

// One menu line source: an entry of a DIR.LST.
struct Entry {
  std::uint8_t level = 0;
  BoundedText<35> name;
  BoundedText<30> download_path;
  BoundedText<30> listing_path;
};

// The entries of one DIR.LST, 1 to entry_count - 1, and the end mark:
// entry[entry_count].level is 0.
struct EntryTable {
  static constexpr int kCapacity = 500;
  EntryNumber entry_count = 0;
  Entry entry[kCapacity + 2];  // 1-based, plus the end mark
};

// Reads the DIR.LST `path` into `table`, with levels by leading spaces when
// `space_levels`, else by letter. A list that is not there to be had, is
// empty or has over 500 records is reported on the console and refused
// (false, the table as it was); any other failure to open it, and failing to
// size, read or close it once opened, ends the run as a fatal file error.
// Standard error says why a list was refused, with `origin` after the
// list's name (" (record 3 of C:\PCB\CNAMES)"): where the name came from;
// `written_at` is the line that holds it ("line 97 of C:\PCB\CNAMES").
bool ReadDirList(Platform* platform, Console* console, Diagnostics* diagnostics, bool space_levels,
                 const Text255& path, EntryTable* table, std::string_view origin = "",
                 std::string_view written_at = "");

// Fills `entry` from one 96-byte record; `space_levels` picks the level mode.
void DecodeRecord(const char* record, bool space_levels, Entry* entry);

#endif  // KROVEVE_TREE_DIR_LIST_READER_H_
