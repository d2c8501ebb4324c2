// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "levels/levels_text.h"

#include "base/cp437.h"

namespace {

// Turns 96-byte DIR.LST records into editable UTF-8 lines and parses such lines back into the same
// bytes. On the way out RecordsToText cuts each record into fields with SplitField, shows every
// byte as one character and lines them up in columns. On the way back TextToRecords hands each
// line to LineToRecord, which maps characters to bytes first and only then looks for columns, so
// one byte is one column there. AppendShown and ByteOf must stay inverses, and so must SplitField
// and PadField, or an unedited export would not read back unchanged.
constexpr std::size_t kRecordBytes = 96;
// Two paths, the description and one last byte make up the record: 30 + 30 + 35 + 1 = 96, at
// offsets 0, 30, 60 and 95.
constexpr std::size_t kPathWidth = 30;
constexpr std::size_t kDescriptionWidth = 35;
constexpr std::size_t kNameColumn = 34;  // the longest marked name, for aligned columns
constexpr std::string_view kSeparator = " | ";
constexpr std::string_view kNulWord = " nul ";
constexpr const char* kNulGlyph = "\u2400";

// A fixed-width field taken apart so that it can be put back exactly: its
// text, then spaces, then `nuls` NULs (the host reads a NUL as the end).
struct Field {
  // A view into the caller's records, so it must not outlive them.
  std::string_view text;
  std::size_t nuls = 0;
};

// Only the final run of NULs is counted, and only the spaces before it are dropped. "AB", two
// spaces and two NULs give the text "AB" and nuls 2; a NUL that has spaces after it stays in the
// text and is shown as a glyph.
Field SplitField(std::string_view field) {
  Field split;
  std::size_t end = field.size();
  while (end > 0 && field[end - 1] == '\0') --end;
  split.nuls = field.size() - end;
  while (end > 0 && field[end - 1] == ' ') --end;
  split.text = field.substr(0, end);
  return split;
}

// `text` padded to `width`: spaces first, then at most `nuls` NULs.
std::string PadField(std::string_view text, std::size_t width, std::size_t nuls) {
  // `text` must not be longer than `width`, or this unsigned subtraction wraps. The paths come
  // from 30-byte slices, and LineToRecord refuses a description over 35 bytes before it gets here.
  const std::size_t pad = width - text.size();
  // A name made longer in the editor eats the spaces first, then the NULs: 33 bytes in a field of
  // 35 with 5 NULs asked for get 2 NULs and no space.
  const std::size_t tail = nuls < pad ? nuls : pad;
  std::string field(text);
  field.append(pad - tail, ' ');
  field.append(tail, '\0');
  return field;
}

// A description is shown with a mark when it begins with a letter that is
// not the first of a word: "General Files" has none, "AGeneral Files" has A.
// kroveve's warning about unmarked descriptions draws the same line.
bool IsMarked(std::string_view description) {
  if (description.empty()) return false;
  const char first = description[0];
  const bool upper = first >= 'A' && first <= 'Z';
  if (!upper && !(first >= 'a' && first <= 'z')) return false;
  // A capital followed by a small letter starts a word; a small first letter always counts as a
  // mark, and so does a letter standing alone.
  return !(upper && description.size() > 1 && description[1] >= 'a' && description[1] <= 'z');
}

// Code page 437 bytes as characters: printable ASCII as it is, every other
// byte as the glyph a DOS screen shows for it (NUL as U+2400).
void AppendShown(std::string_view bytes, std::string* out) {
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      out->append(kNulGlyph);
    } else if (byte < 0x20) {
      out->append(kCp437ControlUtf8[byte]);
    } else if (byte == 0x7F) {
      out->append(kCp437DeleteUtf8);
    } else if (byte >= 0x80) {
      out->append(kCp437Utf8[byte - 0x80]);
    } else {
      out->push_back(c);
    }
  }
}

