#ifndef KROVEVE_RUN_LIST_TABLE_H_
#define KROVEVE_RUN_LIST_TABLE_H_

#include <cstdint>

#include "base/bounded_text.h"

// The DIR.LST paths handed out so far in this run, each with its table
// number. The table being built is always the last one added.
class ListTable {
 public:
  static constexpr int kCapacity = 100;

  // One remembered list: the first 33 characters of its path, and the
  // decimal text of its table number (1 upwards).
  struct Known {
    BoundedText<33> path;
    BoundedText<4> id;
  };

  // The remembered list whose text equals `path` (a path of over 33
  // characters never does); null when there is none.
  const Known* Find(const Text255& path) const;

  // Remembers `path` under the next table number; null when the table is
  // full.
  const Known* Add(const Text255& path);

  int count() const { return count_; }

 private:
  std::uint8_t count_ = 0;
  Known known_[kCapacity];
};

#endif  // KROVEVE_RUN_LIST_TABLE_H_
