// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/menu_writer.h"

#include <cstdio>
#include <utility>

#include "dos/run_end.h"
#include "tree/directory_summary.h"
#include "tree/menu_format.h"

namespace {

BoundedText<12> Decimal(unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, "%u", value);
  return BoundedText<12>(text);
}

}  // namespace

MenuTreeWriter::MenuTreeWriter(Platform* platform, Console* console, Diagnostics* diagnostics,
                               const Settings& settings, std::string_view table_id,
                               std::string_view list_name, SummaryReadAhead* read_ahead)
    : platform_(platform),
      console_(console),
      diagnostics_(diagnostics),
      settings_(settings),
      table_id_(table_id),
      list_name_(list_name),
      read_ahead_(read_ahead) {}

std::string MenuTreeWriter::RecordContext(int item) const {
  return " (record " + std::to_string(item) + " of " + std::string(list_name_.view()) + ")";
}

// The summary of an item's download directory; one that is not there, or a
// path that lacks its closing separator, is told on standard error.
Text255 MenuTreeWriter::Summary(int item) {
  const BoundedText<30>& path = entries_->entry[item].download_path;
  DosError unavailable = kDosOk;
  Text255 summary = read_ahead_ != nullptr
                        ? read_ahead_->Take(static_cast<std::uint16_t>(item), path, &unavailable)
                        : SummariseDirectory(platform_, settings_.exclude_name,
                                             settings_.exclude_ext, path, &unavailable);
  if (unavailable != kDosOk) {
    // An empty path is the current directory.
    diagnostics_->CannotUse("search the download directory", path.empty() ? "." : path.view(),
                            unavailable, RecordContext(item));
  } else if (!path.empty() && path[path.size() - 1] != '\\' && path[path.size() - 1] != '/' &&
             path[path.size() - 1] != ':') {
    diagnostics_->Warn("the download path " + std::string(path.view()) + RecordContext(item) +
                       " does not end with \\: its summary counts the files whose names "
                       "begin with " +
                       std::string(path.view()));
  }
  return summary;
}

bool MenuTreeWriter::WriteTree(const EntryTable& entries) {
  entries_ = &entries;
  next_menu_number_ = 1;
  if (read_ahead_ != nullptr) {
    std::vector<SummaryReadAhead::Job> jobs;
    PlanReading(0, 1, &jobs);
    read_ahead_->Begin(settings_.exclude_name, settings_.exclude_ext, std::move(jobs));
  }
  // Whatever ends the writing, the workers are done with this tree after it.
  struct EndOfTree {
    SummaryReadAhead* read_ahead;
    ~EndOfTree() {
      if (read_ahead != nullptr) read_ahead->End();
    }
  } end_of_tree{read_ahead_};
  bool written = WriteMenu(0, 0, 1, "NOT", Text255(), 0);
  entries_ = nullptr;
  return written;
}

void MenuTreeWriter::PlanReading(std::uint8_t depth, std::uint16_t first,
                                 std::vector<SummaryReadAhead::Job>* jobs) const {
  const EntryTable& table = *entries_;
  std::uint16_t menu_items[kMaxItems + 1];
  int count = CollectItems(first, depth, menu_items);
  if (count > kMaxItems) return;  // refused: nothing of it is written
  for (int i = 0; i < count; ++i) {
    const std::uint16_t item = menu_items[i];
    const Entry& entry = table.entry[item];
    if (table.entry[item + 1].level <= depth) {
      jobs->push_back({false, item, entry.download_path});
      continue;
    }
    if (!entry.listing_path.empty()) jobs->push_back({true, item, entry.listing_path});
    PlanReading(static_cast<std::uint8_t>(depth + 1), static_cast<std::uint16_t>(item + 1), jobs);
  }
}

// First line of an item's listing file; empty when it has none or it cannot
// be opened (then with a warning).
void MenuTreeWriter::ReadListingLine(int item, Text255* line) {
  const BoundedText<30>& listing_path = entries_->entry[item].listing_path;
  line->Clear();
  if (listing_path.empty()) return;
  if (read_ahead_ != nullptr && read_ahead_->TakeListing(static_cast<std::uint16_t>(item), line)) {
    return;
  }
  if (DosError error = listing_.Open(platform_, listing_path.view(), nullptr)) {
    if (!IsUnavailable(error)) {
      FailFileOperation(error, "opening", DosName(listing_path.view()).view());
    }
    Text255 warning("WARNING : Cannot open ");
    warning.Append(listing_path.view());
    console_->WriteLine(warning.view());
    diagnostics_->CannotUse("open the listing file", listing_path.view(), error,
                            RecordContext(item));
    return;
  }
  listing_.ReadLine(line);
  listing_.Close();
}

