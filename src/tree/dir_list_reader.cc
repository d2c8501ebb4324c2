// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/dir_list_reader.h"

#include <string>
#include <vector>

#include "base/ascii.h"
#include "dos/record_file.h"
#include "dos/run_end.h"

namespace {

constexpr int kListingOffset = 0;
constexpr int kDownloadOffset = 30;
constexpr int kDescriptionOffset = 60;
constexpr int kPathWidth = 30;
constexpr int kDescriptionWidth = 35;

// A field's text: up to its first NUL (converted boards pad with NULs, and the
// host reads a NUL as the field's end), then without trailing spaces.
std::string_view FieldText(const char* field, std::size_t width) {
  std::size_t length = 0;
  while (length < width && field[length] != '\0') ++length;
  while (length > 0 && field[length - 1] == ' ') --length;
  return std::string_view(field, length);
}

// Tells of the records that no menu will show: those before the first
// top-level entry and those two or more levels below the entry before them.
// A list with no top-level entry at all is most likely one whose
// descriptions carry no level marks.
void WarnOfUnreachableRecords(const EntryTable& table, std::string_view list_name,
                              bool space_levels, Diagnostics* diagnostics) {
  struct Ancestor {
    std::uint8_t level;
    bool shown;
  };
  std::vector<Ancestor> chain;
  int hidden = 0;
  bool any_top = false;
  std::string first_hidden;
  for (EntryNumber e = 1; e < table.entry_count; ++e) {
    std::uint8_t level = table.entry[e].level;
    while (!chain.empty() && chain.back().level >= level) chain.pop_back();
    bool shown =
        level == 0 || (!chain.empty() && chain.back().level + 1 == level && chain.back().shown);
    chain.push_back({level, shown});
    any_top = any_top || level == 0;
    if (shown) continue;
    if (++hidden <= 5) first_hidden += (hidden > 1 ? ", " : "") + std::to_string(e);
  }
  if (hidden == 0) return;
  std::string text(list_name);
  text += ": " + std::to_string(hidden) + (hidden == 1 ? " record appears" : " records appear") +
          " in no menu (" + (hidden == 1 ? "record " : "records ") + first_hidden +
          (hidden > 5 ? ", ..." : "") + ")";
  if (!any_top) {
    text += space_levels ? ": no record is at the top level; in level mode 1 a description's "
                           "leading spaces give its level: none for the top level, one more "
                           "for each level below"
                         : ": no record is at the top level; descriptions need a level letter "
                           "first: A for the top level, B one below, and so on; or, for one "
                           "flat menu of every record, set line 4 of KRO!VEVE.CFG to 1 (levels "
                           "by leading spaces: an unmarked description is at the top level)";
  } else {
    text += ": each needs an entry one level above it before it";
  }
  diagnostics->Warn(text);
}

// Tells of descriptions that look unmarked in letter mode: an upper-case
// first letter followed by a lower-case one ("Administration ...") is
// more likely a word than a level mark, and the name loses its first letter.
void WarnOfUnmarkedLooking(const char* records, std::uint64_t count, std::string_view list_name,
                           Diagnostics* diagnostics) {
  int found = 0;
  std::string numbers;
  std::string example;
  for (std::uint64_t k = 0; k < count; ++k) {
    const char* description = records + k * kRecordSize + kDescriptionOffset;
    const bool word = description[0] >= 'A' && description[0] <= 'Z' && description[1] >= 'a' &&
                      description[1] <= 'z';
    if (!word) continue;
    if (++found <= 5) numbers += (found > 1 ? ", " : "") + std::to_string(k + 1);
    if (found == 1) example = std::string(FieldText(description, kDescriptionWidth));
  }
  if (found == 0) return;
  diagnostics->Warn(std::string(list_name) + ": " + std::to_string(found) +
                    (found == 1 ? " description begins" : " descriptions begin") +
                    " with a word, not a level letter (" + (found == 1 ? "record " : "records ") +
                    numbers + (found > 5 ? ", ..." : "") + "): \"" + example +
                    "\" is read as level " + example[0] + ", named \"" + example.substr(1) +
                    "\"; an unmarked description needs its level letter in front (\"A" + example +
                    "\" for the top level)");
}

// Tells of each name that holds a byte no menu line can: a CR, an LF (an
// editor that saved the list as text put CR LF in) or a Ctrl-Z. The writer
// puts a space in its place; the name is quoted as the menu shows it.
void WarnOfLineEndsInNames(const EntryTable& table, std::string_view list_name,
                           Diagnostics* diagnostics) {
  static constexpr struct {
    char byte;
    const char* words;
  } kBytes[] = {{'\r', "a carriage return"}, {'\n', "a line feed"}, {'\x1A', "a Ctrl-Z"}};
  for (EntryNumber e = 1; e < table.entry_count; ++e) {
    const std::string_view name = table.entry[e].name.view();
    std::string held;
    for (const auto& kind : kBytes) {
      if (name.find(kind.byte) == std::string_view::npos) continue;
      held += (held.empty() ? "" : " and ") + std::string(kind.words);
    }
    if (held.empty()) continue;
    std::string shown(name);
    for (char& c : shown) c = c == '\r' || c == '\n' || c == '\x1A' ? ' ' : c;
    diagnostics->Warn("the name \"" + shown + "\" (record " + std::to_string(e) + " of " +
                      std::string(list_name) + ") holds " + held +
                      ", which a menu line cannot: each is written as a space; an editor that "
                      "saves a DIR.LST as text puts CR LF in, which shifts every later record "
                      "(records are fixed-width: overwrite the padding spaces, never insert)");
  }
}

}  // namespace

