// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "show/tree_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "dos/run_end.h"
#include "dos/text_file.h"
#include "publish/step_journal.h"
#include "publish/temp_name.h"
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
      menu.open_error = ReadMenuFile(platform_, menu.name, &menu);
      menu.exists = menu.open_error == kDosOk;
    }
    return &menu;
  }

  // A menu being walked: its items, and the next reference to check.
  struct Frame {
    unsigned number = 0;
    const ReadMenu* menu = nullptr;
    MenuLines parts;
    int count = 0;
    int next = 0;
  };

  // Checks menu `number` itself, once, and puts it on `stack` to have its
  // references checked.
  void Enter(unsigned number, std::vector<Frame>* stack) {
    if (!visited_.insert(number).second) return;
    ReadMenu* menu = Load(number);
    if (!CheckWhole(*menu)) {
      // Its items cannot be told, so neither can the files below it.
      met_damaged_ = true;
      return;
    }
    const int n = MenuItemCount(menu->lines);
    MenuLines parts;
    SplitMenuLines(menu->lines, &parts);
    if (number == 0 && n == 1) {
      Problem(menu->name, 4,
              "table " + table_->id +
                  " has only the extra first item: the lister reaches no file area from it");
    }
    for (int i = 0; i < n; ++i) {
      // A control byte in a name or info line shows as damage; a CR or LF
      // (an LF-only settings file) was told of with every line's.
      const std::string& item_name = parts.names[i];
      const std::size_t broken = BrokenByteAt(item_name);
      if (broken != std::string::npos) {
        Problem(
            menu->name, static_cast<unsigned>(kMenuHeaderLines + i + 1),
            "name holds " + BrokenByteWords(item_name[broken]) + ": the lister shows it broken");
      }
    }
    for (int i = 0; i < n; ++i) {
      const std::string& info = parts.infos[i];
      const std::size_t broken = BrokenByteAt(info);
      if (broken != std::string::npos) {
        Problem(
            menu->name, static_cast<unsigned>(kMenuHeaderLines + 2 * n + i + 1),
            "info line holds " + BrokenByteWords(info[broken]) + ": the lister shows it broken");
      }
    }
    stack->push_back(Frame{number, menu, parts, n, 0});
  }

  // Checks the menus from `number` down, depth first, each once. A stack of
  // its own keeps a chain of a thousand menus off the call stack.
  void Walk(unsigned number) {
    std::vector<Frame> stack;
    Enter(number, &stack);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.count) {
        stack.pop_back();
        continue;
      }
      const int i = frame.next++;
      const unsigned menu_number = frame.number;
      const ReadMenu* menu = frame.menu;
      const int n = frame.count;
      const MenuLines parts = frame.parts;
      // The 0-based index of the reference among the file's lines.
      unsigned line = static_cast<unsigned>(kMenuHeaderLines + n + i);
      const std::string& reference = parts.references[i];
      unsigned child = 0;
      if (IsFileAreaReference(reference)) {
        CheckEntry(menu->name, line + 1, reference, menu_number == 0 && i == 0);
        continue;
      }
      // A CR or LF in it was told of with every line's: one fault, told once.
      if (reference.find_first_of("\r\n") != std::string::npos) continue;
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
      std::string parent = ThreeDigits(menu_number);
      std::string position = std::to_string(i + 1);
      MenuLines header;
      SplitMenuLines(sub->lines, &header);
      // A line the file was cut inside is told of as the cut, not as a value.
      const std::size_t whole_lines = sub->lines.size() - (sub->cut ? 1 : 0);
      if (whole_lines >= 2) {
        if (header.parent != parent) {
          Problem(sub->name, 2,
                  "parent \"" + std::string(header.parent) + "\" should be " + parent + " (" +
                      menu->name + " line " + std::to_string(line + 1) + " points here)");
        }
      }
      if (whole_lines >= 3) {
        if (header.position != position) {
          Problem(sub->name, 3,
                  "position \"" + std::string(header.position) + "\" should be " + position +
                      " (item " + std::to_string(i + 1) + " of " + menu->name + ")");
        }
      }
      Enter(child, &stack);  // `frame` may move: nothing of it is used after
    }
  }

  bool Visited(unsigned number) const { return visited_.count(number) > 0; }

  // True when a menu that could not be taken apart was met: the files below
  // it cannot be told from those no menu points to.
  bool MetDamaged() const { return met_damaged_; }

  // Tells of the entries past the root's entry count, once the whole tree is
  // known. Entries in the tree's order ascend as the list's records do, so
  // when they still ascend the count is what changed: one problem, on the
  // root's line that holds it.
  void Finish() {
    if (past_count_.empty()) return;
    const bool ascending = std::adjacent_find(order_.begin(), order_.end(),
                                              std::greater_equal<unsigned>()) == order_.end();
    if (ascending) {
      problems_->insert(
          problems_->begin() + static_cast<std::ptrdiff_t>(past_count_[0].at),
          {count_file_, count_line_,
           "entry count " + std::to_string(entry_count_) +
               " is too small: the tree holds entries up to " + std::to_string(order_.back())});
      return;
    }
    for (auto it = past_count_.rbegin(); it != past_count_.rend(); ++it) {
      problems_->insert(problems_->begin() + static_cast<std::ptrdiff_t>(it->at), it->problem);
    }
  }

 private:
  // Tells of a CR or LF inside each line of `menu`, then whether it is a
  // whole menu; false, with the problem told, when it is not.
  bool CheckWhole(const ReadMenu& menu) {
    const std::vector<std::string>& lines = menu.lines;
    const std::size_t size = lines.size();
    if (size == 0 && !menu.cut) {
      Problem(menu.name, 0, "is empty");
      return false;
    }
    if (size == 1 && menu.cut && lines[0].find('\n') != std::string::npos) {
      Problem(menu.name, 1,
              "lines end in LF alone, not CR LF: the lister reads the file as one line");
      return false;
    }
    const int n = MenuItemCount(lines);
    MenuLines parts;
    const bool split = SplitMenuLines(lines, &parts);
    for (std::size_t k = 0; k < size; ++k) {
      const std::size_t at = lines[k].find_first_of("\r\n");
      if (at == std::string::npos) continue;
      Problem(menu.name, static_cast<unsigned>(k + 1),
              LineKind(k, split ? n : -1) + " holds " +
                  (lines[k][at] == '\r' ? "a carriage return" : "a line feed") +
                  ": the lister shows it broken");
    }
    const unsigned last = static_cast<unsigned>(size);
    if (menu.cut) {
      Problem(menu.name, last, "the file ends inside this line, with no CR LF: it was cut short");
      return false;
    }
    if (size < kMenuHeaderLines) {
      Problem(menu.name, last,
              std::to_string(size) + (size == 1 ? " line" : " lines") +
                  ", fewer than the 4 that begin a menu");
      return false;
    }
    if (n < 0) {
      Problem(menu.name, 4, "line 4 is not an item count");
      return false;
    }
    if (!split) {
      std::size_t expected = MenuLineCount(static_cast<std::size_t>(n));
      Problem(menu.name, last,
              std::to_string(size) + " lines, but " + std::to_string(n) +
                  " items make 4 + 3n = " + std::to_string(expected));
      return false;
    }
    return true;
  }

  // What line `k` (0-based) of a menu of `n` items holds; "line" when the
  // menu cannot be taken apart (n < 0).
  static std::string LineKind(std::size_t k, int n) {
    static const char* const kHeader[] = {"title", "parent", "position", "item count"};
    if (k < kMenuHeaderLines) return kHeader[k];
    if (n < 0) return "line";
    const std::size_t item = k - kMenuHeaderLines;
    const std::size_t items = static_cast<std::size_t>(n);
    return item < items ? "name" : item < 2 * items ? "reference" : "info line";
  }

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
      count_file_ = file;
      count_line_ = line;
      return;
    }
    const TreeProblem past = {
        file, line,
        "entry " + reference + " is not a record of the list: the root says it has " +
            std::to_string(entry_count_ > 0 ? entry_count_ - 1 : 0) + " records"};
    if (entry == 0) {
      problems_->push_back(past);
      return;
    }
    order_.push_back(entry);
    if (entry_count_ > 0 && entry >= entry_count_) {
      // Whether the entry or the root's count is wrong shows once the whole
      // tree is known (Finish).
      past_count_.push_back({problems_->size(), past});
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
  unsigned entry_count_ = 0;  // from the root's first item; 0 unknown
  std::string count_file_;    // where the root holds it
  unsigned count_line_ = 0;
  std::map<unsigned, std::string> entries_;  // where each entry was met
  std::vector<unsigned> order_;              // the entries in the tree's order
  struct Deferred {
    std::size_t at;  // the place among the problems it would have had
    TreeProblem problem;
  };
  std::vector<Deferred> past_count_;  // entries past the root's count
  bool met_damaged_ = false;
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
  // The leftovers of a killed run, told once the search says whether its
  // final step was cut short: its temporaries may then be earlier files.
  std::vector<std::string> leftovers;
  bool cut_short = false;
  SearchRecord record;
  DosError error = platform->FindFirst(DosName(kMenuFilePattern), &record);
  while (error == kDosOk) {
    std::string table;
    unsigned number = 0;
    if ((record.attribute & kAttrDirectory) == 0 &&
        ParseMenuFileName(record.name.view(), &table, &number)) {
      on_disk[table].insert(number);
    } else if ((record.attribute & kAttrDirectory) == 0 &&
               MayBeOwnTemporaryName(record.name.view(), IsOutputName)) {
      leftovers.emplace_back(record.name.view());
      cut_short = cut_short || IsJournalName(record.name.view(), true);
    }
    error = platform->FindNext(&record);
  }
  platform->FindClose(&record);
  for (const std::string& name : leftovers) {
    tree.problems.push_back(
        {name, 0,
         IsJournalName(name, true)
             ? "the journal of a final step cut short (a run killed outright, or a power cut); "
               "the next run in this directory settles it before anything else"
         : cut_short ? "a temporary file of a final step cut short; the next run in this "
                       "directory puts it back or removes it"
                     : "a temporary file left by a run that did not finish; the next run in this "
                       "directory removes it"});
  }

  for (ShownTable& table : tree.tables) {
    TableWalker walker(platform, &table, &tree.problems);
    ReadMenu* root = walker.Load(0);
    if (!root->exists) {
      tree.problems.push_back({std::string(kTableFileName), table.conferences.front() + 1,
                               "table " + table.id + " names no root file " + root->name});
      // The table's other files are there for that root: one fault, told once.
      on_disk.erase(table.id);
      continue;
    }
    walker.Walk(0);
    walker.Finish();
    for (unsigned number : on_disk[table.id]) {
      if (!walker.MetDamaged() && !walker.Visited(number)) {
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
