// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "publish/pending_outputs.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/ascii.h"
#include "base/bounded_text.h"
#include "base/dos_name_parts.h"
#include "base/dos_pattern.h"
#include "base/name_listing.h"

bool SplitOwnName(std::string_view name, std::string_view* directory, std::string_view* last) {
  SplitDosPattern(PlainText(name), directory, last);
  return !last->empty() && *last != "." && *last != "..";
}

void ShowOutput(const PendingOutput& output, SearchRecord* record) {
  record->attribute = kAttrArchive;
  record->size = output.size;
  record->name.AssignUpper(output.name);
}

void PendingOutputs::StartWriting(int key, std::string_view name) {
  writing_.push_back({std::string(name), key, true, 0});
}

void PendingOutputs::StopWriting(int key) {
  auto found = std::find_if(writing_.begin(), writing_.end(),
                            [key](const PendingOutput& output) { return output.key == key; });
  if (found != writing_.end()) writing_.erase(found);
}

void PendingOutputs::AddFinished(int key, std::string_view name, std::uint64_t size) {
  finished_.push_back({std::string(name), key, false, size});
}

std::vector<PendingOutput> PendingOutputs::All() const {
  std::vector<PendingOutput> all = finished_;
  all.insert(all.end(), writing_.begin(), writing_.end());
  return all;
}

template <typename Same>
const PendingOutput* PendingOutputs::Latest(Same&& same) const {
  // What a later Create made of a name is what the run sees at it.
  for (auto output = writing_.rbegin(); output != writing_.rend(); ++output) {
    if (same(output->name)) return &*output;
  }
  for (auto output = finished_.rbegin(); output != finished_.rend(); ++output) {
    if (same(output->name)) return &*output;
  }
  return nullptr;
}

const PendingOutput* PendingOutputs::Exactly(std::string_view last) const {
  return Latest([last](std::string_view name) { return name == last; });
}

const PendingOutput* PendingOutputs::InOtherCase(std::string_view last) const {
  // The first variant in byte order, as a look-up without regard to case
  // picks among names on disk.
  std::string_view first;
  for (const std::vector<PendingOutput>* outputs : {&finished_, &writing_}) {
    for (const PendingOutput& output : *outputs) {
      if (output.name != last && CompareIgnoringCase(output.name, last) == 0 &&
          ReachedBefore(last, output.name, first)) {
        first = output.name;
      }
    }
  }
  if (first.empty()) return nullptr;
  const std::string variant(first);
  return Exactly(variant);
}

const PendingOutput* PendingOutputs::Reached(std::string_view last) const {
  const PendingOutput* exact = Exactly(last);
  return exact != nullptr ? exact : InOtherCase(last);
}

OverlaidSearch PendingOutputs::Overlay(std::string_view pattern,
                                       std::function<bool(std::string_view)> is_temporary) const {
  // Each name once, where All meets it first, as the output the name
  // reaches: the last of its name in All's order, as Exactly picks it.
  std::vector<PendingOutput> shown;
  std::unordered_map<std::string, std::size_t> place;
  for (const PendingOutput& output : All()) {
    auto [at, added] = place.try_emplace(output.name, shown.size());
    if (added) {
      shown.push_back(output);
    } else {
      shown[at->second] = output;
    }
  }
  return OverlaidSearch(std::move(shown), pattern, std::move(is_temporary));
}

OverlaidSearch::OverlaidSearch(std::vector<PendingOutput> outputs, std::string_view pattern,
                               std::function<bool(std::string_view)> is_temporary)
    : active_(true),
      outputs_(std::move(outputs)),
      shown_(outputs_.size(), false),
      pattern_(pattern),
      match_all_(MatchesEveryName(pattern)),
      is_temporary_(std::move(is_temporary)) {
  for (std::size_t i = 0; i < outputs_.size(); ++i)
    by_case_[UpperAsciiText(outputs_[i].name)].push_back(i);
}

OverlaidSearch::Entry OverlaidSearch::Meet(std::string_view name, std::uint64_t* size) {
  if (!active_) return Entry::kAsFound;
  if (is_temporary_ && is_temporary_(name)) return Entry::kHidden;
  // A search may show names in upper case: an entry stands for the outputs
  // of its name in any case, the exact one first, then in byte order.
  std::size_t best = outputs_.size();
  bool named = false;
  auto variants = by_case_.find(UpperAsciiText(name));
  if (variants == by_case_.end()) return Entry::kAsFound;
  for (std::size_t i : variants->second) {
    named = true;
    if (shown_[i]) continue;
    if (ReachedBefore(name, outputs_[i].name,
                      best == outputs_.size() ? std::string_view() : outputs_[best].name)) {
      best = i;
    }
  }
  if (best == outputs_.size()) return named ? Entry::kHidden : Entry::kAsFound;
  shown_[best] = true;
  *size = outputs_[best].size;
  return Entry::kAsOutput;
}

const PendingOutput* OverlaidSearch::NextNotShown() {
  for (; next_ < outputs_.size(); ++next_) {
    if (shown_[next_] || (!match_all_ && !MatchesDosPattern(pattern_, outputs_[next_].name))) {
      continue;
    }
    shown_[next_] = true;
    return &outputs_[next_++];
  }
  return nullptr;
}
