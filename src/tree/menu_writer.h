// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TREE_MENU_WRITER_H_
#define KROVEVE_TREE_MENU_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded_text.h"
#include "dos/console.h"
#include "dos/diagnostics.h"
#include "dos/text_file.h"
#include "inputs/settings_reader.h"
#include "platform/platform.h"
#include "tree/dir_list_reader.h"
#include "tree/summary_read_ahead.h"

// Writes the menu tree of one DIR.LST as the files KRO!<table>.<nnn>. It owns
// the menu numbering of the tree and the one listing file open at a time.
class MenuTreeWriter {
 public:
  // `list_name` is the DIR.LST the entries come from, for the diagnostics.
  // The summaries come through `read_ahead` when given.
  MenuTreeWriter(Platform* platform, Console* console, Diagnostics* diagnostics,
                 const Settings& settings, std::string_view table_id, std::string_view list_name,
                 SummaryReadAhead* read_ahead = nullptr);
  MenuTreeWriter(const MenuTreeWriter&) = delete;
  MenuTreeWriter& operator=(const MenuTreeWriter&) = delete;

  // Writes the tree of `entries` from its root menu (number 0), each menu
  // followed, depth first, by the menus below it. A menu of over 253 items
  // is refused with a message and gets no file; a listing file that is not
  // there to be had is warned about. Failing to create, write or close a
  // menu file, to open a listing file for any other reason, or to read or
  // close an opened one, ends the run as a fatal file error. Returns false
  // when the root menu itself was refused, so that the tree has no file.
  bool WriteTree(const EntryTable& entries);

 private:
  // The most items a menu may hold.
  static constexpr int kMaxItems = 253;

  // The entries of level `depth` from `first` on, up to the first entry of a
  // lower level; stops at one more than a menu may hold.
  int CollectItems(std::uint16_t first, std::uint8_t depth, std::uint16_t* items) const;
  // Adds to `jobs`, in the order WriteMenu will ask for them, the summaries
  // and listing lines of the menu it writes from `first` at `depth` and of
  // those below it.
  void PlanReading(std::uint8_t depth, std::uint16_t first,
                   std::vector<SummaryReadAhead::Job>* jobs) const;
  // Writes one menu and those below it; false when the menu was refused.
  bool WriteMenu(std::uint16_t menu_number, std::uint8_t depth, std::uint16_t first,
                 std::string_view parent_text, const Text255& title, std::uint8_t position);
  void ReadListingLine(int item, Text255* line);

  // " (record N of LIST)", where record N is entry `item`.
  std::string RecordContext(int item) const;
  Text255 Summary(int item);

  Platform* platform_;
  Console* console_;
  Diagnostics* diagnostics_;
  const Settings& settings_;
  BoundedText<4> table_id_;
  DosName list_name_;
  SummaryReadAhead* read_ahead_;
  const EntryTable* entries_ = nullptr;
  std::uint16_t next_menu_number_ = 1;
  TextReader listing_;
  // What WriteMenu holds for each tree level: the open menu file, the items
  // and the texts being made, off the stack, so that a tree of the deepest
  // kind is written in a small stack.
  struct Level {
    TextWriter menu;
    std::uint16_t items[kMaxItems + 1];
    BoundedText<3> number_text;
    Text255 line;
    Text255 child_title;
  };
  std::vector<std::unique_ptr<Level>> levels_;
};

#endif  // KROVEVE_TREE_MENU_WRITER_H_
