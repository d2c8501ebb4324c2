#include "show/outline.h"

#include <set>

#include "common/cp437.h"

namespace {

class Outliner {
 public:
  Outliner(const ShownTable& table, const OutlineOptions& options, std::string* out)
      : table_(table), options_(options), out_(out) {}

  std::string Text(const std::string& cp437) const {
    return options_.utf8 ? Cp437ToUtf8(cp437) : cp437;
  }
  const char* Dash() const { return options_.utf8 ? " \xE2\x80\x94 " : " - "; }

  const ReadMenu* Find(unsigned number) const {
    auto found = table_.menus.find(number);
    if (found == table_.menus.end() || !found->second.exists) return nullptr;
    int n = ItemCount(found->second);
    if (n < 0 || found->second.lines.size() != 4 + 3 * static_cast<std::size_t>(n)) return nullptr;
    return &found->second;
  }

  void Items(unsigned number, const std::string& indent) {
    const ReadMenu* menu = Find(number);
    if (menu == nullptr || !on_path_.insert(number).second) return;
    int n = ItemCount(*menu);
    for (int i = 0; i < n; ++i) {
      bool last = i + 1 == n;
      const std::string& name = menu->lines[4 + i];
      const std::string& reference = menu->lines[4 + n + i];
      const std::string& info = menu->lines[4 + 2 * n + i];
      *out_ += indent + Branch(last) + Text(name) + Dash() + Text(info);
      unsigned child = 0;
      if (IsMenuReference(reference, &child)) {
        const ReadMenu* sub = Find(child);
        *out_ += "  [" + std::string(sub ? sub->name + ": " + Text(sub->lines[0])
                                         : reference + ": missing") + "]\n";
        if (sub != nullptr) Items(child, indent + Continuation(last));
      } else {
        *out_ += "\n";
      }
    }
    on_path_.erase(number);
  }

 private:
  std::string Branch(bool last) const {
    if (options_.utf8) return last ? "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 " : "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 ";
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
      *out += "Table " + table.id + ", " + Conferences(table.conferences) + ": " + menu->name + "\n";
    } else {
      *out += menu->name + ": " + outliner.Text(menu->lines[0]) + "\n";
    }
    outliner.Items(start, "");
  }
  return shown;
}