// `bytes` shown, padded with spaces to a column of `width` characters.
void AppendColumn(std::string_view bytes, std::size_t width, std::string* out) {
  AppendShown(bytes, out);
  // The width is measured on the input bytes, not on the UTF-8 written, since a glyph of several
  // bytes still fills one column. Longer input is neither cut nor padded.
  if (bytes.size() < width) out->append(width - bytes.size(), ' ');
}

// The character encoded at `text[*at]` in UTF-8, advancing `*at`; false for
// a byte sequence that is not UTF-8.
bool NextCharacter(std::string_view text, std::size_t* at, char32_t* c) {
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  std::size_t length = 0;
  if (lead < 0x80) {
    length = 1;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
  }
  // Length 0 is a lead byte that cannot start a character, such as a stray continuation byte. The
  // size test keeps the loop below from reading past a sequence cut off at the end of the line.
  if (length == 0 || *at + length > text.size()) return false;
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2
  // 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[*at + i]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // Indexed by length: a value below its entry was encoded with more bytes than it needs, and is
  // refused together with the surrogates and values past U+10FFFF.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  *at += length;
  *c = value;
  return true;
}

// The code page 437 byte that character `c` (not a control character)
// stands for, as AppendShown writes it; -1 when the code page has none.
int ByteOf(char32_t c) {
  if (c == 0x2400) return 0;
  if (c < 0x80) return static_cast<int>(c);
  // Searches the same table AppendShown writes from, so both directions agree by construction. It
  // starts at 1 because NUL has its own glyph, handled above.
  for (int control = 1; control < 0x20; ++control) {
    const std::string_view glyph = kCp437ControlUtf8[control];
    std::size_t at = 0;
    char32_t shown = 0;
    if (NextCharacter(glyph, &at, &shown) && shown == c) return control;
  }
  std::size_t at = 0;
  char32_t shown = 0;
  if (NextCharacter(kCp437DeleteUtf8, &at, &shown) && shown == c) return 0x7F;
  return UnicodeToCp437(c);
}

// "U+20AC", as a message names a character.
std::string CodePoint(char32_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string digits;
  // Four digits up to U+FFFF, six above it: 0x9 gives "U+0009" and 0x1F600 gives "U+01F600".
  for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) digits += kHex[(c >> shift) & 0xF];
  return "U+" + digits;
}

// The line's characters as code page 437 bytes; false with `problem` set
// for one that the code page has no byte for.
bool LineBytes(std::string_view line, std::string* bytes, std::string* problem) {
  bytes->clear();
  std::size_t at = 0;
  // Counts characters, not bytes, so the number in a message is the character's place in the line
  // even after multi-byte glyphs.
  for (int column = 1; at < line.size(); ++column) {
    char32_t c = 0;
    if (!NextCharacter(line, &at, &c)) {
      *problem = "column " + std::to_string(column) +
                 ": bytes that are not UTF-8 (save the text as UTF-8)";
      return false;
    }
    if (c == '\t') {
      *problem = "column " + std::to_string(column) +
                 ": a tab (U+0009), which a DIR.LST record cannot hold: use a space";
      return false;
    }
    // ByteOf passes everything below 0x80 through, so a raw control character would otherwise slip
    // into the record as that byte.
    if (c < 0x20 || c == 0x7F) {
      *problem = "column " + std::to_string(column) + ": a control character (" + CodePoint(c) +
                 "); a DIR.LST's control bytes are written as their code page 437 glyphs";
      return false;
    }
    const int byte = ByteOf(c);
    if (byte < 0) {
      *problem = "column " + std::to_string(column) + ": " + CodePoint(c) +
                 " is not a character of code page 437, which a DIR.LST is written in";
      return false;
    }
    bytes->push_back(static_cast<char>(byte));
  }
  return true;
}

