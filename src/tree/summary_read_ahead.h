// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TREE_SUMMARY_READ_AHEAD_H_
#define KROVEVE_TREE_SUMMARY_READ_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "base/bounded_text.h"
#include "platform/platform.h"

// What a tree shows that must be read from the board: the summaries of the
// download directories and the first lines of the listing files, read by
// worker threads ahead of the writer, which takes each at its turn in the
// order it always asked for them. Only reading moves ahead: a result that
// is anything but a plain answer (a failure, a file or directory the run
// itself writes in) is read again by the writer at its turn, so every byte
// and every message is what a run on one thread gives. At most kWindow
// results are ahead of the writer, whatever the size of a tree.
class SummaryReadAhead {
 public:
  static constexpr std::size_t kWindow = 256;

  // One thing to read: a directory's summary or a listing file's first line.
  struct Job {
    bool listing = false;
    std::uint16_t item = 0;
    BoundedText<30> path;
  };

  // With `workers` 0 everything is read by the caller at its turn.
  SummaryReadAhead(Platform* platform, unsigned workers);
  SummaryReadAhead(const SummaryReadAhead&) = delete;
  SummaryReadAhead& operator=(const SummaryReadAhead&) = delete;
  // Stops the workers once their current read is done.
  ~SummaryReadAhead();

  // Starts on a tree: what it will take, in order, and the names the
  // summaries leave out.
  void Begin(const Text255& exclude_name, const Text255& exclude_ext, std::vector<Job> jobs);

  // The summary of `item` (download path `path`), as SummariseDirectory
  // gives it, failures included; waits for a worker that is reading it.
  Text255 Take(std::uint16_t item, const BoundedText<30>& path, DosError* unavailable);

  // The first line of `item`'s listing file when it was read ahead; false
  // when the caller is to read it now.
  bool TakeListing(std::uint16_t item, Text255* line);

  // Ends the tree: waits for the reading in flight, drops what is unused.
  void End();

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  enum class State : std::uint8_t { kEmpty, kReady, kAtItsTurn };
  struct Slot {
    std::size_t index = 0;
    State state = State::kEmpty;
    DosError unavailable = kDosOk;
    Text255 text;
  };

  // Takes the next job when it is `item`'s of that kind, waiting for its
  // worker; false when the plan did not foresee it or no worker has it
  // yet: the caller reads it.
  bool TakeSlot(bool listing, std::uint16_t item, Slot* result);
  void Work();
  // Reads one job on a worker; kAtItsTurn when the writer must read it.
  State Read(const Job& job, const Text255& exclude_name, const Text255& exclude_ext, Text255* text,
             DosError* unavailable);
  // True when the writer should wake the idle workers (under the lock).
  bool WindowOpened() const;
  static constexpr std::size_t kWakeBatch = kWindow / 2;

  Platform* platform_;
  const bool oversubscribed_;  // more workers than processors
  std::mutex mutex_;
  std::condition_variable work_;  // a new tree, room in the window, or stop
  std::condition_variable done_;  // a result ready, or the last one in flight
  Text255 exclude_name_;
  Text255 exclude_ext_;
  std::vector<Job> jobs_;
  std::size_t next_ = 0;   // the next job to hand out
  std::size_t taken_ = 0;  // how many the writer has taken
  int in_flight_ = 0;
  int idle_ = 0;  // workers waiting for work
  static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
  std::size_t waiting_for_ = kNobody;  // the result the writer waits for
  bool ending_ = false;                // End waits for the work in flight
  bool stop_ = false;
  std::vector<Slot> slots_;  // kWindow of them, by index modulo kWindow
  std::vector<std::thread> threads_;
};

#endif  // KROVEVE_TREE_SUMMARY_READ_AHEAD_H_
