// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/summary_read_ahead.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

// A listing file's name as a key, as the board spelled it but for its
// separators: two names in other letter cases may be two host files, and
// the writer reads each name as it stands.
std::string ListingKey(const BoundedText<30>& path) {
  std::string key(path.view());
  for (char& c : key) c = c == '/' ? '\\' : c;
  return key;
}

}  // namespace

SummaryReadAhead::SummaryReadAhead(Platform* platform, ReadAheadHost* host, unsigned workers,
                                   const Text255& exclude_name, const Text255& exclude_ext)
    : platform_(platform),
      host_(host),
      oversubscribed_(host != nullptr && workers > host->OnlineProcessors()),
      exclude_name_(exclude_name),
      exclude_ext_(exclude_ext) {
  if (workers == 0 || host_ == nullptr) return;
  slots_.resize(kWindow);
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    // A thread the machine cannot start (a memory or process limit) means
    // fewer readers, none at worst: the writer reads the rest itself.
    try {
      threads_.push_back(host_->StartReader([this] { Work(); }));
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
  for (ReaderThread& thread : threads_) thread.Join();
}

void SummaryReadAhead::Begin(const EntryTable& entries, const MenuPlan& plan) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_ = &entries;
    plan_ = &plan;
    reads_ = plan.reads.size();
    next_ = 0;
    taken_ = 0;
  }
  work_.notify_all();
}

void SummaryReadAhead::End() {
  std::unique_lock<std::mutex> lock(mutex_);
  reads_ = 0;
  next_ = 0;
  taken_ = 0;
  ending_ = true;
  done_.wait(lock, [this] { return in_flight_ == 0; });
  ending_ = false;
  entries_ = nullptr;
  plan_ = nullptr;
  for (Slot& slot : slots_) slot.state = State::kEmpty;
}

SummaryRequest SummaryReadAhead::RequestFor(const BoundedText<30>& path) {
  return {path, exclude_name_, exclude_ext_, &summaries_};
}

const BoundedText<30>& SummaryReadAhead::PathOf(const MenuPlan::Read& read) const {
  const Entry& entry = entries_->entry[read.entry];
  return read.kind == MenuPlan::Read::Kind::kListing ? entry.listing_path : entry.download_path;
}

bool SummaryReadAhead::TakeSlot(std::size_t read, Slot* result) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t index = taken_;
  if (plan_ == nullptr || read != index || read >= reads_) {
    throw std::logic_error("a read taken out of the plan's order");
  }
  if (threads_.empty()) {
    ++taken_;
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
  // Only now may a worker fill the slot again.
  slot.state = State::kEmpty;
  ++taken_;
  const bool wake = WindowOpened();
  lock.unlock();
  if (wake) work_.notify_all();
  return result->state == State::kReady;
}

DirectorySummary SummaryReadAhead::TakeSummary(std::size_t read) {
  Slot slot;
  // A summary read ahead is never of the run's own directory.
  if (TakeSlot(read, &slot)) return DirectorySummary{slot.text, slot.unavailable};
  return SummariseDirectory(platform_, RequestFor(PathOf(plan_->reads[read])));
}

bool SummaryReadAhead::TakeListing(std::size_t read, Text255* line, TextReader::LineEnd* end) {
  Slot slot;
  if (!TakeSlot(read, &slot)) return false;
  *line = slot.text;
  *end = slot.end;
  return true;
}

bool SummaryReadAhead::HoldsFiles(const BoundedText<30>& path) {
  return ::HoldsFiles(platform_, RequestFor(path));
}

bool SummaryReadAhead::WindowOpened() const {
  // Workers kept waiting by a full window are woken once half of it is
  // free, not for every result taken: each wake-up costs the writer a
  // system call, dearer on a warm board than the reading it saves.
  return idle_ > 0 && next_ < reads_ && (next_ + kWakeBatch <= taken_ + kWindow || next_ <= taken_);
}

SummaryReadAhead::State SummaryReadAhead::Read(const MenuPlan::Read& read, Text255* text,
                                               DosError* unavailable, TextReader::LineEnd* end) {
  const BoundedText<30>& path = PathOf(read);
  // A failure is the writer's to meet, at its turn and on its thread.
  try {
    if (read.kind == MenuPlan::Read::Kind::kSummary) {
      const DirectorySummary summary = SummariseDirectory(platform_, RequestFor(path));
      *text = summary.text;
      *unavailable = summary.unavailable;
      // The run changes its own directory as it goes: read at its turn.
      return summary.working_directory ? State::kAtItsTurn : State::kReady;
    }
    // A file the run may be writing, or may write before its turn, is read
    // at its turn, whatever name leads to it.
    if (host_->InWorkingDirectory(DosName(path.view()))) return State::kAtItsTurn;
    const std::string key = ListingKey(path);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto known = listings_.find(key);
      if (known != listings_.end()) {
        *text = known->second.text;
        *end = known->second.end;
        return State::kReady;
      }
    }
    TextReader listing;
    if (listing.Open(platform_, path.view(), nullptr) != kDosOk) return State::kAtItsTurn;
    try {
      *end = listing.ReadFirstLine(text);
    } catch (...) {
      listing.Close();  // the handle is released whatever the result
      throw;
    }
    listing.Close();
    std::lock_guard<std::mutex> lock(mutex_);
    if (listings_.size() < kMaxListings) listings_.emplace(key, Listing{*text, *end});
    return State::kReady;
  } catch (...) {
    return State::kAtItsTurn;
  }
}

void SummaryReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return stop_ || (next_ < reads_ && next_ < taken_ + kWindow); });
    --idle_;
    if (stop_) return;
    const std::size_t index = next_++;
    const MenuPlan::Read read = plan_->reads[index];
    ++in_flight_;
    lock.unlock();

    DosError unavailable = kDosOk;
    Text255 text;
    TextReader::LineEnd end = TextReader::LineEnd::kDataEnd;
    const State state = Read(read, &text, &unavailable, &end);
    // With more workers than processors, a worker that goes straight on to
    // the next read keeps a sibling that holds an earlier one off its
    // processor, and the writer, which needs results in order, waits for
    // that sibling. Letting it run first keeps the reads finishing in order.
    if (oversubscribed_) std::this_thread::yield();

    lock.lock();
    --in_flight_;
    // A tree ended meanwhile (End) leaves nothing to fill.
    if (index < reads_) {
      Slot& slot = slots_[index % kWindow];
      slot.index = index;
      slot.state = state;
      slot.unavailable = unavailable;
      slot.text = text;
      slot.end = end;
    }
    // The writer waits for one result, End for the last in flight.
    if (index == waiting_for_ || (in_flight_ == 0 && ending_)) done_.notify_one();
  }
}
