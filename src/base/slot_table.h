// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_BASE_SLOT_TABLE_H_
#define KROVEVE_BASE_SLOT_TABLE_H_

#include <atomic>
#include <cstddef>
#include <mutex>

// The open files or the searches of a platform, by small number, as DOS
// hands out handles: the lowest free number is reused. Numbers below
// `reserved` (the standard handles) are never handed out by Claim; they are
// opened by number. Safe for use by several threads: a slot stays where it
// is until released, each slot is used by one thread at a time, and finding
// a slot by its number takes no lock (every directory entry a search reports
// goes through it).
template <typename Slot>
class SlotTable {
 public:
  static constexpr int kChunk = 64;
  static constexpr int kCapacity = 256 * kChunk;

  explicit SlotTable(int reserved = 0) : reserved_(reserved), size_(reserved) {
    for (int c = 0; c * kChunk < reserved || c == 0; ++c) chunks_[c].store(new Chunk);
  }
  ~SlotTable() {
    for (auto& chunk : chunks_) delete chunk.load();
  }
  SlotTable(const SlotTable&) = delete;
  SlotTable& operator=(const SlotTable&) = delete;

  // Takes the lowest free number from `reserved` up, with a fresh slot; -1
  // when all kCapacity numbers are in use.
  int Claim() {
    std::lock_guard<std::mutex> lock(mutex_);
    int index = reserved_;
    while (index < size_ && EntryAt(index).in_use.load(std::memory_order_acquire)) ++index;
    if (index == size_) {
      if (size_ == kCapacity) return -1;
      if (index % kChunk == 0 && chunks_[index / kChunk].load() == nullptr) {
        chunks_[index / kChunk].store(new Chunk, std::memory_order_release);
      }
      ++size_;
    }
    Entry& entry = EntryAt(index);
    entry.slot = Slot{};
    entry.in_use.store(true, std::memory_order_release);
    return index;
  }

  // Puts a reserved number in use, keeping its slot as it is.
  Slot* Open(int index) {
    Entry& entry = EntryAt(index);
    entry.in_use.store(true, std::memory_order_release);
    return &entry.slot;
  }

  // The slot of `index` when it is in use; null otherwise.
  Slot* Find(int index) {
    if (index < 0 || index >= kCapacity) return nullptr;
    Chunk* chunk = chunks_[index / kChunk].load(std::memory_order_acquire);
    if (chunk == nullptr) return nullptr;
    Entry& entry = chunk->entries[index % kChunk];
    return entry.in_use.load(std::memory_order_acquire) ? &entry.slot : nullptr;
  }

  // The slot of `index` whether in use or not; for the reserved numbers.
  Slot& At(int index) { return EntryAt(index).slot; }

  // Frees `index`; harmless when it is not in use.
  void Release(int index) {
    if (Find(index) != nullptr) EntryAt(index).in_use.store(false, std::memory_order_release);
  }

  // Calls `visit(index, slot)` for every number in use.
  template <typename Visit>
  void ForEachInUse(Visit visit) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < size_; ++i) {
      if (EntryAt(i).in_use.load(std::memory_order_acquire)) visit(i, EntryAt(i).slot);
    }
  }

 private:
  struct Entry {
    std::atomic<bool> in_use{false};
    Slot slot;
  };
  struct Chunk {
    Entry entries[kChunk];
  };
  // Only for numbers whose chunk exists.
  Entry& EntryAt(int index) {
    return chunks_[index / kChunk].load(std::memory_order_acquire)->entries[index % kChunk];
  }

  int reserved_ = 0;
  std::mutex mutex_;  // for handing out numbers
  int size_ = 0;      // numbers handed out so far, reserved ones included
  // Chunks are made as the numbers grow and never move: a slot found
  // stays valid.
  std::atomic<Chunk*> chunks_[kCapacity / kChunk] = {};
};

#endif  // KROVEVE_BASE_SLOT_TABLE_H_
