// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_LEVELS_LEVELS_TEXT_H_
#define KROVEVE_LEVELS_LEVELS_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

// A DIR.LST as text a sysop edits, one line per record, in UTF-8:
//
//   A General Files | C:\PCB\MAIN\DIR1 | D:\DEMO\ | 00   (padding left out)
//
// the level mark (a letter, or - for a description without one), the name,
// then the listing file and the download directory in columns of 30
// characters and the record's last byte in hex. Every byte of code page 437
// is one character: the control bytes as their glyphs, NUL as U+2400. A
// field padded with NULs, as converted boards have them, says how many
// after the last byte (" nul 0,30,5"). Lines beginning with # are notes.

// One line of a text that cannot be made a record, and why.
struct LevelsProblem {
  int line = 0;
  std::string text;
};

// The text of `records` (whole 96-byte records), notes first.
std::string RecordsToText(std::string_view records);

// The records that `text` stands for, byte for byte; false with every line
// that cannot be placed in `problems` (then `records` is incomplete).
bool TextToRecords(std::string_view text, std::string* records,
                   std::vector<LevelsProblem>* problems);

#endif  // KROVEVE_LEVELS_LEVELS_TEXT_H_
