// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PUBLISH_TEMP_NAME_H_
#define KROVEVE_PUBLISH_TEMP_NAME_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.h"

// The name of an output's temporary file: the output's name, ".kroveve-",
// twelve random letters and digits, and "~". The hosts draw the random
// bytes; the viewer and the clean-up of killed runs know the form.
inline constexpr std::string_view kTemporaryMark = ".kroveve-";
inline constexpr std::size_t kTemporaryRandomSize = 12;
// The mark of a file that kroveve-levels replaces: its files bear any name
// the sysop gives, so the mark alone tells its leftovers from others' files.
inline constexpr std::string_view kLevelsTemporaryMark = ".kroveve-levels-";

// The temporary name for `final_name` made from `random` (12 bytes), with
// `mark` (kTemporaryMark or kLevelsTemporaryMark).
inline std::string TemporaryName(std::string_view final_name, const std::uint8_t* random,
                                 std::string_view mark = kTemporaryMark) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(final_name);
  name.append(mark);
  for (std::size_t i = 0; i < kTemporaryRandomSize; ++i) {
    name.push_back(kAlphabet[random[i] % (sizeof kAlphabet - 1)]);
  }
  name.push_back('~');
  return name;
}

// True when the `size` bytes of `name` end in the levels' mark, twelve
// lower-case letters and digits and "~", after a name of at least one
// byte: a temporary kroveve-levels made. Allocates nothing, for a handler.
inline bool IsLevelsTemporaryName(const char* name, std::size_t size) {
  const std::size_t tail = kLevelsTemporaryMark.size() + kTemporaryRandomSize + 1;
  if (size <= tail || name[size - 1] != '~') return false;
  const std::size_t mark = size - tail;
  for (std::size_t i = 0; i < kLevelsTemporaryMark.size(); ++i) {
    if (name[mark + i] != kLevelsTemporaryMark[i]) return false;
  }
  for (std::size_t i = mark + kLevelsTemporaryMark.size(); i + 1 < size; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The bytes a temporary's name adds to its file's real name: the mark, the
// random part and "~".
inline std::size_t TemporaryTailSize(const char* name, std::size_t size) {
  return (IsLevelsTemporaryName(name, size) ? kLevelsTemporaryMark.size() : kTemporaryMark.size()) +
         kTemporaryRandomSize + 1;
}

// True when `name` has the form of a temporary name, in any letter case (a
// directory search may report it in upper case).
inline bool IsTemporaryName(std::string_view name) {
  if (name.size() < kTemporaryMark.size() + kTemporaryRandomSize + 2 || name.back() != '~') {
    return false;
  }
  std::size_t mark = name.size() - 1 - kTemporaryRandomSize - kTemporaryMark.size();
  for (std::size_t i = 0; i < kTemporaryMark.size(); ++i) {
    if (UpperAscii(name[mark + i]) != UpperAscii(kTemporaryMark[i])) return false;
  }
  for (std::size_t i = mark + kTemporaryMark.size(); i + 1 < name.size(); ++i) {
    char c = UpperAscii(name[i]);
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// True when `name` is what this program makes for one of its outputs: an
// output's name in any letter case (an earlier file is reused in its own
// case, "kro!1.000"), the mark in lower case, twelve lower-case letters and
// digits and "~". Only such names are the program's own to remove; anything
// else in the directory is someone else's.
inline bool IsOwnTemporaryName(std::string_view name, bool (*is_output)(std::string_view)) {
  const std::size_t tail = kTemporaryMark.size() + kTemporaryRandomSize + 1;
  if (is_output == nullptr || name.size() <= tail || name.back() != '~') return false;
  const std::string_view output = name.substr(0, name.size() - tail);
  if (name.substr(output.size(), kTemporaryMark.size()) != kTemporaryMark) return false;
  for (std::size_t i = output.size() + kTemporaryMark.size(); i + 1 < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  std::string upper(output);
  for (char& c : upper) c = UpperAscii(c);
  return is_output(upper);
}

// For a name as a DOS search shows it, all in upper case: true when it may
// be one that IsOwnTemporaryName accepts (the search has lost the case of
// the mark and the random part, so those are taken in any case).
inline bool MayBeOwnTemporaryName(std::string_view shown, bool (*is_output)(std::string_view)) {
  if (is_output == nullptr || !IsTemporaryName(shown)) return false;
  std::string own(shown);
  for (std::size_t i = own.size() - 1 - kTemporaryRandomSize - kTemporaryMark.size();
       i < own.size(); ++i) {
    if (own[i] >= 'A' && own[i] <= 'Z') own[i] = static_cast<char>(own[i] - 'A' + 'a');
  }
  return IsOwnTemporaryName(own, is_output);
}

#endif  // KROVEVE_PUBLISH_TEMP_NAME_H_
