// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_READ_AHEAD_HOST_H_
#define KROVEVE_PLATFORM_READ_AHEAD_HOST_H_

#include <functional>
#include <thread>
#include <utility>

#include "platform/platform.h"

// A reading thread a host started: waited for by Join, or when it goes.
class ReaderThread {
 public:
  explicit ReaderThread(std::thread thread) : thread_(std::move(thread)) {}
  // `join` waits for a thread the host started by other means.
  explicit ReaderThread(std::function<void()> join) : join_(std::move(join)) {}
  ReaderThread(ReaderThread&& other) noexcept
      : thread_(std::move(other.thread_)), join_(std::exchange(other.join_, nullptr)) {}
  ReaderThread& operator=(ReaderThread&&) = delete;
  ReaderThread(const ReaderThread&) = delete;
  ~ReaderThread() { Join(); }

  void Join() {
    if (thread_.joinable()) thread_.join();
    if (join_) std::exchange(join_, nullptr)();
  }

 private:
  std::thread thread_;
  std::function<void()> join_;
};

// What reading the board ahead on threads needs of the host, apart from the
// DOS services: a run without it reads everything on the one thread.
class ReadAheadHost {
 public:
  virtual ~ReadAheadHost() = default;

  // How many directory searches may run on threads of their own at once,
  // besides the calling one, leaving `run_handles` handles for the run's
  // own files: 0 where searches must stay on one thread (the searches, the
  // name look-ups and the handle tables are then not shared safely).
  virtual unsigned ConcurrentSearchLimit(unsigned run_handles) = 0;

  // The number of processors the run may use (its affinity, where the host
  // has one); at least 1.
  virtual unsigned OnlineProcessors() = 0;

  // True when `name` is a file of the directory the run works in (by any
  // name or link), or cannot be told apart from one: a file the run itself
  // may change.
  virtual bool InWorkingDirectory(const DosName& name) = 0;

  // Starts a thread that runs `body`, ready for the platform's searches and
  // for reading files (OpenRead, Read, Close) and for InWorkingDirectory
  // only; interrupts are never delivered to it. Its stack is sized to what a
  // reader needs where the host can size one (a run under a memory limit
  // then keeps its address space for the writer). Throws std::system_error
  // when the thread cannot start, std::bad_alloc without memory.
  virtual ReaderThread StartReader(std::function<void()> body) = 0;
};

#endif  // KROVEVE_PLATFORM_READ_AHEAD_HOST_H_
