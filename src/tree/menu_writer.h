#ifndef KROVEVE_TREE_MENU_WRITER_H_
#define KROVEVE_TREE_MENU_WRITER_H_

#include <cstdint>

#include "common/run_state.h"

// Writes menu `menu_number` of the current table (KRO!<table>.<nnn>), whose
// items are the entries of level `depth` from entry `first` on, and then,
// depth first, every menu below it. A menu of over 253 items is refused with a
// message and gets no file; a listing file that cannot be opened is warned
// about. Failing to create, write or close a menu file, or to read or close
// an opened listing file, ends the run as a fatal file error.
void WriteMenu(RunState* state, std::uint16_t menu_number, std::uint8_t depth,
               std::uint16_t first, const Text255& parent_text, const Text255& title,
               std::uint8_t position);

// Writes the tree of the current entry table from its root menu (number 0).
void WriteRootMenu(RunState* state);

// The three-digit text of a menu number, e.g. 7 gives "007".
BoundedText<3> MenuNumberText(unsigned value);

#endif  // KROVEVE_TREE_MENU_WRITER_H_