void DecodeRecord(const char* record, bool space_levels, Entry* entry) {
  const char* description = record + kDescriptionOffset;
  if (space_levels) {
    int spaces = 0;
    while (spaces < kDescriptionWidth && description[spaces] == ' ') ++spaces;
    entry->level = static_cast<std::uint8_t>(spaces);
    entry->name.Assign(FieldText(description + spaces, kDescriptionWidth - spaces));
  } else {
    unsigned char letter = static_cast<unsigned char>(UpperAscii(description[0]));
    entry->level = static_cast<std::uint8_t>(letter - 'A');  // modulo 256
    entry->name.Assign(FieldText(description + 1, kDescriptionWidth - 1));
  }
  entry->download_path.Assign(FieldText(record + kDownloadOffset, kPathWidth));
  entry->listing_path.Assign(FieldText(record + kListingOffset, kPathWidth));
}

bool ReadDirList(Platform* platform, Console* console, Diagnostics* diagnostics, bool space_levels,
                 const Text255& path, EntryTable* table, std::string_view origin,
                 std::string_view written_at) {
  // Opened for reading only: a read-only list (a CD-ROM, a write-protected
  // share) is read as well as any other.
  RecordReader list;
  if (DosError error = list.Open(platform, path.view())) {
    if (!IsUnavailable(error)) FailFileOperation(error, "opening", DosName(path.view()).view());
    console->WriteLine("     Error opening dir file. Aborting this conference.");
    diagnostics->CannotUse("open the DIR.LST", DosName(path.view()).view(), error, origin, "",
                           written_at);
    return false;
  }
  const std::uint64_t size = list.Size();
  std::uint64_t records = size / kRecordSize;
  // A byte put in or taken out by an editor shifts every later record, and
  // the run blames the levels: the part record is told of.
  if (records > 0 && records <= EntryTable::kCapacity && size % kRecordSize != 0) {
    diagnostics->Warn(std::string(DosName(path.view()).view()) + ": " + std::to_string(size) +
                      " bytes, not a whole number of 96-byte records: the " +
                      std::to_string(size % kRecordSize) + " bytes after record " +
                      std::to_string(records) +
                      " are not read; a byte inserted or removed by an editor shifts every later "
                      "record (records are fixed-width: overwrite the padding spaces, never "
                      "insert); " +
                      kShiftedListWayBack);
  }
  const char* refusal = nullptr;
  if (records > EntryTable::kCapacity) {
    refusal = "     Too many entries (max : 500). Aborting this conference.";
  } else if (records == 0) {
    refusal = "     File corrupted or empty. Aborting this conference.";
  }
  if (refusal != nullptr) {
    console->WriteLine(refusal);
    std::string why(DosName(path.view()).view());
    why += ": " + std::to_string(size) + " bytes, " +
           (records == 0 ? std::string("not one whole record of 96 bytes")
                         : std::to_string(records) + " records; a DIR.LST holds at most 500");
    diagnostics->Warn(why);
    list.Close();
    return false;
  }

  // One read of the whole list, as the DOS block read did; the records are
  // decoded from a buffer that lives only while the list is read, off the
  // stack (48 KB at most), so that a run fits in a small one.
  std::vector<char> records_bytes(static_cast<std::size_t>(records * kRecordSize));
  list.ReadExact(records_bytes.data(), records_bytes.size());
  table->entry_count = static_cast<EntryNumber>(records + 1);
  for (EntryNumber e = 1; e < table->entry_count; ++e) {
    DecodeRecord(records_bytes.data() + (e - 1) * kRecordSize, space_levels, &table->entry[e]);
  }
  table->entry[table->entry_count].level = 0;
  list.Close();
  if (!space_levels) {
    WarnOfUnmarkedLooking(records_bytes.data(), records, DosName(path.view()).view(), diagnostics);
  }
  WarnOfUnreachableRecords(*table, DosName(path.view()).view(), space_levels, diagnostics);
  WarnOfLineEndsInNames(*table, DosName(path.view()).view(), diagnostics);
  return true;
}
