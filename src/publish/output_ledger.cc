// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "publish/output_ledger.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/path_text.h"
#include "publish/temp_name.h"

OutputLedger::~OutputLedger() {
  if (signal_ledger_ == this) signal_ledger_ = nullptr;
  // No handler may find the records once they are freed.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::free(records_);
  std::free(swap_order_);
}

void OutputLedger::Reserve(int count) {
  if (records_ != nullptr || count <= 0) return;
  // calloc: pages of records never used are never touched.
  records_ = static_cast<Record*>(std::calloc(static_cast<std::size_t>(count), sizeof(Record)));
  swap_order_ = static_cast<int*>(std::calloc(static_cast<std::size_t>(count), sizeof(int)));
  if (records_ != nullptr && swap_order_ != nullptr) {
    count_ = count;
    return;
  }
  // What was had goes back to the run, which fails at its first output.
  std::free(records_);
  std::free(swap_order_);
  records_ = nullptr;
  swap_order_ = nullptr;
  missing_ = true;
}

void OutputLedger::SetOutputNames(OutputNameTest is_output) { is_output_ = is_output; }

std::string_view OutputLedger::Mark() const {
  return is_output_ == nullptr ? kLevelsTemporaryMark : kTemporaryMark;
}

void OutputLedger::ClearLeftovers() {
  std::lock_guard<std::mutex> lock(mutex_);
  temporaries_left_.clear();
}

void OutputLedger::OutputPath(int record, char* path) const {
  // No allocation: a handler calls it.
  const std::size_t length = std::strlen(records_[record].temporary);
  const std::size_t tail = records_[record].tail;
  const std::size_t kept = length > tail ? length - tail : 0;
  std::memcpy(path, records_[record].temporary, kept);
  path[kept] = '\0';
}

const char* OutputLedger::TemporaryOf(int record) const { return records_[record].temporary; }

std::string OutputLedger::OutputOf(int record) const {
  char path[kPathMax];
  OutputPath(record, path);
  return path;
}

int OutputLedger::Add(const NewOutput& output) {
  if (output.temporary.size() >= kPathMax) return -1;
  const std::size_t tail = TemporaryTailSize(output.temporary.c_str(), output.temporary.size());
  std::lock_guard<std::mutex> lock(mutex_);
  // Records are taken in turn and mostly freed together at the end of a
  // run: the search starts after the last one taken, not at the first.
  for (int n = 0; n < count_; ++n) {
    const int i = (next_ + n) % count_;
    if (StateOf(i) != OutputState::kFree) continue;
    Record& record = records_[i];
    std::memcpy(record.temporary, output.temporary.c_str(), output.temporary.size() + 1);
    record.tail = static_cast<std::uint16_t>(tail);
    record.own_directory = output.own_directory;
    record.made = output.made;
    record.earlier = output.earlier;
    record.host_handle = output.host_handle;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    Set(i, OutputState::kWriting);
    next_ = (i + 1) % count_;
    pending_.StartWriting(i, LastPartOf(OutputOf(i), moves_->Separators()));
    return i;
  }
  return -1;
}

void OutputLedger::StopWriting(int record) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.StopWriting(record);
}

void OutputLedger::Finish(int record, const FileState& made, const FileState* earlier_kept) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.StopWriting(record);
  Record& file = records_[record];
  file.made = made;
  const std::string output = OutputOf(record);
  const std::string_view name = LastPartOf(output, moves_->Separators());
  if (earlier_kept != nullptr) {
    // The run reads the earlier file as the output from now on: that file,
    // not one put at its name since.
    RemoveTemporary(record);
    file.made = *earlier_kept;
    Set(record, OutputState::kUnchanged);
  } else {
    Set(record, OutputState::kFinished);
  }
  pending_.AddFinished(record, name, static_cast<std::uint64_t>(made.size < 0 ? 0 : made.size));
  finished_.push_back(record);
}

int OutputLedger::RemoveTemporary(int record) {
  return RemoveOrTell(records_[record].temporary, records_[record].tail);
}

