// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/summary_read_ahead.h"

#include <system_error>
#include <utility>

#include "dos/text_file.h"
#include "tree/directory_summary.h"

SummaryReadAhead::SummaryReadAhead(Platform* platform, unsigned workers)
    : platform_(platform), oversubscribed_(workers > platform->OnlineProcessors()) {
  if (workers == 0) return;
  slots_.resize(kWindow);
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    // A thread the machine cannot start (a memory or process limit) means
    // fewer readers, none at worst: the writer reads the rest itself.
    try {
      threads_.push_back(platform_->StartThread([this] { Work(); }));
    } catch (const std::system_error&) {
      break;
    }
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
                             std::vector<Job> jobs) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    exclude_name_ = exclude_name;
    exclude_ext_ = exclude_ext;
    jobs_ = std::move(jobs);
    next_ = 0;
    taken_ = 0;
  }
  work_.notify_all();
}

void SummaryReadAhead::End() {
  std::unique_lock<std::mutex> lock(mutex_);
  jobs_.clear();
  next_ = 0;
  taken_ = 0;
  ending_ = true;
  done_.wait(lock, [this] { return in_flight_ == 0; });
  ending_ = false;
  for (Slot& slot : slots_) slot.state = State::kEmpty;
}

bool SummaryReadAhead::TakeSlot(bool listing, std::uint16_t item, Slot* result) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t index = taken_;
  // Anything the plan did not foresee is read here, as it always was.
  if (threads_.empty() || index >= jobs_.size() || jobs_[index].item != item ||
      jobs_[index].listing != listing) {
    return false;
  }
  if (next_ <= index) {
    // No worker has it yet: the writer reads it itself rather than wait.
    next_ = index + 1;
    ++taken_;
    const bool wake = WindowOpened();
    lock.unlock();
    if (wake) work_.notify_all();
    return false;
  }
  Slot& slot = slots_[index % kWindow];
  waiting_for_ = index;
  done_.wait(lock, [&] { return slot.index == index && slot.state != State::kEmpty; });
  waiting_for_ = kNobody;
  *result = slot;
  slot.state = State::kEmpty;
  // Only now may a worker fill the slot again.
  ++taken_;
  const bool wake = WindowOpened();
  lock.unlock();
  if (wake) work_.notify_all();
  return true;
}

Text255 SummaryReadAhead::Take(std::uint16_t item, const BoundedText<30>& path,
                               DosError* unavailable) {
  Slot slot;
  if (TakeSlot(false, item, &slot) && slot.state == State::kReady) {
    *unavailable = slot.unavailable;
    return slot.text;
  }
  return SummariseDirectory(platform_, exclude_name_, exclude_ext_, path, unavailable);
}

bool SummaryReadAhead::TakeListing(std::uint16_t item, Text255* line) {
  Slot slot;
  if (TakeSlot(true, item, &slot) && slot.state == State::kReady) {
    *line = slot.text;
    return true;
  }
  return false;
}

bool SummaryReadAhead::WindowOpened() const {
  // Workers kept waiting by a full window are woken once half of it is
  // free, not for every result taken: each wake-up costs the writer a
  // system call, dearer on a warm board than the reading it saves.
  return idle_ > 0 && next_ < jobs_.size() &&
         (next_ + kWakeBatch <= taken_ + kWindow || next_ <= taken_);
}

SummaryReadAhead::State SummaryReadAhead::Read(const Job& job, const Text255& exclude_name,
                                               const Text255& exclude_ext, Text255* text,
                                               DosError* unavailable) {
  // A failure is the writer's to meet, at its turn and on its thread.
  try {
    if (!job.listing) {
      bool working_directory = false;
      *text = SummariseDirectory(platform_, exclude_name, exclude_ext, job.path, unavailable,
                                 &working_directory);
      // The run changes its own directory as it goes: read at its turn.
      return working_directory ? State::kAtItsTurn : State::kReady;
    }
    if (platform_->InWorkingDirectory(DosName(job.path.view()))) return State::kAtItsTurn;
    TextReader listing;
    if (listing.Open(platform_, job.path.view(), nullptr) != kDosOk) return State::kAtItsTurn;
    try {
      listing.ReadLine(text);
    } catch (...) {
      listing.Close();  // the handle is released whatever the result
      throw;
    }
    listing.Close();
    return State::kReady;
  } catch (...) {
    return State::kAtItsTurn;
  }
}

void SummaryReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock,
               [this] { return stop_ || (next_ < jobs_.size() && next_ < taken_ + kWindow); });
    --idle_;
    if (stop_) return;
    const std::size_t index = next_++;
    const Job job = jobs_[index];
    const Text255 exclude_name = exclude_name_;
    const Text255 exclude_ext = exclude_ext_;
    ++in_flight_;
    lock.unlock();

    DosError unavailable = kDosOk;
    Text255 text;
    const State state = Read(job, exclude_name, exclude_ext, &text, &unavailable);
    // With more workers than processors, a worker that goes straight on to
    // the next job keeps a sibling that holds an earlier one off its
    // processor, and the writer, which needs results in order, waits for
    // that sibling. Letting it run first keeps the jobs finishing in order.
    if (oversubscribed_) std::this_thread::yield();

    lock.lock();
    --in_flight_;
    // A tree ended meanwhile (End) leaves nothing to fill.
    if (index < jobs_.size()) {
      Slot& slot = slots_[index % kWindow];
      slot.index = index;
      slot.state = state;
      slot.unavailable = unavailable;
      slot.text = text;
    }
    // The writer waits for one result, End for the last in flight.
    if (index == waiting_for_ || (in_flight_ == 0 && ending_)) done_.notify_one();
  }
}
