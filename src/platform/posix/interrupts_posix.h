// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_INTERRUPTS_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_INTERRUPTS_POSIX_H_

#include <signal.h>

// The signals that end a run: they remove the run's temporaries first, and
// an interrupt says what it left.

// Holds back the interrupt signals while a temporary file and its slot
// change together, so a handler never misses a file or removes a finished
// one: a signal that comes meanwhile ends the run when the guard ends. It
// costs no system call, as it guards every file made and finished. For the
// thread that takes the signals (the main one).
class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

// Blocks the interrupt signals in the calling thread while it lives; a
// thread started meanwhile keeps them blocked for good.
class BlockedInterrupts {
 public:
  BlockedInterrupts();
  ~BlockedInterrupts();
  BlockedInterrupts(const BlockedInterrupts&) = delete;
  BlockedInterrupts& operator=(const BlockedInterrupts&) = delete;

 private:
  sigset_t saved_;
};

// Makes SIGINT, SIGQUIT, SIGTERM, SIGHUP and the other signals that end a
// process (alarms, user signals, CPU limit, SIGPOLL, SIGPWR, SIGSTKFLT, the
// real-time signals) end it with status 255 after removing every temporary
// file; the crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGTRAP, SIGSYS) remove them and then end it as they would have, on a
// stack of their own for the main thread; SIGPIPE and SIGXFSZ become write
// errors.
void InstallInterruptHandlers();

#endif  // KROVEVE_PLATFORM_POSIX_INTERRUPTS_POSIX_H_