int OutputLedger::RemoveOrTell(std::string_view temporary, std::size_t tail) {
  const std::string path(temporary);
  const int error = moves_->Remove(path.c_str());
  if (error == 0 || moves_->Is(error, MoveRefusal::kNotFound)) return 0;
  // Of its own form, so the next run clears it from the directory: named.
  LeftBehind left;
  const std::string_view output = temporary.substr(0, temporary.size() - tail);
  left.name.Assign(LastPartOf(output, moves_->Separators()));
  left.left_as.Assign(temporary.rfind("./", 0) == 0 ? temporary.substr(2) : temporary);
  left.error = moves_->ToDos(error);
  left.temporary = true;
  temporaries_left_.push_back(left);
  return error;
}

int OutputLedger::RemoveUnrecorded(std::string_view temporary) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string path(temporary);
  return RemoveOrTell(temporary, TemporaryTailSize(path.c_str(), path.size()));
}

int OutputLedger::Drop(int record) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.StopWriting(record);
  int error = 0;
  const OutputState state = StateOf(record);
  if (state != OutputState::kSwapped && state != OutputState::kUnchanged &&
      state != OutputState::kFree) {
    error = RemoveTemporary(record);
  }
  Set(record, OutputState::kFree);
  return error;
}

void OutputLedger::DropFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int record : finished_) {
    // An earlier file a failed step could not put back stays where it is.
    if (StateOf(record) == OutputState::kFinished) RemoveTemporary(record);
    Set(record, OutputState::kFree);
  }
  finished_.clear();
  pending_.ClearFinished();
}

bool OutputLedger::HasPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !pending_.empty();
}

bool OutputLedger::Reached(std::string_view last, bool other_case, WrittenOutput* written) {
  std::lock_guard<std::mutex> lock(mutex_);
  const PendingOutput* output = other_case ? pending_.InOtherCase(last) : pending_.Exactly(last);
  if (output == nullptr) return false;
  const Record& record = records_[output->key];
  // Where its bytes are now: its temporary, or the earlier file it repeated.
  written->path =
      StateOf(output->key) == OutputState::kUnchanged ? OutputOf(output->key) : record.temporary;
  written->identity = record.made;
  written->writing = output->writing;
  written->host_handle = record.host_handle;
  return true;
}

OverlaidSearch OutputLedger::Overlay(std::string_view pattern,
                                     const std::function<std::uint64_t(int)>& size_of) {
  OutputNameTest is_output = is_output_;
  std::lock_guard<std::mutex> lock(mutex_);
  OverlaidSearch overlay = pending_.Overlay(pattern, [is_output](std::string_view name) {
    return is_output != nullptr && IsOwnTemporaryName(name, is_output);
  });
  for (PendingOutput& output : overlay.outputs()) {
    if (output.writing) output.size = size_of(records_[output.key].host_handle);
  }
  return overlay;
}

StepReport OutputLedger::Report() const {
  StepReport report{tally_, stale_removed_, temporaries_left_};
  report.left.insert(report.left.end(), left_behind_.begin(), left_behind_.end());
  return report;
}

// The take-back, for the step's own failures and for the handlers alike:
// only the moves by path, no allocation.

