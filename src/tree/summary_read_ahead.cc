#include "tree/summary_read_ahead.h"

#include <utility>

#include "tree/directory_summary.h"

SummaryReadAhead::SummaryReadAhead(Platform* platform, unsigned workers) : platform_(platform) {
  if (workers == 0) return;
  slots_.resize(kWindow);
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    threads_.push_back(platform_->StartThread([this] { Work(); }));
  }
}

SummaryReadAhead::~SummaryReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void SummaryReadAhead::Begin(const Text255& exclude_name, const Text255& exclude_ext,
                             std::vector<std::uint16_t> items, std::vector<BoundedText<30>> paths) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exclude_name_ = exclude_name;
    exclude_ext_ = exclude_ext;
    items_ = std::move(items);
    paths_ = std::move(paths);
    next_ = 0;
    taken_ = 0;
  }
  work_.notify_all();
}

void SummaryReadAhead::End() {
  std::unique_lock<std::mutex> lock(mutex_);
  items_.clear();
  paths_.clear();
  next_ = 0;
  taken_ = 0;
  ending_ = true;
  done_.wait(lock, [this] { return in_flight_ == 0; });
  ending_ = false;
  for (Slot& slot : slots_) slot.state = State::kEmpty;
}

Text255 SummaryReadAhead::Take(std::uint16_t item, const BoundedText<30>& path,
                               DosError* unavailable) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t index = taken_;
  // Anything the plan did not foresee is made here, as it always was.
  if (threads_.empty() || index >= items_.size() || items_[index] != item) {
    lock.unlock();
    return SummariseDirectory(platform_, exclude_name_, exclude_ext_, path, unavailable);
  }
  if (next_ <= index) {
    // No worker has it yet: the writer reads it itself rather than wait.
    next_ = index + 1;
    ++taken_;
    const bool wake = WindowOpened();
    lock.unlock();
    if (wake) work_.notify_all();
    return SummariseDirectory(platform_, exclude_name_, exclude_ext_, path, unavailable);
  }
  Slot& slot = slots_[index % kWindow];
  waiting_for_ = index;
  done_.wait(lock, [&] { return slot.index == index && slot.state != State::kEmpty; });
  waiting_for_ = kNobody;
  const State state = slot.state;
  slot.state = State::kEmpty;
  Text255 summary = slot.summary;
  *unavailable = slot.unavailable;
  // Only now may a worker fill the slot again.
  ++taken_;
  const bool wake = WindowOpened();
  lock.unlock();
  if (wake) work_.notify_all();
  if (state == State::kAtItsTurn) {
    return SummariseDirectory(platform_, exclude_name_, exclude_ext_, path, unavailable);
  }
  return summary;
}

bool SummaryReadAhead::WindowOpened() const {
  // Workers kept waiting by a full window are woken once half of it is
  // free, not for every summary taken: each wake-up costs the writer a
  // system call, dearer on a warm board than the reading it saves.
  return idle_ > 0 && next_ < paths_.size() &&
         (next_ + kWakeBatch <= taken_ + kWindow || next_ <= taken_);
}

void SummaryReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock,
               [this] { return stop_ || (next_ < paths_.size() && next_ < taken_ + kWindow); });
    --idle_;
    if (stop_) return;
    const std::size_t index = next_++;
    const BoundedText<30> path = paths_[index];
    const Text255 exclude_name = exclude_name_;
    const Text255 exclude_ext = exclude_ext_;
    ++in_flight_;
    lock.unlock();

    State state = State::kReady;
    DosError unavailable = kDosOk;
    Text255 summary;
    try {
      bool working_directory = false;
      summary = SummariseDirectory(platform_, exclude_name, exclude_ext, path, &unavailable,
                                   &working_directory);
      // The run changes its own directory as it goes: read at its turn.
      if (working_directory) state = State::kAtItsTurn;
    } catch (...) {
      // A failure is the writer's to meet, at its turn and on its thread.
      state = State::kAtItsTurn;
    }

    lock.lock();
    --in_flight_;
    // A tree ended meanwhile (End) leaves nothing to fill.
    if (index < paths_.size()) {
      Slot& slot = slots_[index % kWindow];
      slot.index = index;
      slot.state = state;
      slot.unavailable = unavailable;
      slot.summary = summary;
    }
    // The writer waits for one summary, End for the last in flight.
    if (index == waiting_for_ || (in_flight_ == 0 && ending_)) done_.notify_one();
  }
}