// The value of a hex digit, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "00" or "00 nul 0,30,5": the last byte and each field's NUL count.
bool ParseTail(std::string_view tail, char* last, std::size_t nuls[3]) {
  if (tail.size() < 2 || HexDigit(tail[0]) < 0 || HexDigit(tail[1]) < 0) return false;
  *last = static_cast<char>(HexDigit(tail[0]) * 16 + HexDigit(tail[1]));
  tail.remove_prefix(2);
  nuls[0] = nuls[1] = nuls[2] = 0;
  // The export leaves the counts out when all three are zero, so the hex byte alone is complete.
  if (tail.empty()) return true;
  if (tail.substr(0, kNulWord.size()) != kNulWord) return false;
  tail.remove_prefix(kNulWord.size());
  static constexpr std::size_t kWidths[3] = {kPathWidth, kPathWidth, kDescriptionWidth};
  for (int field = 0; field < 3; ++field) {
    if (field > 0) {
      if (tail.empty() || tail[0] != ',') return false;
      tail.remove_prefix(1);
    }
    std::size_t digits = 0;
    std::size_t value = 0;
    // Three digits at most keep the value small. A fourth is left in `tail`, where the comma test
    // or the final emptiness test refuses it.
    while (digits < tail.size() && digits < 3 && tail[digits] >= '0' && tail[digits] <= '9') {
      value = value * 10 + static_cast<std::size_t>(tail[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > kWidths[field]) return false;
    nuls[field] = value;
    tail.remove_prefix(digits);
  }
  return tail.empty();
}

// The record of one line, or the reason it has none.
bool LineToRecord(std::string_view line, std::string* record, std::string* problem) {
  std::string bytes;
  if (!LineBytes(line, &bytes, problem)) return false;
  // Searched from the right because a name may itself hold " | ", while the tail after the last
  // separator cannot.
  const std::size_t tail_at = bytes.rfind(kSeparator);
  if (tail_at == std::string::npos) {
    *problem =
        "not a record: a line holds the mark and name, the listing file, the download directory "
        "and the last byte, between \" | \" (a note begins with #)";
    return false;
  }
  char last = 0;
  std::size_t nuls[3];
  if (!ParseTail(std::string_view(bytes).substr(tail_at + kSeparator.size()), &last, nuls)) {
    *problem =
        "the end of the line is not the record's last byte in hex (\"00\" to \"FF\"), "
        "with at most the NUL counts the export wrote (\"nul 0,30,5\")";
    return false;
  }
  const std::string_view before = std::string_view(bytes).substr(0, tail_at);
  // One separator and one path, 33 characters. Counting back from the end puts the separators at
  // size - 33 and size - 66 however long the name is, so editing a name does not disturb the
  // paths.
  const std::size_t column = kSeparator.size() + kPathWidth;
  if (before.size() < 2 * column || before.substr(before.size() - column, 3) != kSeparator ||
      before.substr(before.size() - 2 * column, 3) != kSeparator) {
    *problem =
        "the listing file and the download directory are not in their columns: each takes 30 "
        "characters between \" | \" (a path is at most 30 characters; pad a shorter one with "
        "spaces)";
    return false;
  }
  auto trimmed = [](std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  };
  const std::string_view download = trimmed(before.substr(before.size() - kPathWidth));
  const std::string_view listing =
      trimmed(before.substr(before.size() - column - kPathWidth, kPathWidth));
  const std::string_view head = before.substr(0, before.size() - 2 * column);
  if (head.empty()) {
    *problem = "no level mark before the name";
    return false;
  }
  const char mark = head[0];
  // Refuses "AGames" instead of silently dropping the G, as the name is taken from the third
  // character on.
  if (head.size() > 1 && head[1] != ' ') {
    *problem = "the level mark is one letter, then a space, then the name";
    return false;
  }
  const bool letter = (mark >= 'A' && mark <= 'Z') || (mark >= 'a' && mark <= 'z');
  if (!letter && mark != '-') {
    std::string shown;
    AppendShown(std::string_view(&mark, 1), &shown);
    *problem = "the level mark \"" + shown +
               "\" is neither a letter (A for the top level, B one below, ...) nor - for none";
    return false;
  }
  // Leading spaces belong to the name and are kept; trailing ones are column padding, which
  // PadField puts back up to the field's width.
  const std::string_view name = trimmed(head.size() > 2 ? head.substr(2) : std::string_view());
  std::string description = letter ? std::string(1, mark) : std::string();
  description += name;
  // The mark takes one of the 35 bytes, so a marked name may have 34 and an unmarked one 35.
  if (description.size() > kDescriptionWidth) {
    *problem = "the description is " + std::to_string(description.size()) + " bytes" +
               (letter ? " (the mark and " + std::to_string(name.size()) + " of the name)" : "") +
               ", over the 35 of a DIR.LST record: shorten the name";
    return false;
  }
  *record = PadField(listing, kPathWidth, nuls[0]) + PadField(download, kPathWidth, nuls[1]) +
            PadField(description, kDescriptionWidth, nuls[2]) + std::string(1, last);
  return true;
}

}  // namespace

std::string RecordsToText(std::string_view records) {
  // Bytes after the last whole record are left out: 200 bytes give 2 records, and the last 8 do
  // not appear in the text.
  const std::size_t count = records.size() / kRecordBytes;
  std::string text =
      "# kroveve-levels: " + std::to_string(count) + (count == 1 ? " record" : " records") +
      " of a DIR.LST, one line each: the level mark and the\n"
      "# name, the listing file, the download directory and the record's last byte.\n"
      "# The mark is the level: A for the top level, B one below, and so on (a to z\n"
      "# count as A to Z); - for a description without a mark, kept as it is.\n"
      "# Change the marks and the names; keep the columns after the name as they are\n"
      "# (30 characters between \" | \"). Lines beginning with # are notes.\n";
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view record = records.substr(k * kRecordBytes, kRecordBytes);
    const Field listing = SplitField(record.substr(0, kPathWidth));
    const Field download = SplitField(record.substr(kPathWidth, kPathWidth));
    const Field description = SplitField(record.substr(2 * kPathWidth, kDescriptionWidth));
    // A wrong guess here does no harm to the round trip: the mark and the name are joined again on
    // reading, and "-" adds nothing.
    const bool marked = IsMarked(description.text);
    text.push_back(marked ? description.text[0] : '-');
    text.push_back(' ');
    // An unmarked description of 35 bytes pushes its later columns one to the right, which the
    // reader allows for by counting from the end.
    AppendColumn(description.text.substr(marked ? 1 : 0), kNameColumn, &text);
    text.append(kSeparator);
    AppendColumn(listing.text, kPathWidth, &text);
    text.append(kSeparator);
    AppendColumn(download.text, kPathWidth, &text);
    text.append(kSeparator);
    static const char kHex[] = "0123456789ABCDEF";
    // Unsigned, as a plain char may be negative from 0x80 up and its shifted value would then
    // index before the digits.
    const unsigned char last = static_cast<unsigned char>(record[kRecordBytes - 1]);
    text.push_back(kHex[last >> 4]);
    text.push_back(kHex[last & 0xF]);
    if (listing.nuls + download.nuls + description.nuls > 0) {
      text.append(kNulWord);
      text += std::to_string(listing.nuls) + "," + std::to_string(download.nuls) + "," +
              std::to_string(description.nuls);
    }
    text.push_back('\n');
  }
  return text;
}

// Reads every line even after a bad one, so all problems are told in one go. On false, `records`
// holds just the good lines and is no usable list. Text with nothing but notes gives true and an
// empty list.
bool TextToRecords(std::string_view text, std::string* records,
                   std::vector<LevelsProblem>* problems) {
  records->clear();
  problems->clear();
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // An editor may put this mark in front; left there, the first line would no longer begin with
  // "#" and would be taken for a record.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(3);
  int number = 0;
  while (!text.empty()) {
    // Counted before notes and blank lines are skipped, so it matches the line number in the
    // editor.
    ++number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final line feed `end` is npos, and end + 1 would wrap to 0: nothing would be
    // removed and the loop would never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // saved with CR LF
    // "#" cannot clash with a record, whose first character is a letter or "-". A line of spaces
    // alone is not skipped but reported.
    if (line.empty() || line[0] == '#') continue;
    std::string record;
    std::string problem;
    if (LineToRecord(line, &record, &problem)) {
      records->append(record);
    } else {
      problems->push_back({number, problem});
    }
  }
  return problems->empty();
}