int MenuTreeWriter::CollectItems(std::uint16_t first, std::uint8_t depth,
                                 std::uint16_t* items) const {
  const EntryTable& table = *entries_;
  int count = 0;
  for (int e = first; e < table.entry_count && table.entry[e].level >= depth; ++e) {
    if (table.entry[e].level != depth) continue;
    items[count++] = static_cast<std::uint16_t>(e);
    if (count == kMaxItems + 1) break;
  }
  return count;
}

bool MenuTreeWriter::WriteMenu(std::uint16_t menu_number, std::uint8_t depth, std::uint16_t first,
                               std::string_view parent_text, const Text255& title,
                               std::uint8_t position) {
  const EntryTable& table = *entries_;
  if (levels_.size() <= depth) levels_.resize(depth + 1u);
  if (!levels_[depth]) levels_[depth] = std::make_unique<Level>();
  Level& level = *levels_[depth];
  level.number_text = MenuNumberText(menu_number);
  std::uint16_t* const items = level.items;
  int count = CollectItems(first, depth, items);
  if (count > kMaxItems) {
    console_->WriteLine("ERROR : more that 253 entries... aborting.");
    diagnostics_->Warn(
        std::string(MenuFileName(table_id_.view(), menu_number).view()) + " (" +
        (depth == 0 ? "the top level" : "the menu of record " + std::to_string(first - 1)) +
        " of " + std::string(list_name_.view()) +
        ") would hold over 253 items, more than a menu can: it and the menus below it are not "
        "written; move some of its records a level down");
    return false;
  }
  const bool root = depth == 0;
  auto opens_sub_menu = [&](int item) { return table.entry[item + 1].level > depth; };

  TextWriter& menu = level.menu;
  menu.Create(platform_, MenuFileName(table_id_.view(), menu_number).view());

  // The four header lines.
  Text255& line = level.line;
  line.Clear();
  if (!root) {
    line = settings_.header_prefix;
    line.Append(title.view());
  }
  menu.WriteLine(line.view());
  menu.WriteLine(parent_text);
  menu.WriteLine(Decimal(position).view());
  menu.WriteLine(Decimal(static_cast<unsigned>(count + (root ? 1 : 0))).view());

  // Names; the root's extra item comes first.
  if (root) menu.WriteLine(settings_.root_item_name.view());
  for (int i = 0; i < count; ++i) menu.WriteLine(table.entry[items[i]].name.view());

  // References: sub-menus are numbered now, before any of them is written.
  std::uint16_t sub = next_menu_number_;
  if (root) menu.WriteLine(Decimal(table.entry_count).view());
  for (int i = 0; i < count; ++i) {
    if (opens_sub_menu(items[i])) {
      menu.WriteLine(SubMenuReference(next_menu_number_++).view());
    } else {
      menu.WriteLine(Decimal(items[i]).view());
    }
  }

  // Infos, each sub-menu's file written after its info line.
  if (root) menu.WriteLine(settings_.root_item_info.view());
  unsigned item_position = root ? 2 : 1;
  for (int i = 0; i < count; ++i, ++item_position) {
    const Entry& entry = table.entry[items[i]];
    if (!opens_sub_menu(items[i])) {
      menu.WriteLine(Summary(items[i]).view());
      continue;
    }
    ReadListingLine(items[i], &line);
    menu.WriteLine(line.view());
    // An item is a menu or a file area, never both: the files of a menu's
    // own download directory are shown nowhere.
    if (!entry.download_path.empty() &&
        HoldsFiles(platform_, settings_.exclude_name, settings_.exclude_ext, entry.download_path)) {
      diagnostics_->Warn("the download directory " + std::string(entry.download_path.view()) +
                         RecordContext(items[i]) +
                         " holds files, but the record opens a sub-menu, so they appear in no "
                         "menu: give them a record of their own one level below it");
    }
    // One level below the root a menu's title is its item's name; deeper,
    // its parent's title, the separator and the name.
    Text255& child_title = level.child_title;
    child_title.Clear();
    if (!root) {
      child_title = title;
      child_title.Append(settings_.path_separator.view());
    }
    child_title.Append(entry.name.view());
    WriteMenu(sub, static_cast<std::uint8_t>(depth + 1), static_cast<std::uint16_t>(items[i] + 1),
              level.number_text.view(), child_title, static_cast<std::uint8_t>(item_position));
    ++sub;
  }
  menu.Close();
  return true;
}
