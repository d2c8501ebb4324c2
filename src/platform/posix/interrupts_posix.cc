// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/posix/interrupts_posix.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/host_platform.h"
#include "publish/output_ledger.h"

namespace {

// The signals that end a run as an interrupt does: every signal whose
// default is to end the process, but for the crash signals below and
// SIGPIPE and SIGXFSZ, which become write errors. The real-time signals
// join them at run time (their numbers are the C library's to tell).
constexpr int kInterruptSignals[] = {
    SIGINT,    SIGQUIT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The signals of a fault in the program itself (or sent as one): the
// temporaries are removed, and the process then dies of the signal as it
// would have, core dump and all.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Calls `use` for every interrupt signal.
template <typename Use>
void ForEachInterruptSignal(Use use) {
  for (int s : kInterruptSignals) use(s);
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) use(s);
#endif
}

// A stack of its own for the crash handler, so that a run whose stack
// overflowed still removes its temporaries.
alignas(16) char g_crash_stack[64 * 1024];

// Inside a SignalGuard (a count, as guards may nest) a signal is held back
// until the guard ends.
volatile sig_atomic_t g_guarded = 0;
volatile sig_atomic_t g_held_back = 0;

// The lines an interrupt ends the run with, indexed by what it left:
// copied in before they are needed, as a handler may only write them out.
char g_interrupt_texts[kTreeLeftKinds][512];
volatile sig_atomic_t g_interrupt_sizes[kTreeLeftKinds] = {0, 0, 0};

// Writes the line that tells what the interrupt left. Only async-signal-safe
// calls: a handler calls it.
void SayInterrupted() {
  const auto which = static_cast<std::size_t>(OutputLedger::WhatSignalsFind());
  const char* text = g_interrupt_texts[which];
  std::size_t left = static_cast<std::size_t>(g_interrupt_sizes[which]);
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written <= 0) break;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Takes back what the run has not finished. Only async-signal-safe calls.
void TakeBack() {
  if (OutputLedger* ledger = OutputLedger::ForSignals()) ledger->TakeBack();
}

void EndOnInterrupt() {
  TakeBack();
  SayInterrupted();
  _exit(255);
}

void OnCrash(int signal_number) {
  TakeBack();
  // The handler was reset to the default as it was entered: the signal,
  // held until the handler returns (or met again at the faulting
  // instruction), ends the process as it would have.
  raise(signal_number);
}

void OnInterrupt(int) {
  if (g_guarded > 0) {
    g_held_back = 1;
    return;
  }
  EndOnInterrupt();
}

}  // namespace

SignalGuard::SignalGuard() {
  g_guarded = g_guarded + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

SignalGuard::~SignalGuard() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_guarded = g_guarded - 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A signal after this point finds no guard and ends the run itself.
  if (g_guarded == 0 && g_held_back) EndOnInterrupt();
}

BlockedInterrupts::BlockedInterrupts() {
  sigset_t set;
  sigemptyset(&set);
  ForEachInterruptSignal([&set](int s) { sigaddset(&set, s); });
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

BlockedInterrupts::~BlockedInterrupts() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void SetInterruptLines(const InterruptLines& texts) {
  for (std::size_t i = 0; i < kTreeLeftKinds; ++i) {
    // A signal meanwhile writes nothing rather than half a line.
    g_interrupt_sizes[i] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const std::size_t size = std::min(texts.lines[i].size(), sizeof g_interrupt_texts[i]);
    std::memcpy(g_interrupt_texts[i], texts.lines[i].data(), size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_interrupt_sizes[i] = static_cast<sig_atomic_t>(size);
  }
}

void InstallInterruptHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  // A signal held back by a guard returns to the call it interrupted, which
  // goes on as if nothing had come.
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  ForEachInterruptSignal([&action](int s) { sigaction(s, &action, nullptr); });

  stack_t crash_stack;
  std::memset(&crash_stack, 0, sizeof crash_stack);
  crash_stack.ss_sp = g_crash_stack;
  crash_stack.ss_size = sizeof g_crash_stack;
  const bool on_own_stack = sigaltstack(&crash_stack, nullptr) == 0;
  struct sigaction crash;
  std::memset(&crash, 0, sizeof crash);
  crash.sa_handler = OnCrash;
  crash.sa_flags = SA_RESETHAND | (on_own_stack ? SA_ONSTACK : 0);
  sigfillset(&crash.sa_mask);
  for (int s : kCrashSignals) sigaction(s, &crash, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file size limit then fails the write (EFBIG, a full disk) instead of
  // killing the run with its temporaries.
  signal(SIGXFSZ, SIG_IGN);
}
