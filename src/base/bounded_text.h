// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_BOUNDED_TEXT_H_
#define KROVEVE_BASE_BOUNDED_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/ascii.h"

// `text` up to its first NUL: DOS names are ASCIIZ, and a field padded with
// NULs ends at the first of them.
inline std::string_view PlainText(std::string_view text) { return text.substr(0, text.find('\0')); }

// A text of at most N bytes (one byte per CP437 character) held in place, with
// no heap. Storing or appending past the capacity keeps the first N bytes.
template <std::size_t N>
class BoundedText {
 public:
  static constexpr std::size_t kCapacity = N;

  BoundedText() = default;
  BoundedText(std::string_view text) { Assign(text); }  // NOLINT: implicit by design

  // Replaces the value with the first N bytes of `text`.
  void Assign(std::string_view text) {
    size_ = text.size() < N ? text.size() : N;
    if (size_ > 0) std::memcpy(data_, text.data(), size_);
  }

  // Replaces the value with the first N bytes of `text`, ASCII letters in
  // upper case (a name as a DOS search shows it): written in place, eight
  // bytes at a time, for names copied by the million.
  void AssignUpper(std::string_view text) {
    size_ = text.size() < N ? text.size() : N;
    CopyUpperAscii(text.data(), size_, data_);
  }

  // Appends as much of `text` as still fits.
  void Append(std::string_view text) {
    std::size_t room = N - size_;
    std::size_t take = text.size() < room ? text.size() : room;
    if (take > 0) std::memcpy(data_ + size_, text.data(), take);
    size_ += take;
  }
  void Append(char c) {
    if (size_ < N) data_[size_++] = c;
  }

  void Clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const char* data() const { return data_; }
  char operator[](std::size_t i) const { return data_[i]; }
  std::string_view view() const { return std::string_view(data_, size_); }
  // The text up to its first NUL (PlainText).
  std::string_view plain() const { return PlainText(view()); }

  // Exact, case-sensitive byte comparison, across capacities too.
  template <std::size_t M>
  bool operator==(const BoundedText<M>& other) const {
    return view() == other.view();
  }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  char data_[N];
  std::size_t size_ = 0;
};

using Text255 = BoundedText<255>;

#endif  // KROVEVE_BASE_BOUNDED_TEXT_H_
