// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_LISTING_CACHE_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_LISTING_CACHE_POSIX_H_

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_error.h"
#include "platform/posix/open_input_posix.h"

// The listings of the directories searched for a name in another letter
// case: a bounded number of them, with the files created in them since, so
// that none is read twice in a run; the run's own directory is read once and
// kept current by the run, which tells it each name it puts there or takes
// away. Shared by the threads that search.
class ListingCache {
 public:
  // Forgets the run's own directory, which is now `working`.
  void Restart(const DirectoryKey& working);

  // Finds `part` in the host directory `directory`: `*found` is true, with
  // `*found_name` and `*is_directory`, for the exact name, else the first of
  // its case variants in byte order. An error when the directory cannot be
  // read.
  DosError Find(const std::string& directory, std::string_view part, std::string* found_name,
                bool* is_directory, bool* found);

  // Adds the last part of `host_path`, a file being created, to what is
  // remembered of its directory.
  void NoteNewName(const std::string& host_path);

  // `name` now stands in the run's own directory, put there by the run.
  void NoteOwnName(std::string_view name);
  // `name` no longer stands in the run's own directory: the run removed it.
  void ForgetOwnName(std::string_view name);

 private:
  // One remembered directory: its entries' names, sorted without regard to
  // case and then by byte order, in one block.
  struct Listing {
    std::string path;
    std::size_t path_hash = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string names;  // each name followed by a NUL
    struct Slot {
      std::uint32_t offset;
      std::uint16_t length;
      unsigned char type;  // d_type
    };
    std::vector<Slot> slots;
    // Updated under the shared lock, so atomically.
    alignas(std::atomic_ref<std::uint64_t>::required_alignment) std::uint64_t last_use = 0;
    bool too_large = false;  // read, but over the budget: not kept
    bool own = false;        // the run's own directory: kept apart, never let go
  };
  enum class Remembered { kListed, kLarge, kUnknown };
  // Memory stays flat: at most this many entries are remembered in all,
  // whatever the directories hold; a larger directory is searched by one
  // pass over its entries at each look-up.
  static constexpr std::size_t kMaxRememberedEntries = 65536;
  static constexpr std::size_t kMaxListings = 256;
  static constexpr std::size_t kMaxLargeDirectories = 64;

  // Reads the listing of `directory`, sorted; a directory over the budget
  // comes back empty and marked too large.
  DosError ReadListing(const std::string& directory, Listing* read) const;
  // The name of `part` in `listing`: the exact name, else the first of its
  // case variants in byte order; false when it has none.
  static bool FindInListing(const Listing& listing, std::string_view part, std::string* found,
                            bool* is_directory);
  // Looks `part` up in what is remembered of `directory`, under the shared
  // lock; kUnknown when the directory is not remembered.
  Remembered LookUpRemembered(const std::string& directory, std::string_view part,
                              std::string* found, bool* is_directory, bool* any);
  // Keeps a listing read, making room by dropping the least recently used.
  void Remember(Listing read);
  // Keeps the listing of the run's own directory for the rest of the run.
  void RememberOwn(Listing read);
  // Makes this thread the one that reads `directory`: false, after waiting,
  // when another thread was reading it. One reader a directory keeps memory
  // to one listing of it, however many threads need it at once.
  bool ClaimReading(const std::string& directory);
  // Ends the reading ClaimReading began: the threads waiting for it go on.
  void EndReading(const std::string& directory);
  // Finds `part` in the large `directory` in one pass: the exact name, else
  // the first of its case variants in byte order.
  DosError FindInLargeDirectory(const std::string& directory, std::string_view part,
                                std::string* found, bool* is_directory) const;

  DirectoryKey working_;
  // The remembered listings are looked up under a shared lock, changed
  // under an exclusive one.
  std::shared_mutex mutex_;
  std::vector<Listing> listings_;
  std::size_t remembered_entries_ = 0;
  std::vector<std::string> large_directories_;  // known to be over the budget
  // The run's own directory as "." names it, once read: what the run found
  // there and has changed since. Nobody else's changes there are trusted.
  Listing own_;
  bool own_listed_ = false;
  std::atomic<std::uint64_t> uses_{0};
  std::vector<std::string> reading_;  // directories being read now
  std::condition_variable_any read_;  // one of them is read
};

#endif  // KROVEVE_PLATFORM_POSIX_LISTING_CACHE_POSIX_H_