int OutputLedger::UndoSwap(int record) {
  char output[kPathMax];
  OutputPath(record, output);
  const char* temporary = records_[record].temporary;
  FileState state;
  if (StateOf(record) == OutputState::kSwapping && spare_in_use_ == kNewAtSpare) {
    // A swap through a spare name broken into: the earlier file back at its
    // name if it left it, the new file back at the temporary's.
    if (moves_->Look(spare_, &state) != 0) return -1;
    if (state.exists) {
      FileState at;
      if (moves_->Look(output, &at) != 0) return -1;
      if (!at.exists && moves_->Rename(temporary, output) != 0) return -1;
      if (moves_->Rename(spare_, temporary) != 0) return -1;
      spare_in_use_ = 0;
      Set(record, OutputState::kFinished);
      return 0;
    }
  }
  if (StateOf(record) == OutputState::kSwapping && spare_in_use_ == kEarlierAtSpare) {
    // A swap by renames broken into: the earlier file back from its second
    // name, whichever of the renames were made.
    // What cannot be looked at is not taken as gone: the step tells it.
    if (moves_->Look(spare_, &state) != 0) return -1;
    if (state.exists) {
      if (moves_->Rename(spare_, output) != 0) return -1;
      // Still there when it was a second link of the name's own file.
      const int removed = moves_->Remove(spare_);
      if (removed != 0 && !moves_->Is(removed, MoveRefusal::kNotFound)) return -1;
      spare_in_use_ = 0;
      Set(record, OutputState::kFinished);
      return 0;
    }
  }
  if (StateOf(record) == OutputState::kSwapping || StateOf(record) == OutputState::kPlacing) {
    // Done if the run's file is at the name now; unknown, it stays told.
    if (moves_->Look(output, &state) != 0) return -1;
    const bool done = state.exists && state.volume == records_[record].made.volume &&
                      state.node == records_[record].made.node;
    Set(record, !done                                       ? OutputState::kFinished
                : StateOf(record) == OutputState::kSwapping ? OutputState::kSwapped
                                                            : OutputState::kPlaced);
    if (!done) return 0;
  }
  if (StateOf(record) == OutputState::kPlaced) {
    const int error = moves_->Remove(output);
    if (error != 0 && !moves_->Is(error, MoveRefusal::kNotFound)) return -1;
    // Placed by a link, the file may still be at the temporary's name too.
    Set(record, OutputState::kFinished);
    return 0;
  }
  if (moves_->Exchange(temporary, output) == 0) {
    moves_->Remove(temporary);  // the new file, back at the temporary's name
    Set(record, OutputState::kFree);
    return 0;
  }
  // The earlier file over the new one: one call, whole.
  if (moves_->Rename(temporary, output) != 0) return -1;
  Set(record, OutputState::kFree);
  return 0;
}

int OutputLedger::UndoUnfinishedStep() {
  int failures = 0;
  if (committed_) return 0;
  while (swaps_ > 0) {
    const int record = swap_order_[swaps_ - 1];
    if (UndoSwap(record) != 0) ++failures;
    swaps_ = swaps_ - 1;
  }
  return failures;
}

TreeLeft OutputLedger::WhatInterruptLeaves() const {
  TreeLeft left = placed_tree_ ? TreeLeft::kNewWhole : TreeLeft::kEarlierKept;
  for (int i = 0; i < count_ && !committed_; ++i) {
    // An earlier file not put back, a new file not taken back, or a swap
    // whose outcome could not be looked at.
    const OutputState state = StateOf(i);
    if (state == OutputState::kSwapped || state == OutputState::kPlaced ||
        state == OutputState::kSwapping || state == OutputState::kPlacing) {
      left = TreeLeft::kMixed;
    }
  }
  return left;
}

void OutputLedger::TakeBack() {
  UndoUnfinishedStep();
  for (int i = 0; i < count_; ++i) {
    // An earlier file not put back stays: it is all that is left of it.
    const OutputState state = StateOf(i);
    if (state == OutputState::kWriting || state == OutputState::kFinished ||
        (state == OutputState::kSwapped && committed_)) {
      moves_->Remove(records_[i].temporary);
    }
  }
  // A swap not taken back keeps its journal, for the next run to settle.
  if (WhatInterruptLeaves() == TreeLeft::kMixed) return;
  for (int i = 0; i < kJournalsHeld; ++i) {
    if (journal_held_[i]) moves_->Remove(journal_paths_[i]);
  }
}

void OutputLedger::HoldJournal(const std::string& path) {
  if (path.size() >= kJournalPathMax) return;
  for (int i = 0; i < kJournalsHeld; ++i) {
    if (journal_held_[i]) continue;
    std::memcpy(journal_paths_[i], path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    journal_held_[i] = 1;
    return;
  }
}

void OutputLedger::ReleaseJournal(const std::string& path) {
  for (int i = 0; i < kJournalsHeld; ++i) {
    if (journal_held_[i] && path == journal_paths_[i]) journal_held_[i] = 0;
  }
}
