// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TREE_MENU_WRITER_H_
#define KROVEVE_TREE_MENU_WRITER_H_

#include <cstdint>
#include <memory>
#include <optional>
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
#include "tree/entry_number.h"
#include "tree/menu_plan.h"
#include "tree/summary_read_ahead.h"

// Writes the menu tree of one DIR.LST as the files KRO!<table>.<nnn>. It owns
// the menu numbering of the tree and the one listing file open at a time.
class MenuTreeWriter {
 public:
  // `list_name` is the DIR.LST the entries come from, for the diagnostics.
  // The board is read through `read_ahead`, which may read at each turn.
  MenuTreeWriter(Platform* platform, Console* console, Diagnostics* diagnostics,
                 const Settings& settings, std::string_view table_id, std::string_view list_name,
                 SummaryReadAhead* read_ahead);
  MenuTreeWriter(const MenuTreeWriter&) = delete;
  MenuTreeWriter& operator=(const MenuTreeWriter&) = delete;

  // Writes the tree of `entries` from its root menu (number 0), each menu
  // followed, depth first, by the menus below it. A menu of over 253 items
  // is refused with a message and gets no file; a listing file that is not
  // there to be had is warned about, and so is one whose first line ends at
  // an LF alone or has no end within 64 KiB (then its first 255 characters
  // are the info line). Failing to create, write or close a
  // menu file, to open a listing file for any other reason, or to read or
  // close an opened one, ends the run as a fatal file error. Returns false
  // when the root menu itself was refused, so that the tree has no file.
  bool WriteTree(const EntryTable& entries);

 private:
  // What the writer holds for each tree level.
  struct Level;
  // Writes planned menu `index` and those below it.
  void WriteMenu(std::size_t index);
  // Tells of a menu of over 253 items, which gets no file.
  void RefuseMenu(const MenuPlan::Menu& planned);
  // A menu's four header lines: title, parent, position and item count.
  void WriteHeader(const MenuPlan::Menu& planned, Level* level);
  // Tells of files in the download directory of entry `opening`, which
  // opens a sub-menu and so shows none of them.
  void WarnOfFilesUnderMenu(EntryNumber opening);
  // The info line of a planned item: its summary or its listing's first line.
  void ReadInfo(const MenuPlan::Item& item, Text255* line);
  // A listing's first line, and how it ended; kDataEnd when not opened.
  TextReader::LineEnd ReadListingLine(EntryNumber entry, Text255* line);
  // Tells of a listing's first line that was not ended as DOS text ends it.
  void WarnOfListingEnd(EntryNumber entry, TextReader::LineEnd end);

  // Tells of a byte of `text`, written at line `line` of menu `number`, that
  // the lister shows broken; `what` and `entry` say whose text it is (no
  // entry: KRO!VEVE.CFG's).
  void WarnOfBrokenByte(unsigned number, std::size_t line, std::string_view what,
                        std::string_view text, std::optional<EntryNumber> entry);

  // " (record N of LIST)", where N is `entry`.
  std::string RecordContext(EntryNumber entry) const;
  Text255 Summary(std::size_t read, EntryNumber entry);

  Platform* platform_;
  Console* console_;
  Diagnostics* diagnostics_;
  const Settings& settings_;
  BoundedText<4> table_id_;
  DosName list_name_;
  SummaryReadAhead* read_ahead_;
  const EntryTable* entries_ = nullptr;
  MenuPlan plan_;
  TextReader listing_;
  // What WriteMenu holds for each tree level, off the stack, so that a tree
  // of the deepest kind is written in a small stack.
  struct Level {
    TextWriter menu;
    Text255 line;
  };
  std::vector<std::unique_ptr<Level>> levels_;
};

#endif  // KROVEVE_TREE_MENU_WRITER_H_
