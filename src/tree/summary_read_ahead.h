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

// The summaries of the download directories a tree shows, read by worker
// threads ahead of the writer, which takes each at its turn in the order it
// always asked for them. Only reading moves ahead: a summary that needs
// anything but a plain answer (a search that failed, one of the directory
// the run writes in) is made again by the writer at its turn, so every byte
// and every message is what a run on one thread gives. At most kWindow
// summaries are ahead of the writer, whatever the size of a tree.
class SummaryReadAhead {
 public:
  static constexpr std::size_t kWindow = 256;

  // With `workers` 0 every summary is made by the caller at its turn.
  SummaryReadAhead(Platform* platform, unsigned workers);
  SummaryReadAhead(const SummaryReadAhead&) = delete;
  SummaryReadAhead& operator=(const SummaryReadAhead&) = delete;
  // Stops the workers once their current directory is done.
  ~SummaryReadAhead();

  // Starts on a tree: the items whose summaries will be taken, in order,
  // with their download paths, and the names the summaries leave out.
  void Begin(const Text255& exclude_name, const Text255& exclude_ext,
             std::vector<std::uint16_t> items, std::vector<BoundedText<30>> paths);

  // The summary of `item` (download path `path`), as SummariseDirectory
  // gives it, failures included; waits for a worker that is reading it.
  Text255 Take(std::uint16_t item, const BoundedText<30>& path, DosError* unavailable);

  // Ends the tree: waits for the reading in flight, drops what is unused.
  void End();

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  enum class State : std::uint8_t { kEmpty, kReady, kAtItsTurn };
  struct Slot {
    std::size_t index = 0;
    State state = State::kEmpty;
    DosError unavailable = kDosOk;
    Text255 summary;
  };

  void Work();
  // True when the writer should wake the idle workers (under the lock).
  bool WindowOpened() const;
  static constexpr std::size_t kWakeBatch = kWindow / 2;

  Platform* platform_;
  std::mutex mutex_;
  std::condition_variable work_;  // a new tree, room in the window, or stop
  std::condition_variable done_;  // a summary ready, or a worker idle
  Text255 exclude_name_;
  Text255 exclude_ext_;
  std::vector<std::uint16_t> items_;
  std::vector<BoundedText<30>> paths_;
  std::size_t next_ = 0;   // the next summary to hand out
  std::size_t taken_ = 0;  // how many the writer has taken
  int in_flight_ = 0;
  int idle_ = 0;  // workers waiting for work
  static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
  std::size_t waiting_for_ = kNobody;  // the summary the writer waits for
  bool ending_ = false;                // End waits for the work in flight
  bool stop_ = false;
  std::vector<Slot> slots_;  // kWindow of them, by index modulo kWindow
  std::vector<std::thread> threads_;
};

#endif  // KROVEVE_TREE_SUMMARY_READ_AHEAD_H_
