#ifndef KROVEVE_COMMON_RUN_STATE_H_
#define KROVEVE_COMMON_RUN_STATE_H_

#include <cstdint>

#include "common/bounded_text.h"
#include "common/console.h"
#include "common/platform.h"
#include "common/text_file.h"

// The seven values of KRO!VEVE.CFG.
struct Settings {
  Text255 root_item_name;
  Text255 root_item_info;
  Text255 path_separator;
  char level_mode = 0;  // '1' selects levels by leading spaces
  Text255 header_prefix;
  Text255 exclude_name;
  Text255 exclude_ext;
};

// The DIR.LST paths handed out so far, with their table numbers.
struct ListTable {
  static constexpr int kCapacity = 100;
  std::uint8_t table_count = 0;
  BoundedText<33> known_list_path[kCapacity + 1];  // 1-based
  BoundedText<4> table_id[kCapacity + 1];
};

// One menu line source: an entry of the DIR.LST being processed.
struct Entry {
  std::uint8_t level = 0;
  BoundedText<35> name;
  BoundedText<30> download_path;
  BoundedText<30> listing_path;
};

// The entries of the DIR.LST being processed, 1 to entry_count - 1, and the
// end mark: level[entry_count] is 0.
struct EntryTable {
  static constexpr int kCapacity = 500;
  std::uint16_t entry_count = 0;
  Entry entry[kCapacity + 2];  // 1-based, plus the end mark
};

// Everything one run works on; one instance lives for the whole run.
struct RunState {
  explicit RunState(Platform* platform_in) : platform(platform_in), console(platform_in) {}

  Platform* platform;
  Console console;
  Settings settings;
  ListTable list_table;
  EntryTable entry_table;
  std::uint16_t next_menu_number = 0;
  // The records of the DIR.LST being read, all in one block.
  char list_bytes[EntryTable::kCapacity * 96];
  // The one listing file open at a time while menus are written.
  TextReader listing;
};

#endif  // KROVEVE_COMMON_RUN_STATE_H_
