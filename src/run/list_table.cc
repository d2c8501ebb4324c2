// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/list_table.h"

#include <cstdio>

// Paths are kept in the order added and searched from the oldest, so the first match wins; Add
// does not look for duplicates.
const ListTable::Known* ListTable::Find(const Text255& path) const {
  for (int k = 0; k < count_; ++k) {
    if (path == known_[k].path) return &known_[k];
  }
  return nullptr;
}

const ListTable::Known* ListTable::FindCut(const Text255& path) const {
  if (path.size() <= kKeptPathLength) return nullptr;
  const BoundedText<kKeptPathLength> cut(path.view());
  for (int k = 0; k < count_; ++k) {
    // The match may be a longer path cut to 33 characters or one of exactly 33; its `cut` tells
    // which.
    if (cut.view() == known_[k].path.view()) return &known_[k];
  }
  return nullptr;
}

ListTable::Known* ListTable::Add(const Text255& path) {
  if (count_ == kCapacity) return nullptr;
  Known& known = known_[count_++];
  known.path.Assign(path.view());
  known.written = false;
  known.cut = path.size() > kKeptPathLength;
  char id[8];
  // `count_` is already raised here, so slot 0 gets "1".
  std::snprintf(id, sizeof id, "%d", static_cast<int>(count_));
  known.id.Assign(id);
  return &known;
}
