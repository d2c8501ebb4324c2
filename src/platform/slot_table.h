#ifndef KROVEVE_PLATFORM_SLOT_TABLE_H_
#define KROVEVE_PLATFORM_SLOT_TABLE_H_

#include <cstddef>
#include <deque>
#include <mutex>

// The open files or the searches of a platform, by small number, as DOS
// hands out handles: the lowest free number is reused. Numbers below
// `reserved` (the standard handles) are never handed out by Claim; they are
// opened by number. Safe for use by several threads: a slot stays where it
// is until released, and each slot is used by one thread at a time.
template <typename Slot>
class SlotTable {
 public:
  explicit SlotTable(int reserved = 0)
      : reserved_(reserved), entries_(static_cast<std::size_t>(reserved)) {}

  // Takes the lowest free number from `reserved` up, with a fresh slot.
  int Claim() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::size_t index = static_cast<std::size_t>(reserved_);
    while (index < entries_.size() && entries_[index].in_use) ++index;
    if (index == entries_.size()) entries_.emplace_back();
    entries_[index] = Entry{true, Slot{}};
    return static_cast<int>(index);
  }

  // Puts a reserved number in use, keeping its slot as it is.
  Slot* Open(int index) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Entry& entry = entries_.at(static_cast<std::size_t>(index));
    entry.in_use = true;
    return &entry.slot;
  }

  // The slot of `index` when it is in use; null otherwise.
  Slot* Find(int index) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    return entry.in_use ? &entry.slot : nullptr;
  }

  // The slot of `index` whether in use or not; for the reserved numbers.
  Slot& At(int index) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return entries_.at(static_cast<std::size_t>(index)).slot;
  }

  // Frees `index`; harmless when it is not in use.
  void Release(int index) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (index >= 0 && static_cast<std::size_t>(index) < entries_.size()) {
      entries_[static_cast<std::size_t>(index)].in_use = false;
    }
  }

  // Calls `visit(index, slot)` for every number in use.
  template <typename Visit>
  void ForEachInUse(Visit visit) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].in_use) visit(static_cast<int>(i), entries_[i].slot);
    }
  }

 private:
  struct Entry {
    bool in_use = false;
    Slot slot;
  };
  int reserved_ = 0;
  std::recursive_mutex mutex_;  // recursive: a visit may release its slot
  std::deque<Entry> entries_;   // a deque: slots keep their place as it grows
};

#endif  // KROVEVE_PLATFORM_SLOT_TABLE_H_
