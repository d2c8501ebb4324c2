#include "tree/menu_writer.h"

#include <cstdio>

#include "common/text_file.h"
#include "tree/directory_summary.h"

namespace {

constexpr int kMaxItems = 253;

BoundedText<12> Decimal(unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, "%u", value);
  return BoundedText<12>(text);
}

// First line of an item's listing file; empty when it has none or it cannot
// be opened (then with a warning).
void ReadListingLine(RunState* state, const BoundedText<30>& listing_path, Text255* line) {
  line->Clear();
  if (listing_path.empty()) return;
  TextReader& listing = state->listing;
  if (listing.Open(state->platform, listing_path.view(), nullptr) != kDosOk) {
    Text255 warning("WARNING : Cannot open ");
    warning.Append(listing_path.view());
    state->console.WriteLine(warning.view());
    return;
  }
  listing.ReadLine(line);
  listing.Close();
}

}  // namespace

BoundedText<3> MenuNumberText(unsigned value) {
  char text[3] = {static_cast<char>('0' + value / 100 % 10), static_cast<char>('0' + value / 10 % 10),
                  static_cast<char>('0' + value % 10)};
  return BoundedText<3>(std::string_view(text, 3));
}

void WriteMenu(RunState* state, std::uint16_t menu_number, std::uint8_t depth,
               std::uint16_t first, const Text255& parent_text, const Text255& title,
               std::uint8_t position) {
  const EntryTable& table = state->entry_table;
  const Settings& settings = state->settings;
  BoundedText<3> number_text = MenuNumberText(menu_number);

  std::uint16_t items[kMaxItems + 1];
  int count = 0;
  for (int e = first; e < table.entry_count && table.entry[e].level >= depth; ++e) {
    if (table.entry[e].level != depth) continue;
    items[count++] = static_cast<std::uint16_t>(e);
    if (count == kMaxItems + 1) break;
  }
  if (count > kMaxItems) {
    state->console.WriteLine("ERROR : more that 253 entries... aborting.");
    return;
  }
  const bool root = depth == 0;
  auto opens_sub_menu = [&](int item) { return table.entry[item + 1].level > depth; };

  Text255 file_name("KRO!");
  file_name.Append(state->list_table.table_id[state->list_table.table_count].view());
  file_name.Append('.');
  file_name.Append(number_text.view());
  TextWriter menu;
  menu.Create(state->platform, file_name.view());

  Text255 line;
  if (!root) {
    line = settings.header_prefix;
    line.Append(title.view());
  }
  menu.WriteLine(line.view());
  menu.WriteLine(parent_text.view());
  menu.WriteLine(Decimal(position).view());
  menu.WriteLine(Decimal(static_cast<unsigned>(count + (root ? 1 : 0))).view());

  if (root) menu.WriteLine(settings.root_item_name.view());
  for (int i = 0; i < count; ++i) menu.WriteLine(table.entry[items[i]].name.view());

  std::uint16_t sub = state->next_menu_number;
  if (root) menu.WriteLine(Decimal(table.entry_count).view());
  for (int i = 0; i < count; ++i) {
    if (opens_sub_menu(items[i])) {
      line.Assign("M");
      line.Append(MenuNumberText(state->next_menu_number++).view());
    } else {
      line.Assign(Decimal(items[i]).view());
    }
    menu.WriteLine(line.view());
  }

  if (root) menu.WriteLine(settings.root_item_info.view());
  unsigned item_position = root ? 2 : 1;
  Text255 child_title;
  for (int i = 0; i < count; ++i, ++item_position) {
    const Entry& entry = table.entry[items[i]];
    if (!opens_sub_menu(items[i])) {
      menu.WriteLine(SummariseDirectory(state, entry.download_path).view());
      continue;
    }
    ReadListingLine(state, entry.listing_path, &line);
    menu.WriteLine(line.view());
    if (root) {
      child_title.Assign(entry.name.view());
    } else {
      child_title = title;
      child_title.Append(settings.path_separator.view());
      child_title.Append(entry.name.view());
    }
    WriteMenu(state, sub, static_cast<std::uint8_t>(depth + 1),
              static_cast<std::uint16_t>(items[i] + 1), Text255(number_text.view()), child_title,
              static_cast<std::uint8_t>(item_position));
    ++sub;
  }
  menu.Close();
}

void WriteRootMenu(RunState* state) {
  WriteMenu(state, 0, 0, 1, Text255("NOT"), Text255(), 0);
}
