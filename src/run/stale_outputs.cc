// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/stale_outputs.h"

#include <algorithm>

#include "base/ascii.h"
#include "tree/menu_format.h"

// Sums up output file names in one phrase. A first pass uppercases each name, so letter case makes
// no difference, and gathers each table once; the tables are then sorted and joined into words,
// with the table file named last.
std::string DescribeStaleOutputs(const std::vector<std::string>& names) {
  std::vector<std::string> tables;
  bool table_file = false;
  for (const std::string& name : names) {
    std::string upper = name;
    for (char& c : upper) c = UpperAscii(c);
    std::string table;
    unsigned number = 0;
    if (ParseMenuFileName(upper, &table, &number)) {
      if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
    } else {
      // Whatever does not parse as a menu file name is reported as KRO!TBLE, without a check of
      // its spelling.
      table_file = true;
    }
  }
  // In the tables' own order: 2 before 10.
  std::sort(tables.begin(), tables.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::string text = std::to_string(names.size()) + (names.size() == 1 ? " file" : " files") +
                     " left of an earlier tree (";
  if (!tables.empty()) text += tables.size() == 1 ? "table " : "tables ";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // Three tables read "1, 4 and 10".
    if (i > 0) text += i + 1 == tables.size() ? " and " : ", ";
    text += tables[i];
  }
  if (table_file) text += tables.empty() ? "KRO!TBLE" : " and KRO!TBLE";
  return text + ")";
}
