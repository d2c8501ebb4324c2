// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_NAME_LISTING_H_
#define KROVEVE_BASE_NAME_LISTING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which of a name's letter-case variants a look-up without regard to case
// reaches, on every host and among the pending outputs alike: the exact
// name, else the first variant in byte order. True when `name`, a variant
// of `wanted`, is reached before `best` (empty: none met yet; no name is).
inline bool ReachedBefore(std::string_view wanted, std::string_view name, std::string_view best) {
  return best.empty() || name == wanted || (best != wanted && name < best);
}

// A directory's names held for look-ups without regard to ASCII case: in
// one block, in DosNameOrder, so that a name's case variants stand
// together, the first in byte order first.
class NameListing {
 public:
  // Adds `name` at the end, for a reading; Sort then puts the names in order.
  void Add(std::string_view name, bool is_directory);
  // Puts the names added in order.
  void Sort();
  // Puts `name`, a file, in its place; false when it is there already.
  bool Insert(std::string_view name);
  // Takes `name` out, when it is there.
  void Erase(std::string_view name);
  // The name `part` reaches (ReachedBefore) in `*found`, with whether it is
  // a directory; false when none of its variants is here.
  bool Find(std::string_view part, std::string* found, bool* is_directory) const;

  std::size_t size() const { return slots_.size(); }
  void Clear() {
    slots_.clear();
    names_.clear();
  }

 private:
  struct Slot {
    std::uint32_t offset;
    std::uint16_t length;
    bool directory;
  };
  std::string_view NameOf(const Slot& slot) const {
    return std::string_view(names_.data() + slot.offset, slot.length);
  }
  // Where `name` stands or would stand in the order kept.
  std::vector<Slot>::iterator PlaceOf(std::string_view name);

  std::string names_;  // each name followed by a NUL; an erased one's bytes stay
  std::vector<Slot> slots_;
};

#endif  // KROVEVE_BASE_NAME_LISTING_H_
