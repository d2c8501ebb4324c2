// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/menu_writer.h"

#include <cstdio>
#include <utility>

#include "dos/run_end.h"
#include "tree/menu_format.h"

namespace {

// Twelve characters hold the ten digits of the largest 32-bit value and the terminating null.
BoundedText<12> Decimal(unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, "%u", value);
  return BoundedText<12>(text);
}

}  // namespace

// `settings` is kept by reference and the pointers are not owned, so all of them must outlive the
// writer.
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

std::string MenuTreeWriter::RecordContext(EntryNumber entry) const {
  return " (record " + std::to_string(entry) + " of " + std::string(list_name_.view()) + ")";
}

// The summary of an item's download directory; one that is not there, or a
// path that lacks its closing separator, is told on standard error.
Text255 MenuTreeWriter::Summary(std::size_t read, EntryNumber entry) {
  const BoundedText<30>& path = entries_->entry[entry].download_path;
  // Each planned read is taken once and in plan order; TakeSummary throws std::logic_error when
  // `read` is not the next one.
  const DirectorySummary summary = read_ahead_->TakeSummary(read);
  // At most one message is given for a read: the check of the path's ending is made only when the
  // directory could be searched.
  if (summary.unavailable != kDosOk) {
    // An empty path is the current directory.
    diagnostics_->CannotUse("search the download directory", path.empty() ? "." : path.view(),
                            summary.unavailable, RecordContext(entry));
  } else if (!path.empty() && path[path.size() - 1] != '\\' && path[path.size() - 1] != '/' &&
             path[path.size() - 1] != ':') {
    diagnostics_->Warn("the download path " + std::string(path.view()) + RecordContext(entry) +
                       " does not end with \\: its summary counts the files whose names "
                       "begin with " +
                       std::string(path.view()));
  }
  // The text is returned even after a warning, so the item still gets its info line.
  return summary.text;
}

bool MenuTreeWriter::WriteTree(const EntryTable& entries) {
  entries_ = &entries;
  PlanMenus(entries, settings_.path_separator.view(), &plan_);
  // From here the workers hold pointers to `entries` and plan_, so neither may change until End
  // has returned.
  read_ahead_->Begin(entries, plan_);
  // Whatever ends the writing, the workers are done with this tree after it.
  struct EndOfTree {
    SummaryReadAhead* read_ahead;
    // End waits until no read is in flight. As a destructor it also runs when an exception leaves
    // WriteTree, before the caller can destroy `entries`.
    ~EndOfTree() { read_ahead->End(); }
  } end_of_tree{read_ahead_};
  WriteMenu(0);
  entries_ = nullptr;
  // Planning has already settled this. A refused menu further down does not change the result,
  // since the root's file is still written.
  return !plan_.menus[0].refused;
}

// First line of an item's listing file; empty when it cannot be opened
// (then with a warning).
TextReader::LineEnd MenuTreeWriter::ReadListingLine(EntryNumber entry, Text255* line) {
  const BoundedText<30>& listing_path = entries_->entry[entry].listing_path;
  line->Clear();
  if (DosError error = listing_.Open(platform_, listing_path.view(), nullptr)) {
    // Only an unavailable file is tolerated; another error goes to FailFileOperation and does not
    // become an empty info line.
    if (!IsUnavailable(error)) {
      FailFileOperation(error, "opening", DosName(listing_path.view()).view());
    }
    Text255 warning("WARNING : Cannot open ");
    warning.Append(listing_path.view());
    console_->WriteLine(warning.view());
    diagnostics_->CannotUse("open the listing file", listing_path.view(), error,
                            RecordContext(entry));
    // The line is still empty from the Clear above, and kDataEnd keeps WarnOfListingEnd silent, so
    // the failed opening is not reported a second time.
    return TextReader::LineEnd::kDataEnd;
  }
  const TextReader::LineEnd end = listing_.ReadFirstLine(line);
  // The one reader serves every level of the tree, so it is closed before the next listing needs
  // it.
  listing_.Close();
  return end;
}

void MenuTreeWriter::WarnOfListingEnd(EntryNumber entry, TextReader::LineEnd end) {
  // The other ways a line can end need no warning.
  if (end != TextReader::LineEnd::kLineFeed && end != TextReader::LineEnd::kNotFound) return;
  std::string text = "the listing file " + std::string(entries_->entry[entry].listing_path.view()) +
                     RecordContext(entry);
  if (end == TextReader::LineEnd::kLineFeed) {
    // A file written on a POSIX host: DOS would read it as one line.
    text +=
        " ends its first line with a line feed and no carriage return, so its info line is "
        "taken up to that line feed: convert it to DOS text with CR LF line ends (unix2dos, or "
        "an editor's DOS format)";
  } else {
    text +=
        " has a first line with no end within 64 KiB: the rest of it is not read, and its first "
        "255 characters are the info line";
  }
  diagnostics_->Warn(text);
}

void MenuTreeWriter::ReadInfo(const MenuPlan::Item& item, Text255* line) {
  line->Clear();
  // An item without a read gets an empty info line and must not ask the read-ahead for one, as
  // that would upset the order of the reads.
  if (item.read < 0) return;
  const std::size_t read = static_cast<std::size_t>(item.read);
  if (plan_.reads[read].kind == MenuPlan::Read::Kind::kSummary) {
    *line = Summary(read, item.entry);
    return;
  }
  TextReader::LineEnd end = TextReader::LineEnd::kDataEnd;
  // TakeListing uses up this read's turn even when it returns false; the file is then read here,
  // on the writer's thread.
  if (!read_ahead_->TakeListing(read, line, &end)) end = ReadListingLine(item.entry, line);
  // Said here, at the writer's turn, however the line was read.
  WarnOfListingEnd(item.entry, end);
}

