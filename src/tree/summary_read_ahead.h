// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TREE_SUMMARY_READ_AHEAD_H_
#define KROVEVE_TREE_SUMMARY_READ_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/bounded_text.h"
#include "dos/text_file.h"
#include "platform/platform.h"
#include "platform/read_ahead_host.h"
#include "tree/dir_list_reader.h"
#include "tree/directory_summary.h"
#include "tree/menu_plan.h"

// What a tree shows that must be read from the board: the summaries of the
// download directories and the first lines of the listing files. Worker
// threads read the plan's reads ahead of the writer, which takes each by
// its index in the plan, in the plan's order. Only reading moves ahead: a
// result that is anything but a plain answer (a failure, a file or a
// directory the run itself writes in) is read again by the writer at its
// turn, so every byte and every message is what a run on one thread gives.
// At most kWindow results are ahead of the writer, whatever the size of a
// tree. A directory or a listing file named by several items is read once
// in the run.
class SummaryReadAhead {
 public:
  static constexpr std::size_t kWindow = 256;

  // With `workers` 0, or no `host`, there are no threads: each read is made
  // when the writer takes it, at its turn. The summaries leave out
  // `exclude_name` and `exclude_ext`.
  SummaryReadAhead(Platform* platform, ReadAheadHost* host, unsigned workers,
                   const Text255& exclude_name, const Text255& exclude_ext);
  SummaryReadAhead(const SummaryReadAhead&) = delete;
  SummaryReadAhead& operator=(const SummaryReadAhead&) = delete;
  // Stops the workers once their current read is done.
  ~SummaryReadAhead();

  // Starts on the tree `plan` of `entries`; both stay unchanged until End.
  void Begin(const EntryTable& entries, const MenuPlan& plan);

  // The summary of the plan's read `read`, as SummariseDirectory gives it,
  // failures included; waits for a worker that is reading it. Reads must be
  // taken in the plan's order: any other is a fault of the caller, thrown
  // as std::logic_error.
  DirectorySummary TakeSummary(std::size_t read);

  // The first line of the listing file of the plan's read `read`, and how
  // it ended, when it was read ahead; false when the caller is to read it
  // now. In the plan's order, as TakeSummary.
  bool TakeListing(std::size_t read, Text255* line, TextReader::LineEnd* end);

  // Ends the tree: waits for the reading in flight, drops what is unused.
  void End();

  // True when `path` holds a file its summary would count, read now, with
  // the counts of the directories searched so far in the run.
  bool HoldsFiles(const BoundedText<30>& path);

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  enum class State : std::uint8_t { kEmpty, kReady, kAtItsTurn };
  struct Slot {
    std::size_t index = 0;
    State state = State::kEmpty;
    DosError unavailable = kDosOk;
    Text255 text;
    TextReader::LineEnd end = TextReader::LineEnd::kDataEnd;  // of a listing's line
  };
  // A listing file's first line as read, for the writer's warnings.
  struct Listing {
    Text255 text;
    TextReader::LineEnd end;
  };

  // Takes read `read` when a worker has it, waiting for it; false when no
  // worker has it yet or it is to be read at its turn.
  bool TakeSlot(std::size_t read, Slot* result);
  void Work();
  // Reads one of the plan's reads on a worker; kAtItsTurn when the writer
  // must read it.
  State Read(const MenuPlan::Read& read, Text255* text, DosError* unavailable,
             TextReader::LineEnd* end);
  const BoundedText<30>& PathOf(const MenuPlan::Read& read) const;
  // A summary of `path` with the run's exclusions and counts.
  SummaryRequest RequestFor(const BoundedText<30>& path);
  // True when the writer should wake the idle workers (under the lock).
  bool WindowOpened() const;
  static constexpr std::size_t kWakeBatch = kWindow / 2;
  // At most this many listing files' first lines are kept for the run.
  static constexpr std::size_t kMaxListings = 1024;

  Platform* platform_;
  ReadAheadHost* host_;
  const bool oversubscribed_;  // more workers than processors
  const Text255 exclude_name_;
  const Text255 exclude_ext_;
  SummaryCache summaries_;
  std::mutex mutex_;
  std::condition_variable work_;  // a new tree, room in the window, or stop
  std::condition_variable done_;  // a result ready, or the last one in flight
  const EntryTable* entries_ = nullptr;
  const MenuPlan* plan_ = nullptr;
  std::size_t reads_ = 0;  // the tree's number of reads; 0 between trees
  std::size_t next_ = 0;   // the next read to hand out
  std::size_t taken_ = 0;  // how many the writer has taken
  int in_flight_ = 0;
  int idle_ = 0;  // workers waiting for work
  static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
  std::size_t waiting_for_ = kNobody;  // the result the writer waits for
  bool ending_ = false;                // End waits for the work in flight
  bool stop_ = false;
  std::vector<Slot> slots_;  // kWindow of them, by index modulo kWindow
  // First lines of the listing files read so far, by their names as the
  // board spells them (upper case); only files outside the run's directory.
  std::unordered_map<std::string, Listing> listings_;
  std::vector<ReaderThread> threads_;
};

#endif  // KROVEVE_TREE_SUMMARY_READ_AHEAD_H_
