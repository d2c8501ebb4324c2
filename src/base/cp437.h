// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_CP437_H_
#define KROVEVE_BASE_CP437_H_

#include <string>
#include <string_view>

// The UTF-8 form of each code page 437 byte from 0x80 to 0xFF.
inline constexpr const char* kCp437Utf8[128] = {
    "\xC3\x87",     "\xC3\xBC",     "\xC3\xA9",     "\xC3\xA2",     "\xC3\xA4",     "\xC3\xA0",
    "\xC3\xA5",     "\xC3\xA7",     "\xC3\xAA",     "\xC3\xAB",     "\xC3\xA8",     "\xC3\xAF",
    "\xC3\xAE",     "\xC3\xAC",     "\xC3\x84",     "\xC3\x85",     "\xC3\x89",     "\xC3\xA6",
    "\xC3\x86",     "\xC3\xB4",     "\xC3\xB6",     "\xC3\xB2",     "\xC3\xBB",     "\xC3\xB9",
    "\xC3\xBF",     "\xC3\x96",     "\xC3\x9C",     "\xC2\xA2",     "\xC2\xA3",     "\xC2\xA5",
    "\xE2\x82\xA7", "\xC6\x92",     "\xC3\xA1",     "\xC3\xAD",     "\xC3\xB3",     "\xC3\xBA",
    "\xC3\xB1",     "\xC3\x91",     "\xC2\xAA",     "\xC2\xBA",     "\xC2\xBF",     "\xE2\x8C\x90",
    "\xC2\xAC",     "\xC2\xBD",     "\xC2\xBC",     "\xC2\xA1",     "\xC2\xAB",     "\xC2\xBB",
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82", "\xE2\x94\xA4", "\xE2\x95\xA1",
    "\xE2\x95\xA2", "\xE2\x95\x96", "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97",
    "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90", "\xE2\x94\x94", "\xE2\x94\xB4",
    "\xE2\x94\xAC", "\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6", "\xE2\x95\xA0", "\xE2\x95\x90",
    "\xE2\x95\xAC", "\xE2\x95\xA7", "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99",
    "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB", "\xE2\x95\xAA", "\xE2\x94\x98",
    "\xE2\x94\x8C", "\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",
    "\xCE\xB1",     "\xC3\x9F",     "\xCE\x93",     "\xCF\x80",     "\xCE\xA3",     "\xCF\x83",
    "\xC2\xB5",     "\xCF\x84",     "\xCE\xA6",     "\xCE\x98",     "\xCE\xA9",     "\xCE\xB4",
    "\xE2\x88\x9E", "\xCF\x86",     "\xCE\xB5",     "\xE2\x88\xA9", "\xE2\x89\xA1", "\xC2\xB1",
    "\xE2\x89\xA5", "\xE2\x89\xA4", "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7",     "\xE2\x89\x88",
    "\xC2\xB0",     "\xE2\x88\x99", "\xC2\xB7",     "\xE2\x88\x9A", "\xE2\x81\xBF", "\xC2\xB2",
    "\xE2\x96\xA0", "\xC2\xA0",
};

// The UTF-8 form of the glyphs code page 437 shows for the control bytes
// 0x00 to 0x1F (0x00 as a space).
inline constexpr const char* kCp437ControlUtf8[32] = {
    " ",      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
    "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",
    "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",
    "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",
};
inline constexpr const char* kCp437DeleteUtf8 = "\u2302";

// `bytes` (code page 437) as a terminal is to show them: CR, LF and the
// bell as they are, any other control byte (an escape sequence from a
// board's text, say) as its glyph on a UTF-8 terminal and as "?" on another;
// bytes from 0x80 up in UTF-8 on a UTF-8 terminal. On another terminal they
// stay as they are, but for 0x80 to 0x9F, which an ISO 8859 terminal takes
// as controls (0x9B begins a sequence as ESC [ does): "?" unless the
// terminal shows code page 437 itself (`cp437`).
inline std::string TerminalText(std::string_view bytes, bool utf8, bool cp437 = false) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    unsigned char byte = static_cast<unsigned char>(c);
    bool control = (byte < 0x20 && c != '\r' && c != '\n' && c != '\a') || byte == 0x7F;
    if (control) {
      text.append(!utf8 ? "?" : byte == 0x7F ? kCp437DeleteUtf8 : kCp437ControlUtf8[byte]);
    } else if (byte >= 0x80 && utf8) {
      text.append(kCp437Utf8[byte - 0x80]);
    } else if (byte >= 0x80 && byte <= 0x9F && !cp437) {
      text.push_back('?');
    } else {
      text.push_back(c);
    }
  }
  return text;
}

// `text` with each CR and LF shown as "?" (as its code page 437 glyph when
// `utf8`), so a text of the board's or the disk's stays on one line.
inline std::string LineEndsShown(std::string_view text, bool utf8) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      shown += utf8 ? kCp437ControlUtf8[static_cast<int>(c)] : "?";
    } else {
      shown += c;
    }
  }
  return shown;
}

// The Unicode character that code page 437 byte `byte` stands for in a file
// name: bytes below 0x80 are ASCII.
inline char32_t Cp437ToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  const unsigned char* utf8 = reinterpret_cast<const unsigned char*>(kCp437Utf8[byte - 0x80]);
  if (utf8[0] < 0xE0) return (char32_t{utf8[0] & 0x1Fu} << 6) | (utf8[1] & 0x3Fu);
  return (char32_t{utf8[0] & 0x0Fu} << 12) | (char32_t{utf8[1] & 0x3Fu} << 6) | (utf8[2] & 0x3Fu);
}

// The code page 437 byte of Unicode character `c`, or -1 when the code page
// has none.
inline int UnicodeToCp437(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (Cp437ToUnicode(static_cast<unsigned char>(byte)) == c) return byte;
  }
  return -1;
}

#endif  // KROVEVE_BASE_CP437_H_
