// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_LISTING_CACHE_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_LISTING_CACHE_POSIX_H_

#include <dirent.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_error.h"
#include "base/name_listing.h"
#include "platform/posix/open_input_posix.h"

// The listings of the directories searched for a name in another letter
// case: a bounded number of them, with the files created in them since, so
// that none is read twice in a run. The run's own directory has one listing,
// for every look-up there, its outputs' included: read once and kept current
// by the run, which tells it each name it puts there or takes away; when
// crowded past the budget, it keeps only the names that are outputs in some
// letter case. Shared by the threads that search.
class ListingCache {
 public:
  // Forgets the run's own directory, which is now `working`.
  void Restart(const DirectoryKey& working);

  // Which names are outputs: those a crowded own directory keeps.
  void SetOutputNames(OutputNameTest is_output) { is_output_ = is_output; }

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
  // One remembered directory: its entries' names, in one block.
  struct Listing {
    std::string path;
    std::size_t path_hash = 0;
    dev_t device = 0;
    ino_t inode = 0;
    NameListing names;
    // Updated under the shared lock, so atomically.
    alignas(std::atomic_ref<std::uint64_t>::required_alignment) std::uint64_t last_use = 0;
    bool too_large = false;     // read, but over the budget: not kept
    bool own = false;           // the run's own directory: kept apart, never let go
    bool outputs_only = false;  // the own one over the budget: its output names alone
  };
  enum class Remembered { kListed, kLarge, kUnknown };
  // Memory stays flat: at most this many entries are remembered in all,
  // whatever the directories hold; a larger directory is searched by one
  // pass over its entries at each look-up.
  static constexpr std::size_t kMaxRememberedEntries = 65536;
  static constexpr std::size_t kMaxListings = 256;
  static constexpr std::size_t kMaxLargeDirectories = 64;

  // Reads the listing of `directory`, sorted; a directory over the budget
  // comes back empty and marked too large, the run's own with its output
  // names alone, unless they too are over it.
  DosError ReadListing(const std::string& directory, Listing* read) const;
  // Adds the entries of `handle` to `read`, only the output names when
  // `outputs_only`; `*entries` counts them all. Over the budget, `read` is
  // emptied and marked too large, and the rest is read only to count it
  // when `count_all`. Returns 0 or the errno that ended the reading.
  int ReadEntries(DIR* handle, bool outputs_only, bool count_all, std::size_t* entries,
                  Listing* read) const;
  // True when `name` is an output's in some letter case.
  bool IsOutputName(std::string_view name) const;
  // Whether `listing`, read or remembered, answers for `part`.
  bool Answers(const Listing& listing, std::string_view part) const {
    return !listing.too_large && (!listing.outputs_only || IsOutputName(part));
  }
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
  OutputNameTest is_output_ = nullptr;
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
