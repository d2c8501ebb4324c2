// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/directory_summary.h"

#include <algorithm>
#include <cstdint>

#include "base/ascii.h"
#include "dos/run_end.h"

std::uint32_t SummaryCache::PatternId(std::string_view pattern, bool add) {
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i].size() == pattern.size() &&
        std::equal(pattern.begin(), pattern.end(), patterns_[i].begin(),
                   [](char a, char b) { return UpperAscii(a) == b; })) {
      return static_cast<std::uint32_t>(i + 1);
    }
  }
  if (!add || patterns_.size() == kMaxPatterns) return 0;
  std::string upper(pattern);
  for (char& c : upper) c = UpperAscii(c);
  patterns_.push_back(std::move(upper));
  return static_cast<std::uint32_t>(patterns_.size());
}

std::size_t SummaryCache::Index(std::uint64_t volume, std::uint64_t node,
                                std::uint32_t pattern) const {
  std::uint64_t hash = (node * 0x9E3779B97F4A7C15u) ^ (volume * 0xC2B2AE3D27D4EB4Fu) ^ pattern;
  hash ^= hash >> 29;
  return static_cast<std::size_t>(hash) & (slots_.size() - 1);
}

bool SummaryCache::Find(const DirectoryKey& directory, std::string_view pattern, Counts* counts) {
  if (!directory.known) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (slots_.empty()) return false;
  const std::uint32_t id = PatternId(pattern, false);
  if (id == 0) return false;
  const std::size_t first = Index(directory.volume, directory.node, id);
  for (std::size_t probe = 0; probe < kProbes; ++probe) {
    const Slot& slot = slots_[(first + probe) & (slots_.size() - 1)];
    if (slot.pattern == id && slot.node == directory.node && slot.volume == directory.volume) {
      *counts = slot.counts;
      return true;
    }
  }
  return false;
}

bool SummaryCache::Place(const Slot& slot, bool may_replace) {
  const std::size_t first = Index(slot.volume, slot.node, slot.pattern);
  for (std::size_t probe = 0; probe < kProbes; ++probe) {
    Slot& there = slots_[(first + probe) & (slots_.size() - 1)];
    // Two threads may have counted it at once.
    if (there.pattern == slot.pattern && there.node == slot.node && there.volume == slot.volume) {
      return true;
    }
    if (there.pattern == 0) {
      there = slot;
      ++used_;
      return true;
    }
  }
  if (!may_replace) return false;
  slots_[first] = slot;
  return true;
}

void SummaryCache::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Slot{});
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.pattern != 0) Place(slot, true);
  }
}

void SummaryCache::Remember(const DirectoryKey& directory, std::string_view pattern,
                            const Counts& counts) {
  if (!directory.known) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint32_t id = PatternId(pattern, true);
  if (id == 0) return;
  if (slots_.empty()) Grow();
  const Slot slot{directory.volume, directory.node, id, counts};
  // Until the table is at its largest it grows rather than forget a count.
  while (slots_.size() < kSlots && (4 * (used_ + 1) > 3 * slots_.size() || !Place(slot, false))) {
    Grow();
  }
  if (slots_.size() == kSlots) Place(slot, true);
}

Text255 FormatThousands(std::int64_t value) {
  return value < 0 ? Text255() : FormatThousands(static_cast<std::uint64_t>(value));
}

Text255 FormatThousands(std::uint64_t value) {
  if (value == 0) return Text255("0");
  char digits[32];
  int start = sizeof digits;
  int length = 0;
  while (value > 0) {
    digits[--start] = static_cast<char>('0' + value % 10);
    value /= 10;
    ++length;
    if ((length + 1) % 4 == 0 && value > 0) {
      digits[--start] = ',';
      ++length;
    }
  }
  return Text255(std::string_view(digits + start, sizeof digits - start));
}

namespace {

// The name pattern of a search pattern: what follows its last separator.
std::string_view NamePattern(std::string_view pattern) {
  std::size_t cut = pattern.find_last_of("\\/:");
  return cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
}

// What a search for a summary found.
struct FileCount {
  SummaryCache::Counts counts;
  DosError unavailable = kDosOk;
  bool working_directory = false;
};

// Counts the files that the summary of `request` shows; with `first_only`,
// up to the first of them.
FileCount CountFiles(Platform* platform, const SummaryRequest& request, bool first_only) {
  DosName pattern(request.path.view());
  pattern.Append("*.*");

  FileCount result;
  SearchRecord found;
  DosError error = platform->FindFirst(pattern, &found);
  // A directory that is not there counts nothing; a machine that cannot
  // search (no handles, no memory, an I/O error) is no empty directory.
  const bool started = error == kDosOk;
  if (!started && error != kDosNoMoreFiles && !IsUnavailable(error)) {
    FailFileOperation(error, "searching", pattern.view());
  }
  result.unavailable = IsUnavailable(error) ? error : kDosOk;
  const bool own_directory = SearchesRunsOwnDirectory(platform, found);
  result.working_directory = (started || error == kDosNoMoreFiles) && own_directory;
  SummaryCache* const cache = request.cache;
  const bool keep = cache != nullptr && started && !own_directory;
  if (keep && cache->Find(found.directory, NamePattern(pattern.view()), &result.counts)) {
    platform->FindClose(&found);
    return result;
  }
  std::int64_t& count = result.counts.files;
  std::uint64_t& total = result.counts.bytes;
  while (error == kDosOk) {
    if ((found.attribute & kAttrDirectory) == 0) {
      // Base name and extension as the DOS fields hold them: 8 and 3
      // characters. Compared in place, as this runs for every file.
      std::string_view name = found.name.view();
      std::size_t dot = name.find('.');
      std::string_view base = name.substr(0, std::min<std::size_t>(dot, 8));
      std::string_view extension =
          dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1, 3);
      if (!(request.exclude_name == base) && !(request.exclude_ext == extension)) {
        ++count;
        // Sparse files can pass any sum: the total stops at its largest.
        total = found.size > UINT64_MAX - total ? UINT64_MAX : total + found.size;
        if (first_only) break;
      }
    }
    error = platform->FindNext(&found);
  }
  platform->FindClose(&found);
  // Counts cut short by a failing search would pass for the directory's.
  if (started && error != kDosOk && error != kDosNoMoreFiles) {
    FailFileOperation(error, "searching", pattern.view());
  }
  if (keep && !first_only)
    cache->Remember(found.directory, NamePattern(pattern.view()), result.counts);
  return result;
}

}  // namespace

DirectorySummary SummariseDirectory(Platform* platform, const SummaryRequest& request) {
  // Totals are 64-bit: a single file today can pass 2 GiB.
  const FileCount count = CountFiles(platform, request, false);
  DirectorySummary summary;
  summary.text = FormatThousands(count.counts.files);
  summary.text.Append(" Files, ");
  summary.text.Append(FormatThousands(count.counts.bytes).view());
  summary.text.Append(" bytes");
  summary.unavailable = count.unavailable;
  summary.working_directory = count.working_directory;
  return summary;
}

bool HoldsFiles(Platform* platform, const SummaryRequest& request) {
  return CountFiles(platform, request, true).counts.files > 0;
}
