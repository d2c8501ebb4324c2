// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PUBLISH_PENDING_OUTPUTS_H_
#define KROVEVE_PUBLISH_PENDING_OUTPUTS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

// An output of the run not yet put in place: DOS shows it at its name from
// its creation on, while the file at that name on disk is still the earlier one.
struct PendingOutput {
  std::string name;        // its name in the run's own directory, as created
  int key = -1;            // the host's own for it: a temporary's slot, a handle
  bool writing = true;     // false once closed: finished
  std::uint64_t size = 0;  // its bytes, once finished
};

// Fills `record` with `output` as a search shows it: a file of its size,
// its name in upper case.
void ShowOutput(const PendingOutput& output, SearchRecord* record);

// A search of the run's own directory as the run sees it: each pending
// output once, with its size, and none of the run's temporaries.
class OverlaidSearch {
 public:
  // What the search shows of one of the directory's own entries.
  enum class Entry {
    kAsFound,   // the entry as it stands
    kAsOutput,  // an output's earlier file, shown as the output is now
    kHidden,    // a temporary, or a second name of an output already shown
  };
  // No overlay: every entry shows as it stands.
  OverlaidSearch() = default;
  // Over `outputs`, for the last part `pattern` of the search's pattern;
  // `is_temporary` tells the run's temporaries among the entries.
  OverlaidSearch(std::vector<PendingOutput> outputs, std::string_view pattern,
                 std::function<bool(std::string_view)> is_temporary);

  // True for a search of the run's own directory.
  bool active() const { return active_; }
  // The outputs shown, for a host that sizes those being written.
  std::vector<PendingOutput>& outputs() { return outputs_; }

  // Decides the entry `name` of the directory: an output's name in any
  // letter case shows the first output of that name not shown yet (the
  // exact name first, else the first in byte order), `*size` its size; a
  // later entry of such a name is hidden.
  Entry Meet(std::string_view name, std::uint64_t* size);
  // After the directory's entries: the next output not shown yet that the
  // pattern matches, or null at the end.
  const PendingOutput* NextNotShown();

 private:
  bool active_ = false;
  std::vector<PendingOutput> outputs_;
  std::vector<bool> shown_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_case_;  // outputs by upper-case name
  std::string pattern_;
  bool match_all_ = false;
  std::function<bool(std::string_view)> is_temporary_;
  std::size_t next_ = 0;
};

// The outputs a run has created and not yet put in place, and which of them
// a name reaches. One rule for every platform: a name reaches an output only
// in the run's own directory; by its exact name first (the one being
// written, else the one closed last), else by the first of its letter-case
// variants in byte order. Not locked: the platform that keeps it locks it.
class PendingOutputs {
 public:
  // `name` is created, its output being written under `key`.
  void StartWriting(int key, std::string_view name);
  // The output being written under `key` is closed or dropped.
  void StopWriting(int key);
  // `name` is finished, `size` bytes, its output kept under `key`.
  void AddFinished(int key, std::string_view name, std::uint64_t size);
  // The finished outputs are put in place or dropped.
  void ClearFinished() { finished_.clear(); }
  // Every output goes.
  void Clear() {
    finished_.clear();
    writing_.clear();
  }
  bool empty() const { return finished_.empty() && writing_.empty(); }
  // The finished outputs in the order closed, then those being written.
  std::vector<PendingOutput> All() const;

  // True when the DOS name `name` names a file of the run's own directory,
  // `*last` its name there: a name without a directory part does, one with
  // it when `is_own(directory part)` says so; ".", ".." and a directory
  // never do.
  template <typename IsOwn>
  static bool InOwnDirectory(std::string_view name, IsOwn&& is_own, std::string_view* last);

  // The output of exactly the name `last`, or null.
  const PendingOutput* Exactly(std::string_view last) const;
  // The output that `last` reaches in another letter case, or null.
  const PendingOutput* InOtherCase(std::string_view last) const;
  // The output `last` reaches: exactly, else in another letter case.
  const PendingOutput* Reached(std::string_view last) const;

  // A search of the run's own directory for the last part `pattern`.
  OverlaidSearch Overlay(std::string_view pattern,
                         std::function<bool(std::string_view)> is_temporary) const;

 private:
  // The latest of the outputs for which `same(name)` holds.
  template <typename Same>
  const PendingOutput* Latest(Same&& same) const;

  std::vector<PendingOutput> finished_;  // in the order closed
  std::vector<PendingOutput> writing_;   // in the order created
};

// Splits the last part off a DOS name, as the pattern helpers do.
bool SplitOwnName(std::string_view name, std::string_view* directory, std::string_view* last);

template <typename IsOwn>
bool PendingOutputs::InOwnDirectory(std::string_view name, IsOwn&& is_own, std::string_view* last) {
  std::string_view directory;
  if (!SplitOwnName(name, &directory, last)) return false;
  return directory.empty() || is_own(directory);
}

#endif  // KROVEVE_PUBLISH_PENDING_OUTPUTS_H_
