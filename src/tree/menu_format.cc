// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/menu_format.h"

#include <algorithm>
#include <cstdio>

namespace {

// Up to nine decimal digits, so a value always fits an int.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers must check the text with AllDigits first: its limit of nine digits keeps the result at
// 999999999 or less, so neither the sum here nor the cast to int in MenuItemCount can overflow.
unsigned DigitsValue(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

}  // namespace

std::size_t BrokenByteAt(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    // Compared as unsigned, since where char is signed a byte of 0x80 or more would be negative
    // and pass for a control byte.
    if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte == 0x7F) return i;
  }
  return std::string_view::npos;
}

std::string BrokenByteWords(char byte) {
  char words[32];
  std::snprintf(words, sizeof words, "the control byte 0x%02X", static_cast<unsigned char>(byte));
  return words;
}

BoundedText<3> MenuNumberText(unsigned value) {
  // Only the last three digits are kept, so 1003 would give "003". The array has no closing null,
  // which is why its length is passed below.
  char text[3] = {static_cast<char>('0' + value / 100 % 10),
                  static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
  return BoundedText<3>(std::string_view(text, 3));
}

MenuFileNameText MenuFileName(std::string_view table_id, unsigned number) {
  MenuFileNameText name("KRO!");
  name.Append(table_id);
  name.Append('.');
  name.Append(MenuNumberText(number).view());
  return name;
}

// The outputs are set only on success. The table id stays text, so that IsOutputName can still see
// a leading zero.
bool ParseMenuFileName(std::string_view name, std::string* table_id, unsigned* number) {
  if (name.substr(0, 4) != "KRO!") return false;
  std::size_t dot = name.find('.', 4);
  // Exactly three characters must follow the first dot: "KRO!12.005" has it at 6 and a size of 10.
  if (dot == std::string_view::npos || name.size() != dot + 4) return false;
  std::string_view table = name.substr(4, dot - 4);
  std::string_view digits = name.substr(dot + 1);
  if (!AllDigits(table) || !AllDigits(digits)) return false;
  table_id->assign(table);
  *number = DigitsValue(digits);
  return true;
}

bool IsOutputName(std::string_view name) {
  std::string table_id;
  unsigned number = 0;
  if (name == kTableFileName) return true;
  // Tables are numbered 1 to kMostTables as decimal text: "01" or "101"
  // only looks like one, and is the sysop's.
  return ParseMenuFileName(name, &table_id, &number) && table_id[0] != '0' &&
         table_id.size() <= 3 && DigitsValue(table_id) <= kMostTables;
}

BoundedText<4> SubMenuReference(unsigned number) {
  BoundedText<4> reference("M");
  reference.Append(MenuNumberText(number).view());
  return reference;
}

bool ParseSubMenuReference(std::string_view reference, unsigned* number) {
  // The size is tested first, so that reading the first character and taking the rest stay in
  // range.
  if (reference.size() != 4 || reference[0] != 'M' || !AllDigits(reference.substr(1))) {
    return false;
  }
  *number = DigitsValue(reference.substr(1));
  return true;
}

bool IsFileAreaReference(std::string_view reference) { return AllDigits(reference); }

int MenuItemCount(const std::vector<std::string>& lines) {
  if (lines.size() < kMenuHeaderLines || !AllDigits(lines[3])) return -1;
  return static_cast<int>(DigitsValue(lines[3]));
}

bool SplitMenuLines(const std::vector<std::string>& lines, MenuLines* menu) {
  *menu = MenuLines{};
  // The views and spans point into `lines`, which must outlive `menu` unchanged.
  if (lines.size() >= 3) {
    menu->title = lines[0];
    menu->parent = lines[1];
    menu->position = lines[2];
  }
  int count = MenuItemCount(lines);
  // A count of 2 needs 10 lines: names from index 4, references from 6, infos from 8. The exact
  // match keeps every subspan in range.
  if (count < 0 || lines.size() != MenuLineCount(static_cast<std::size_t>(count))) return false;
  std::size_t n = static_cast<std::size_t>(count);
  std::span<const std::string> all(lines);
  menu->count = n;
  menu->names = all.subspan(kMenuHeaderLines, n);
  menu->references = all.subspan(kMenuHeaderLines + n, n);
  menu->infos = all.subspan(kMenuHeaderLines + 2 * n, n);
  return true;
}