void MenuTreeWriter::WarnOfBrokenByte(unsigned number, std::size_t line, std::string_view what,
                                      std::string_view text, std::optional<EntryNumber> entry) {
  // Blanking a byte mends it, never breaks it: a line with no broken byte as
  // it stands (nearly every line of every menu) needs no copy.
  if (BrokenByteAt(text) == std::string_view::npos) return;
  // As written: the CR, LF and Ctrl-Z a line cannot hold are spaces, told of
  // on their own.
  std::string written(text);
  for (char& c : written) c = c == '\r' || c == '\n' || c == '\x1A' ? ' ' : c;
  const std::size_t at = BrokenByteAt(written);
  if (at == std::string::npos) return;
  diagnostics_->BrokenByte(
      what, written, at, entry ? RecordContext(*entry) : std::string(" (of KRO!VEVE.CFG)"),
      std::string(MenuFileName(table_id_.view(), number).view()) + " line " + std::to_string(line));
}

void MenuTreeWriter::RefuseMenu(const MenuPlan::Menu& planned) {
  console_->WriteLine("ERROR : more that 253 entries... aborting.");
  diagnostics_->Warn(
      std::string(MenuFileName(table_id_.view(), planned.number).view()) + " (" +
      (planned.depth == 0 ? "the top level"
                          : "the menu of record " + std::to_string(planned.entry)) +
      " of " + std::string(list_name_.view()) +
      ") would hold over 253 items, more than a menu can: it and the menus below it are not "
      "written; move some of its records a level down");
}

void MenuTreeWriter::WriteHeader(const MenuPlan::Menu& planned, Level* level) {
  // The root's title line stays blank, without even the header prefix.
  const bool root = planned.depth == 0;
  Text255& line = level->line;
  line.Clear();
  if (!root) {
    line = settings_.header_prefix;
    line.Append(planned.title.view());
  }
  level->menu.WriteLine(line.view());
  level->menu.WriteLine(plan_.ParentText(planned).view());
  level->menu.WriteLine(Decimal(planned.position).view());
  // The root's extra item is not in the plan, so it is added here: a root with 3 planned items
  // states a count of 4.
  level->menu.WriteLine(Decimal(planned.item_count + (root ? 1u : 0u)).view());
}

void MenuTreeWriter::WarnOfFilesUnderMenu(EntryNumber opening) {
  const BoundedText<30>& path = entries_->entry[opening].download_path;
  // An item is a menu or a file area, never both: the files of a menu's
  // own download directory are shown nowhere.
  if (path.empty() || !read_ahead_->HoldsFiles(path)) return;
  diagnostics_->Warn("the download directory " + std::string(path.view()) + RecordContext(opening) +
                     " holds files, but the record opens a sub-menu, so they appear in no "
                     "menu: give them a record of their own one level below it");
}

void MenuTreeWriter::WriteMenu(std::size_t index) {
  const MenuPlan::Menu& planned = plan_.menus[index];
  const EntryTable& table = *entries_;
  if (planned.refused) {
    RefuseMenu(planned);
    return;
  }
  if (levels_.size() <= planned.depth) levels_.resize(planned.depth + 1u);
  if (!levels_[planned.depth]) levels_[planned.depth] = std::make_unique<Level>();
  Level& level = *levels_[planned.depth];
  const bool root = planned.depth == 0;
  const MenuPlan::Item* const items = plan_.items.data() + planned.first_item;
  const int count = planned.item_count;

  TextWriter& menu = level.menu;
  menu.Create(platform_, MenuFileName(table_id_.view(), planned.number).view());

  WriteHeader(planned, &level);

  // Names; the root's extra item comes first.
  const std::size_t shown = static_cast<std::size_t>(count) + (root ? 1u : 0u);
  std::size_t line = kMenuHeaderLines;
  if (root) {
    menu.WriteLine(settings_.root_item_name.view());
    WarnOfBrokenByte(planned.number, ++line, "the name", settings_.root_item_name.view(),
                     std::nullopt);
  }
  for (int i = 0; i < count; ++i) {
    const Entry& entry = table.entry[items[i].entry];
    menu.WriteLine(entry.name.view());
    WarnOfBrokenByte(planned.number, ++line, "the name", entry.name.view(), items[i].entry);
  }

  // References.
  if (root) menu.WriteLine(Decimal(table.entry_count).view());
  for (int i = 0; i < count; ++i) {
    menu.WriteLine(
        items[i].sub_menu >= 0
            ? SubMenuReference(plan_.menus[static_cast<std::size_t>(items[i].sub_menu)].number)
                  .view()
            : Decimal(items[i].entry).view());
  }

  // Infos, each sub-menu's file written after its info line.
  line = kMenuHeaderLines + 2 * shown;
  if (root) {
    menu.WriteLine(settings_.root_item_info.view());
    WarnOfBrokenByte(planned.number, ++line, "the info line", settings_.root_item_info.view(),
                     std::nullopt);
  }
  for (int i = 0; i < count; ++i) {
    const MenuPlan::Item& item = items[i];
    ReadInfo(item, &level.line);
    menu.WriteLine(level.line.view());
    WarnOfBrokenByte(planned.number, ++line, "the info line", level.line.view(), item.entry);
    if (item.sub_menu < 0) continue;
    WarnOfFilesUnderMenu(item.entry);
    WriteMenu(static_cast<std::size_t>(item.sub_menu));
  }
  menu.Close();
}
