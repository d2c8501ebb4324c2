// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PUBLISH_OUTPUT_LEDGER_H_
#define KROVEVE_PUBLISH_OUTPUT_LEDGER_H_

#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "publish/host_moves.h"
#include "publish/pending_outputs.h"

// Where an output stands in its life. A handler reads it at any time.
enum class OutputState : int {
  kFree = 0,   // no output
  kWriting,    // its temporary is being written
  kFinished,   // closed, its temporary waiting for the final step
  kUnchanged,  // it repeated its earlier file, which stays; no temporary
  kSwapping,   // a swap with the earlier file under way (a signal looks at the names)
  kPlacing,    // a placing at a free name under way
  kSwapped,    // in place, its earlier file at the temporary's name
  kPlaced,     // in place at a name that was free
};

// What the host tells of an output it has just created.
struct NewOutput {
  std::string temporary;       // its temporary's path: the output's path and a temporary's tail
  bool own_directory = false;  // made in the run's own directory (the stale rule's)
  FileState made;              // the temporary as created, its size -1
  FileState earlier;           // what stood at the output's name (`exists` false: nothing)
  int host_handle = -1;        // the host's own for it while written (a descriptor)
};

// Where a pending output's bytes are now, for the host that reads them:
// only the very file `identity` describes is that output.
struct WrittenOutput {
  std::string path;
  FileState identity;
  bool writing = false;
  int host_handle = -1;
};

// The life of every output of a run, from its creation to the final step,
// in one place above the hosts: one record per output in one table made
// before the signal handlers are installed (which read it), the look-ups
// and searches of what the run has written, the "unchanged stays"
// bookkeeping, the publishing protocol (data synced, the journal, the swaps
// in order with the identity check, commit or take back newest first, what
// is left behind), the removal of an earlier tree's stale files and the
// tally. It moves files only through `HostMoves`. The host creates, writes
// and checks the files, and guards the calls that change a temporary and its
// record together against its signals. Safe for threads that search and read.
class OutputLedger {
 public:
  explicit OutputLedger(HostMoves* moves) : moves_(moves) {}
  ~OutputLedger();
  OutputLedger(const OutputLedger&) = delete;
  OutputLedger& operator=(const OutputLedger&) = delete;

  // Makes room for `count` outputs at once; once, before any handler may
  // read the table. Without it, or without its memory, no output is added.
  void Reserve(int count);
  // True when Reserve could not have its memory: outputs fail for want of it.
  bool Missing() const { return missing_; }
  // Which names are outputs (the stale rule's), and the mark of the
  // temporaries: a program without output names marks its own files.
  void SetOutputNames(OutputNameTest is_output);
  std::string_view Mark() const;
  // Forgets the leftovers told of an earlier run in this process.
  void ClearLeftovers();

  // Adds `output`, being written; its record, or -1 when every record is
  // taken or its path is too long (the host then removes the temporary).
  int Add(const NewOutput& output);
  // The output of `record` is no longer being written (closed or dropped).
  void StopWriting(int record);
  // Finishes the output of `record` as `made` (its size known). With
  // `earlier_kept`, the output repeats that earlier file, which stays:
  // the temporary is removed, and one that cannot be is told as left.
  void Finish(int record, const FileState& made, const FileState* earlier_kept = nullptr);
  // Removes the temporary of `record` and forgets the output; 0 or the
  // host's error, with the temporary told as left.
  int Drop(int record);
  // Drops every finished output; a temporary that stays is told as left.
  void DropFinished();
  // Removes the host's new temporary that Add never took (or refused); one
  // that stays is told as left. 0 or the host's error.
  int RemoveUnrecorded(std::string_view temporary);
  // The temporary's path and the output's path of `record`.
  const char* TemporaryOf(int record) const;
  std::string OutputOf(int record) const;

  // True while any output is pending.
  bool HasPending();
  // The pending output of exactly the name `last` of the run's own
  // directory; else, with `other_case`, the first of its letter-case variants.
  bool Reached(std::string_view last, bool other_case, WrittenOutput* written);
  // A search of the run's own directory for the last part `pattern`; the
  // outputs being written sized by `size_of` their host handle.
  OverlaidSearch Overlay(std::string_view pattern,
                         const std::function<std::uint64_t(int)>& size_of);

  // Puts every finished output in place, all or nothing, in the order
  // closed, then removes what is left of an earlier tree in the run's own
  // directory `own_directory`. kDosOk, or the error and the output at which
  // it failed (`*failed`), with the earlier tree whole or what is not told
  // in Left; the finished outputs then wait for DropFinished.
  DosError PutInPlace(const std::string& own_directory, DosName* failed);
  // What the last PutInPlace did (its tally and the stale files it
  // removed) and, with the Finish calls since ClearLeftovers, left behind.
  StepReport Report() const;
  // The names the last PutInPlace removed as stale, in byte order.
  const std::vector<std::string>& StaleRemoved() const { return stale_removed_; }
  // The output paths of the new files the last PutInPlace put in place.
  const std::vector<std::string>& Placed() const { return placed_; }

