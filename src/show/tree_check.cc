// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "show/tree_check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "dos/text_file.h"
#include "platform/temp_name.h"
#include "tree/menu_format.h"

namespace {

std::string ThreeDigits(unsigned value) { return std::string(MenuNumberText(value).view()); }

std::string FileName(const std::string& table_id, unsigned number) {
  return std::string(MenuFileName(table_id, number).view());
}

// Reads every line of `name`; the error when it cannot be opened.
DosError ReadLines(Platform* platform, const std::string& name, std::vector<std::string>* lines) {
  TextReader reader;
  if (DosError error = reader.Open(platform, name, nullptr)) return error;
  Text255 line;
  while (!reader.AtEnd()) {
    reader.ReadLine(&line);
    lines->emplace_back(line.view());
  }
  reader.Close();
  return kDosOk;
}

// "does not exist", or "cannot be read" and why: the two call for
// different fixes.
std::string Unreadable(DosError error) {
  if (error == kDosFileNotFound || error == kDosPathNotFound) return "does not exist";
  return "cannot be read: " + std::string(DosErrorWords(error));
}

// Walks the menus of one table from `number`, checking each reference.
class TableWalker {
 public:
  TableWalker(Platform* platform, ShownTable* table, std::vector<TreeProblem>* problems)
      : platform_(platform), table_(table), problems_(problems) {}

  ReadMenu* Load(unsigned number) {
    ReadMenu& menu = table_->menus[number];
    if (menu.name.empty()) {
      menu.name = FileName(table_->id, number);
      menu.open_error = ReadLines(platform_, menu.name, &menu.lines);
      menu.exists = menu.open_error == kDosOk;
    }
    return &menu;
  }

  void Walk(unsigned number) {
    if (!visited_.insert(number).second) return;
    ReadMenu* menu = Load(number);
    int n = MenuItemCount(menu->lines);
    if (n < 0) {
      Problem(menu->name, 4, "line 4 is not an item count");
      return;
    }
    MenuLines parts;
    if (!SplitMenuLines(menu->lines, &parts)) {
      std::size_t expected = MenuLineCount(static_cast<std::size_t>(n));
      Problem(menu->name, static_cast<unsigned>(menu->lines.size()),
              std::to_string(menu->lines.size()) + " lines, but " + std::to_string(n) +
                  " items make 4 + 3n = " + std::to_string(expected));
      return;
    }
    for (int i = 0; i < n; ++i) {
      // A name of the lister's is one line of text: a line feed (an LF-only
      // settings file) or another control byte in it shows as damage.
      const std::string& item_name = parts.names[i];
      auto control = std::find_if(item_name.begin(), item_name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      });
      if (control != item_name.end()) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(*control));
        Problem(menu->name, static_cast<unsigned>(kMenuHeaderLines + i + 1),
                std::string("name holds ") +
                    (*control == '\n' ? "a line feed" : "the control byte ") +
                    (*control == '\n' ? "" : byte) + ": the lister shows it broken");
      }
    }
    for (int i = 0; i < n; ++i) {
      // The 0-based index of the reference among the file's lines.
      unsigned line = static_cast<unsigned>(kMenuHeaderLines + n + i);
      const std::string& reference = parts.references[i];
      unsigned child = 0;
      if (IsFileAreaReference(reference)) {
        CheckEntry(menu->name, line + 1, reference, number == 0 && i == 0);
        continue;
      }
      if (!ParseSubMenuReference(reference, &child)) {
        Problem(menu->name, line + 1,
                "reference \"" + reference + "\" is neither a number nor M and three digits");
        continue;
      }
      ReadMenu* sub = Load(child);
      if (!sub->exists) {
        Problem(menu->name, line + 1,
                reference + " names " + sub->name + ", which " + Unreadable(sub->open_error));
        continue;
      }
      std::string parent = ThreeDigits(number);
      std::string position = std::to_string(i + 1);
      MenuLines header;
      SplitMenuLines(sub->lines, &header);
      if (sub->lines.size() >= 3) {
        if (header.parent != parent) {
          Problem(sub->name, 2,
                  "parent \"" + std::string(header.parent) + "\" should be " + parent + " (" +
                      menu->name + " line " + std::to_string(line + 1) + " points here)");
        }
        if (header.position != position) {
          Problem(sub->name, 3,
                  "position \"" + std::string(header.position) + "\" should be " + position +
                      " (item " + std::to_string(i + 1) + " of " + menu->name + ")");
        }
      }
      Walk(child);
    }
  }

  bool Visited(unsigned number) const { return visited_.count(number) > 0; }

 private:
  // A file area's entry number: the root's first item names the list's
  // entry count, and each entry has one place in the tree.
  void CheckEntry(const std::string& file, unsigned line, const std::string& reference,
                  bool root_count) {
    if (reference.size() > 9) {
      Problem(file, line, "entry " + reference + " is past any list of 500 records");
      return;
    }
    const unsigned entry = static_cast<unsigned>(std::stoul(reference));
    if (root_count) {
      entry_count_ = entry;
      return;
    }
    if (entry == 0 || (entry_count_ > 0 && entry >= entry_count_)) {
      Problem(file, line,
              "entry " + reference + " is not a record of the list: the root says it has " +
                  std::to_string(entry_count_ > 0 ? entry_count_ - 1 : 0) + " records");
      return;
    }
    auto [at, added] = entries_.emplace(entry, file + " line " + std::to_string(line));
    if (!added) Problem(file, line, "entry " + reference + " is already at " + at->second);
  }

  void Problem(const std::string& file, unsigned line, const std::string& text) {
    problems_->push_back({file, line, text});
  }

  Platform* platform_;
  ShownTable* table_;
  std::vector<TreeProblem>* problems_;
  std::set<unsigned> visited_;
  unsigned entry_count_ = 0;                 // from the root's first item; 0 unknown
  std::map<unsigned, std::string> entries_;  // where each entry was met
};

}  // namespace

