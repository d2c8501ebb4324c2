// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_ASCII_H_
#define KROVEVE_BASE_ASCII_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The upper-case form of an ASCII letter; every other byte as it is (DOS
// folds only ASCII letters in names).
inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies `size` bytes of `from` to `to` with their ASCII letters upper-cased,
// as UpperAscii does each, eight bytes at a time: directory entries come
// here by the million.
inline void CopyUpperAscii(const char* from, std::size_t size, char* to) {
  constexpr std::uint64_t kBytes = 0x0101010101010101u;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, from + i, 8);
    // Each byte's seven low bits plus an offset, which never carries into
    // the next byte: its high bit says "at least 'a'", or "past 'z'".
    const std::uint64_t low = word & (0x7F * kBytes);
    const std::uint64_t from_a = low + (0x80 - 'a') * kBytes;
    const std::uint64_t past_z = low + (0x80 - 'z' - 1) * kBytes;
    const std::uint64_t lower = from_a & ~past_z & ~word & (0x80 * kBytes);
    word ^= lower >> 2;  // the 0x20 of each lower-case letter
    std::memcpy(to + i, &word, 8);
  }
  for (; i < size; ++i) to[i] = UpperAscii(from[i]);
}

// `text` with its ASCII letters in upper case, as DOS shows and compares names.
inline std::string UpperAsciiText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

// Orders names as DOS would see them, ASCII case ignored: <0, 0 or >0.
inline int CompareIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(UpperAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The order of names in a look-up without regard to case: case ignored,
// then by bytes, so that the first of several case variants is the first
// in byte order.
inline bool DosNameOrder(std::string_view a, std::string_view b) {
  int order = CompareIgnoringCase(a, b);
  return order != 0 ? order < 0 : a < b;
}

#endif  // KROVEVE_BASE_ASCII_H_
