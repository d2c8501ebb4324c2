// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "base/name_listing.h"

#include <algorithm>

#include "base/ascii.h"

// Keeps names as offset-and-length slots over one growing text block, so sorting and inserting
// move slots and not text. Names come in bulk through Add, followed by Sort, or singly through
// Insert. PlaceOf and Find search by halves, so they need the slots already in order.
void NameListing::Add(std::string_view name, bool is_directory) {
  slots_.push_back({static_cast<std::uint32_t>(names_.size()),
                    static_cast<std::uint16_t>(name.size()), is_directory});
  names_.append(name);
  names_.push_back('\0');
}

void NameListing::Sort() {
  std::sort(slots_.begin(), slots_.end(),
            [this](const Slot& a, const Slot& b) { return DosNameOrder(NameOf(a), NameOf(b)); });
}

std::vector<NameListing::Slot>::iterator NameListing::PlaceOf(std::string_view name) {
  return std::lower_bound(
      slots_.begin(), slots_.end(), name,
      [this](const Slot& slot, std::string_view key) { return DosNameOrder(NameOf(slot), key); });
}

bool NameListing::Insert(std::string_view name) {
  auto at = PlaceOf(name);
  if (at != slots_.end() && NameOf(*at) == name) return false;
  // The offset is the block's size before the append below, so the slot has to be made first.
  slots_.insert(at, Slot{static_cast<std::uint32_t>(names_.size()),
                         static_cast<std::uint16_t>(name.size()), false});
  names_.append(name);
  names_.push_back('\0');
  return true;
}

void NameListing::Erase(std::string_view name) {
  auto at = PlaceOf(name);
  // Only the slot goes: taking the bytes out too would shift the offsets of later names.
  if (at != slots_.end() && NameOf(*at) == name) slots_.erase(at);
}

bool NameListing::Find(std::string_view part, std::string* found, bool* is_directory) const {
  auto first = std::lower_bound(slots_.begin(), slots_.end(), part,
                                [this](const Slot& slot, std::string_view key) {
                                  return CompareIgnoringCase(NameOf(slot), key) < 0;
                                });
  // The variants stand together in byte order: the first, unless the exact
  // name follows.
  const Slot* best = nullptr;
  for (auto it = first; it != slots_.end() && CompareIgnoringCase(NameOf(*it), part) == 0; ++it) {
    // With `README` and `Readme` held, `readme` takes `README` and keeps it; `Readme` takes
    // `README` first, then the exact name.
    if (ReachedBefore(part, NameOf(*it), best != nullptr ? NameOf(*best) : "")) best = &*it;
    if (NameOf(*it) == part) break;
  }
  if (best == nullptr) return false;
  found->assign(NameOf(*best));
  *is_directory = best->directory;
  return true;
}