  // The ledger a host's signal handlers take back.
  void InstallForSignals() { signal_ledger_ = this; }
  static OutputLedger* ForSignals() { return signal_ledger_; }
  // What an interrupt now leaves. Async-signal-safe.
  TreeLeft WhatInterruptLeaves() const;
  // What an interrupt leaves, by the installed ledger or, once it is gone
  // as the process ends, by whether a run put its tree in place.
  // Async-signal-safe.
  static TreeLeft WhatSignalsFind() {
    const OutputLedger* ledger = signal_ledger_;
    if (ledger != nullptr) return ledger->WhatInterruptLeaves();
    return tree_placed_ ? TreeLeft::kNewWhole : TreeLeft::kEarlierKept;
  }
  // Takes back a final step not yet whole, removes every temporary and,
  // when nothing is left mixed, the step's journals. Async-signal-safe.
  void TakeBack();

 private:
  static constexpr std::size_t kPathMax = 256;
  struct Record {
    volatile std::sig_atomic_t state;
    char temporary[kPathMax];
    std::uint16_t tail;  // bytes of the temporary past the output's path
    bool own_directory;
    FileState made;  // its file: the temporary, or the earlier file that stays
    FileState earlier;
    int host_handle;
  };
  OutputState StateOf(int record) const { return static_cast<OutputState>(records_[record].state); }
  void Set(int record, OutputState state) {
    records_[record].state = static_cast<std::sig_atomic_t>(state);
  }
  void OutputPath(int record, char* path) const;
  // Removes the temporary of `record`, or `temporary` whose tail past the
  // output's path is `tail` bytes; one that stays is told as left. 0 or the
  // host's error. Under the lock.
  int RemoveTemporary(int record);
  int RemoveOrTell(std::string_view temporary, std::size_t tail);

  // The protocol's parts (output_ledger_step.cc).
  struct Journal;
  DosError Prepare(const std::vector<int>& changed, std::vector<Journal>* journals,
                   DosName* failed);
  DosError WriteJournals(std::vector<Journal>* journals);
  DosError SwapAll(const std::vector<int>& changed, std::vector<Journal>* journals,
                   DosName* failed);
  int SwapIn(int record, const char* spare);
  int Swap(const char* temporary, const char* output, const char* spare);
  int SwapByRenames(const char* temporary, const char* output, const char* spare);
  int SwapThroughSpare(const char* temporary, const char* output, const char* spare);
  int Place(const char* temporary, const char* output);
  int UndoSwap(int record);
  int UndoUnfinishedStep();
  void RemoveStale(const std::string& own_directory);
  void HoldJournal(const std::string& path);
  void ReleaseJournal(const std::string& path);
  std::string SpareFor(int record);

  HostMoves* moves_;
  OutputNameTest is_output_ = nullptr;
  bool missing_ = false;
  int count_ = 0;
  int next_ = 0;  // where the search for a free record starts
  Record* records_ = nullptr;

  // The step under way, for the handlers: the swaps in order, whether all
  // are made (after which earlier files are only removed), and whether a
  // step of this run put its new tree in place.
  int* swap_order_ = nullptr;
  volatile std::sig_atomic_t swaps_ = 0;
  volatile std::sig_atomic_t committed_ = 0;
  volatile std::sig_atomic_t placed_tree_ = 0;
  // The spare name while a swap by renames is under way (one at a time),
  // for a handler to put back from: the earlier file's second name, or
  // where the new file waits (SwapThroughSpare).
  static constexpr std::sig_atomic_t kEarlierAtSpare = 1;
  static constexpr std::sig_atomic_t kNewAtSpare = 2;
  char spare_[kPathMax] = {};
  volatile std::sig_atomic_t spare_in_use_ = 0;
  // The journals of the step under way: at most a few directories have
  // outputs; one beyond them is settled by the next run.
  static constexpr int kJournalsHeld = 16;
  static constexpr std::size_t kJournalPathMax = 512;
  char journal_paths_[kJournalsHeld][kJournalPathMax] = {};
  volatile std::sig_atomic_t journal_held_[kJournalsHeld] = {};

  // The look-ups' view, by record, and the finished in the order closed.
  // Under the lock, with every record's change but the handlers'.
  std::mutex mutex_;
  PendingOutputs pending_;
  std::vector<int> finished_;

  std::vector<LeftBehind> left_behind_;       // by the last PutInPlace
  std::vector<LeftBehind> temporaries_left_;  // by Finish, Drop and DropFinished
  std::vector<std::string> stale_removed_;
  std::vector<std::string> placed_;
  OutputTally tally_;

  static inline OutputLedger* volatile signal_ledger_ = nullptr;
  // Outlives the ledger: an interrupt as the process ends still finds that
  // the new tree was put in place.
  static inline volatile std::sig_atomic_t tree_placed_ = 0;
};

#endif  // KROVEVE_PUBLISH_OUTPUT_LEDGER_H_
