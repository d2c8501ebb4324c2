// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The swap of one output of OutputLedger's final step, in its three forms:
// an exchange, a placing at a free name, and renames where the file system
// has neither.
#include <atomic>
#include <cstring>

#include "publish/output_ledger.h"

int OutputLedger::Place(const char* temporary, const char* output) {
  // Puts the temporary where nothing stands: a link, else a plain rename
  // where the host has neither.
  int error = moves_->PlaceNew(temporary, output);
  if (error == 0 || !moves_->Is(error, MoveRefusal::kNoSuchCall)) return error;
  error = moves_->Link(temporary, output);
  if (error == 0) {
    // A second name left at the temporary's would fail the identity check
    // with a plant's error: the link is taken back, and the error told.
    error = moves_->Remove(temporary);
    if (error != 0) moves_->Remove(output);
    return error;
  }
  if (!moves_->Is(error, MoveRefusal::kNoLinks)) return error;
  // A rename would replace a file put at the name since: none may be there.
  FileState state;
  error = moves_->Look(output, &state);
  if (error != 0) return error;
  if (state.exists) return moves_->ErrorFor(MoveRefusal::kExists);
  return moves_->Rename(temporary, output);
}

int OutputLedger::SwapByRenames(const char* temporary, const char* output, const char* spare) {
  // The earlier file keeps a second name while the new one takes its place
  // (a hard link, else moved there, its name free meanwhile) and then goes
  // to the temporary's. A signal between them finds the second name.
  const std::size_t length = std::strlen(spare);
  if (length >= kPathMax) return moves_->ErrorFor(MoveRefusal::kNameTooLong);
  std::memcpy(spare_, spare, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  spare_in_use_ = kEarlierAtSpare;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  int error = moves_->Link(output, spare);
  const bool linked = error == 0;
  if (!linked && moves_->Is(error, MoveRefusal::kNoLinks)) error = moves_->Rename(output, spare);
  bool restored = true;
  if (error == 0) {
    error = moves_->Rename(temporary, output);
    if (error != 0)
      restored = (linked ? moves_->Remove(spare) : moves_->Rename(spare, output)) == 0;
  }
  if (error == 0) {
    error = moves_->Rename(spare, temporary);
    // The earlier file over the new one.
    if (error != 0) restored = moves_->Rename(spare, output) == 0;
  }
  // Not restored, the second name still holds the earlier file: the
  // step's take-back tries again, and tells where it stays.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (restored) spare_in_use_ = 0;
  return error;
}

int OutputLedger::SwapThroughSpare(const char* temporary, const char* output, const char* spare) {
  // The new file to the spare name, the earlier file to the temporary's
  // (the journal's), the new file to the output's: a kill between them
  // leaves the earlier file at a name the journal knows, and no link.
  const std::size_t length = std::strlen(spare);
  if (length >= kPathMax) return moves_->ErrorFor(MoveRefusal::kNameTooLong);
  std::memcpy(spare_, spare, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  spare_in_use_ = kNewAtSpare;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  int error = moves_->Rename(temporary, spare);
  if (error != 0) {
    spare_in_use_ = 0;
    return error;
  }
  bool restored = true;
  error = moves_->Rename(output, temporary);
  if (error == 0) {
    // A directory that took the name meanwhile goes back, untouched.
    FileState moved;
    if (moves_->Look(temporary, &moved) == 0 && moved.directory) {
      error = moves_->ErrorFor(MoveRefusal::kIsDirectory);
    } else {
      error = moves_->Rename(spare, output);
    }
    if (error != 0) restored = moves_->Rename(temporary, output) == 0;
  }
  if (error != 0 && restored) restored = moves_->Rename(spare, temporary) == 0;
  // Not restored, the spare name still holds the new file: the step's
  // take-back tries again, and tells where the earlier file stays.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (error == 0 || restored) spare_in_use_ = 0;
  return error;
}

int OutputLedger::Swap(const char* temporary, const char* output, const char* spare) {
  const int error = moves_->Exchange(temporary, output);
  if (error == 0 || !moves_->Is(error, MoveRefusal::kNoSuchCall)) return error;
  if (moves_->SwapsThroughSpare()) return SwapThroughSpare(temporary, output, spare);
  return SwapByRenames(temporary, output, spare);
}

int OutputLedger::SwapIn(int record, const char* spare) {
  Record& file = records_[record];
  char output[kPathMax];
  OutputPath(record, output);
  // Nothing put at the temporary's name since the run finished its file is
  // moved into the tree: a plant, even on the node the run's file had.
  // A look that fails is that failure, not a plant.
  FileState state;
  if (const int error = moves_->Look(file.temporary, &state)) return error;
  if (!IsSameFile(state, file.made)) return moves_->ErrorFor(MoveRefusal::kAccessDenied);
  const bool replaces = file.earlier.exists;
  // Recorded before the call: a crash as it returns must find it.
  swap_order_[swaps_] = record;
  Set(record, replaces ? OutputState::kSwapping : OutputState::kPlacing);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  swaps_ = swaps_ + 1;
  int error = replaces ? Swap(file.temporary, output, spare) : Place(file.temporary, output);
  bool swapped = replaces;
  // The name's file came or went since the output was created.
  if (error != 0 && replaces && moves_->Is(error, MoveRefusal::kNotFound)) {
    Set(record, OutputState::kPlacing);
    error = Place(file.temporary, output);
    swapped = false;
  } else if (error != 0 && !replaces && moves_->Is(error, MoveRefusal::kExists)) {
    Set(record, OutputState::kSwapping);
    error = Swap(file.temporary, output, spare);
    swapped = true;
  }
  if (error != 0) {
    // Renames not taken back, or the run's file left at the output's name:
    // the swap stays in the step, for the take-back to undo and tell.
    FileState at;
    const int look = moves_->Look(output, &at);
    const bool in_place =
        look != 0 || (at.exists && at.volume == file.made.volume && at.node == file.made.node);
    if (spare_in_use_ || in_place) return error;
    swaps_ = swaps_ - 1;
    Set(record, OutputState::kFinished);
    return error;
  }
  Set(record, swapped ? OutputState::kSwapped : OutputState::kPlaced);
  // What is at the name now must still be the file the run wrote: one put
  // at the temporary's name as it moved is taken back out. A directory put
  // at the name meanwhile goes back too, as a rename over it would be
  // refused.
  FileState earlier;
  error = moves_->Look(output, &state);
  if (error == 0 && !IsSameFile(state, file.made)) {
    error = moves_->ErrorFor(MoveRefusal::kAccessDenied);
  } else if (error == 0 && swapped && moves_->Look(file.temporary, &earlier) == 0 &&
             earlier.directory) {
    error = moves_->ErrorFor(MoveRefusal::kIsDirectory);
  }
  if (error == 0) return 0;
  if (UndoSwap(record) == 0) swaps_ = swaps_ - 1;
  return error;
}
