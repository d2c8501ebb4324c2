// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TREE_ENTRY_NUMBER_H_
#define KROVEVE_TREE_ENTRY_NUMBER_H_

#include <cstdint>

// The number of a DIR.LST entry: its record's place in the list, from 1, as
// a file area's reference and the messages name it. A list holds at most
// 500, so one number fits every entry and the end mark after them.
using EntryNumber = std::uint16_t;

#endif  // KROVEVE_TREE_ENTRY_NUMBER_H_
