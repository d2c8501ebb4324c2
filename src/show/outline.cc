// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "show/outline.h"

#include <set>

#include "base/cp437.h"
#include "tree/menu_format.h"

namespace {

class Outliner {
 public:
  Outliner(const ShownTable& table, const OutlineOptions& options, std::string* out)
      : table_(table), options_(options), out_(out) {}

  std::string Text(const std::string& cp437) const {
    return options_.terminal ? TerminalText(cp437, options_.utf8, options_.cp437) : cp437;
  }
  const char* Dash() const { return options_.utf8 ? " \xE2\x80\x94 " : " - "; }

  const ReadMenu* Find(unsigned number) const {
    auto found = table_.menus.find(number);
    MenuLines parts;
    if (found == table_.menus.end() || !found->second.exists ||
        !SplitMenuLines(found->second.lines, &parts)) {
      return nullptr;
    }
    return &found->second;
  }

  // A menu's title line, as shown.
  std::string Title(const ReadMenu& menu) const {
    MenuLines parts;
    SplitMenuLines(menu.lines, &parts);
    return Text(std::string(parts.title));
  }

  void Items(unsigned number, const std::string& indent) {
    const ReadMenu* menu = Find(number);
    if (menu == nullptr || !on_path_.insert(number).second) return;
    MenuLines parts;
    SplitMenuLines(menu->lines, &parts);
    for (std::size_t i = 0; i < parts.count; ++i) {
      bool last = i + 1 == parts.count;
      const std::string& name = parts.names[i];
      const std::string& reference = parts.references[i];
      const std::string& info = parts.infos[i];
      *out_ += indent + Branch(last) + Text(name) + Dash() + Text(info);
      unsigned child = 0;
      if (ParseSubMenuReference(reference, &child)) {
        const ReadMenu* sub = Find(child);
        *out_ += "  [" +
                 std::string(sub ? sub->name + ": " + Title(*sub) : reference + ": missing") +
                 "]\n";
        if (sub != nullptr) Items(child, indent + Continuation(last));
      } else {
        *out_ += "\n";
      }
    }
    on_path_.erase(number);
  }

 private:
  std::string Branch(bool last) const {
    if (options_.utf8)
      return last ? "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 "
                  : "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 ";
    return last ? "`-- " : "|-- ";
  }
  std::string Continuation(bool last) const {
    if (last) return "    ";
    return options_.utf8 ? "\xE2\x94\x82   " : "|   ";
  }

  const ShownTable& table_;
  const OutlineOptions& options_;
  std::string* out_;
  std::set<unsigned> on_path_;  // a reference cycle is not followed twice
};

std::string Conferences(const std::vector<unsigned>& numbers) {
  std::string text = numbers.size() == 1 ? "conference " : "conferences ";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

}  // namespace

bool FormatOutline(const ReadTree& tree, const OutlineOptions& options, std::string* out) {
  bool shown = false;
  for (const ShownTable& table : tree.tables) {
    if (!options.table.empty() && table.id != options.table) continue;
    Outliner outliner(table, options, out);
    unsigned start = options.menu < 0 ? 0 : static_cast<unsigned>(options.menu);
    const ReadMenu* menu = outliner.Find(start);
    if (menu == nullptr) continue;
    if (shown) *out += "\n";
    shown = true;
    if (options.menu < 0) {
      *out +=
          "Table " + table.id + ", " + Conferences(table.conferences) + ": " + menu->name + "\n";
    } else {
      *out += menu->name + ": " + outliner.Title(*menu) + "\n";
    }
    outliner.Items(start, "");
  }
  return shown;
}