ReadTree ReadAndCheckTree(Platform* platform) {
  ReadTree tree;
  std::vector<std::string> table_lines;
  if (DosError error = ReadLines(platform, std::string(kTableFileName), &table_lines)) {
    tree.problems.push_back({std::string(kTableFileName), 0, Unreadable(error)});
    tree.table_unreadable = true;
    return tree;
  }
  for (std::size_t k = 0; k < table_lines.size(); ++k) {
    const std::string& id = table_lines[k];
    if (id.empty()) continue;
    auto found = std::find_if(tree.tables.begin(), tree.tables.end(),
                              [&id](const ShownTable& t) { return t.id == id; });
    if (found == tree.tables.end()) {
      tree.tables.push_back(ShownTable{id, {}, {}});
      found = tree.tables.end() - 1;
    }
    found->conferences.push_back(static_cast<unsigned>(k));
  }

  // Every menu file present, to find those no menu points to.
  std::map<std::string, std::set<unsigned>> on_disk;
  SearchRecord record;
  DosError error = platform->FindFirst(DosName(kMenuFilePattern), &record);
  while (error == kDosOk) {
    std::string table;
    unsigned number = 0;
    if ((record.attribute & kAttrDirectory) == 0 &&
        ParseMenuFileName(record.name.view(), &table, &number)) {
      on_disk[table].insert(number);
    } else if ((record.attribute & kAttrDirectory) == 0 && IsTemporaryName(record.name.view())) {
      tree.problems.push_back({std::string(record.name.view()), 0,
                               "a temporary file left by a run that did not finish; the next "
                               "run in this directory removes it"});
    }
    error = platform->FindNext(&record);
  }
  platform->FindClose(&record);

  for (ShownTable& table : tree.tables) {
    TableWalker walker(platform, &table, &tree.problems);
    ReadMenu* root = walker.Load(0);
    if (!root->exists) {
      tree.problems.push_back({std::string(kTableFileName), table.conferences.front() + 1,
                               "table " + table.id + " names no root file " + root->name});
      continue;
    }
    walker.Walk(0);
    MenuLines root_parts;
    table.root_damaged = !SplitMenuLines(root->lines, &root_parts);
    for (unsigned number : on_disk[table.id]) {
      if (!walker.Visited(number)) {
        tree.problems.push_back(
            {FileName(table.id, number), 1, "no menu of table " + table.id + " points to it"});
      }
    }
    on_disk.erase(table.id);
  }
  for (const auto& [table, numbers] : on_disk) {
    for (unsigned number : numbers) {
      tree.problems.push_back(
          {FileName(table, number), 1, "table " + table + " is not in KRO!TBLE"});
    }
  }
  return tree;
}
