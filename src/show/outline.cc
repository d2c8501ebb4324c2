// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "show/outline.h"

#include <set>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "tree/menu_format.h"

namespace {

class Outliner {
 public:
  Outliner(const ShownTable& table, const OutlineOptions& options, std::string* out)
      : table_(table), options_(options), out_(out) {}

  // Every text of the directory's goes out through here: a terminal gets it
  // made safe, and a CR or LF in it never breaks an outline line.
  std::string Text(const std::string& cp437) const {
    return LineEndsShown(
        options_.terminal ? TerminalText(cp437, options_.utf8, options_.cp437) : cp437,
        options_.utf8);
  }
  const char* Dash() const { return options_.utf8 ? " \xE2\x80\x94 " : " - "; }

  // Menu `number` when its file is there, whole or not; else null.
  const ReadMenu* Find(unsigned number) const {
    auto found = table_.menus.find(number);
    if (found == table_.menus.end() || !found->second.exists) return nullptr;
    return &found->second;
  }

  // The note after a menu's file name that the lister cannot show, or "".
  static std::string Note(const ReadMenu& menu) {
    switch (StateOf(menu)) {
      case MenuState::kEmpty:
        return "empty";
      case MenuState::kDamaged:
        return "damaged";
      default:
        return "";
    }
  }

  // A menu's title line, as shown.
  std::string Title(const ReadMenu& menu) const {
    MenuLines parts;
    SplitMenuLines(menu.lines, &parts);
    return Text(std::string(parts.title));
  }

  // The items of menu `number` and, below each, its sub-menu's, each menu
  // once: a second reference to one says it was shown above. Walked with a
  // stack of its own, so that a chain of a thousand menus needs no deep
  // call stack, and bounded by the menus there are, not by the paths to
  // them.
  void Items(unsigned number) {
    struct Frame {
      MenuLines parts;
      std::size_t next = 0;
      std::string indent;
    };
    std::vector<Frame> stack;
    auto enter = [&](unsigned menu_number, std::string indent) {
      const ReadMenu* menu = Find(menu_number);
      if (menu == nullptr || !Note(*menu).empty() || !shown_.insert(menu_number).second) return;
      Frame frame;
      SplitMenuLines(menu->lines, &frame.parts);
      frame.indent = std::move(indent);
      stack.push_back(std::move(frame));
    };
    enter(number, "");
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.parts.count) {
        stack.pop_back();
        continue;
      }
      const std::size_t i = frame.next++;
      const bool last = frame.next == frame.parts.count;
      const std::string& reference = frame.parts.references[i];
      *out_ += frame.indent + Branch(last) + Text(frame.parts.names[i]) + Dash() +
               Text(frame.parts.infos[i]);
      unsigned child = 0;
      if (!ParseSubMenuReference(reference, &child)) {
        *out_ += "\n";
        continue;
      }
      const ReadMenu* sub = Find(child);
      const std::string note = sub == nullptr            ? "missing"
                               : shown_.count(child) > 0 ? "shown above"
                                                         : Note(*sub);
      *out_ += "  [" +
               (sub == nullptr  ? Text(reference) + ": missing"
                : !note.empty() ? Text(sub->name) + ": " + note
                                : Text(sub->name) + ": " + Title(*sub)) +
               "]\n";
      // `frame` may move as the stack grows: its indent is taken first.
      if (note.empty()) enter(child, frame.indent + Continuation(last));
    }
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
  std::set<unsigned> shown_;  // the menus whose items are in the outline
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
    // A menu the lister cannot show stays in the outline, named so.
    const std::string note = Outliner::Note(*menu);
    const std::string name = outliner.Text(menu->name);
    if (options.menu < 0) {
      *out +=
          "Table " + outliner.Text(table.id) + ", " + Conferences(table.conferences) + ": " + name;
    } else {
      *out += name + (note.empty() ? ": " + outliner.Title(*menu) : "");
    }
    *out += (note.empty() ? "" : "  [" + note + "]") + "\n";
    outliner.Items(start);
  }
  return shown;
}
