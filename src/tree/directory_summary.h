// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TREE_DIRECTORY_SUMMARY_H_
#define KROVEVE_TREE_DIRECTORY_SUMMARY_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded_text.h"
#include "platform/platform.h"

// The counts of the directory searches made so far in a run, by the
// directory searched (whatever name led to it) and the name pattern, so
// that a directory named by several items is enumerated once. The run's own
// directory, which changes as it goes, is never kept. Shared by the threads
// that read. Memory is bounded: one table of small entries, grown as counts
// are kept up to kSlots of them; then a count that finds its few places
// taken replaces the one in its first place, so the newest are kept.
class SummaryCache {
 public:
  struct Counts {
    std::int64_t files = 0;
    std::uint64_t bytes = 0;  // saturated, as SummariseDirectory shows it
  };
  static constexpr std::size_t kSlots = 32768;
  // How many places a count may take, from the first its key gives.
  static constexpr std::size_t kProbes = 8;

  // The counts kept for `pattern` (the last part of a search pattern) in
  // `directory`; false when none are.
  bool Find(const DirectoryKey& directory, std::string_view pattern, Counts* counts);
  // Keeps the counts of a search that ran to its end.
  void Remember(const DirectoryKey& directory, std::string_view pattern, const Counts& counts);

 private:
  struct Slot {
    std::uint64_t volume = 0;
    std::uint64_t node = 0;
    std::uint32_t pattern = 0;  // 1 + its index in patterns_; 0 for a free slot
    Counts counts;
  };
  // The few name patterns the board's paths make; 0 when `pattern` is not
  // among them and cannot be added.
  std::uint32_t PatternId(std::string_view pattern, bool add);
  std::size_t Index(std::uint64_t volume, std::uint64_t node, std::uint32_t pattern) const;
  // Puts `slot` in one of its places; when all are taken, in the first
  // (replacing what is there) if `may_replace`, else false.
  bool Place(const Slot& slot, bool may_replace);
  // Doubles the table (or makes its first), keeping every count.
  void Grow();
  static constexpr std::size_t kFirstSlots = 1024;
  static constexpr std::size_t kMaxPatterns = 64;

  std::mutex mutex_;
  std::vector<Slot> slots_;  // a power of two of them, or none
  std::size_t used_ = 0;
  std::vector<std::string> patterns_;  // upper case
};

// What a summary counts: the files of `path` + "*.*", leaving out those whose
// base name is `exclude_name` or whose extension is `exclude_ext`. With
// `cache`, a directory counted before is not enumerated again.
struct SummaryRequest {
  const BoundedText<30>& path;
  const Text255& exclude_name;
  const Text255& exclude_ext;
  SummaryCache* cache = nullptr;
};

// A directory's summary and what its search met.
struct DirectorySummary {
  Text255 text;  // "N Files, N bytes"
  // The error of a directory that was not there; kDosOk when it was searched.
  DosError unavailable = kDosOk;
  bool working_directory = false;  // the search listed the directory the run works in
};

// The summary of `request`. A directory that is not there to be had
// (missing, refused, an invalid drive or one not ready) gives zero counts;
// any other failure to start the search, and any failure once it has
// started, ends the run as a fatal file error ("searching PATTERN"). Bytes
// are summed in 64 bits without sign, which every real directory fits; past
// that (sparse files of exabytes) the total stays at its largest,
// "18,446,744,073,709,551,615 bytes".
DirectorySummary SummariseDirectory(Platform* platform, const SummaryRequest& request);

// True when the directory of `request` holds a file that its summary would
// count; the failures are those of a summary.
bool HoldsFiles(Platform* platform, const SummaryRequest& request);

// The decimal text of `value` with a comma before every group of three
// digits, e.g. 1234567 gives "1,234,567"; a negative value gives "".
Text255 FormatThousands(std::int64_t value);
Text255 FormatThousands(std::uint64_t value);

#endif  // KROVEVE_TREE_DIRECTORY_SUMMARY_H_
