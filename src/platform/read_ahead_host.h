// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_READ_AHEAD_HOST_H_
#define KROVEVE_PLATFORM_READ_AHEAD_HOST_H_

#include <functional>
#include <thread>

#include "platform/platform.h"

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
  // only; interrupts are never delivered to it.
  virtual std::thread StartThread(std::function<void()> body) = 0;
};

#endif  // KROVEVE_PLATFORM_READ_AHEAD_HOST_H_
