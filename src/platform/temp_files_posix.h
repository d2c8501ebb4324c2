// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_TEMP_FILES_POSIX_H_
#define KROVEVE_PLATFORM_TEMP_FILES_POSIX_H_

#include <signal.h>

#include <string>

// The temporary files of the outputs being written, kept where a signal
// handler can reach them without allocating, so an interrupt removes them
// all. A slot is claimed and released only under a SignalGuard.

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

// Remembers `temp_path` in a free slot and returns its number; -1 when every
// slot is taken or the path is too long.
int ClaimTempSlot(const std::string& temp_path);

// Makes room for `count` temporaries at once; once, before the interrupt
// handlers are installed. Without it no temporary can be claimed.
void ReserveTempSlots(int count);

// The path of the temporary of `slot`.
const char* TemporaryPath(int slot);

// Removes the temporary file of `slot` and frees the slot.
void DropTemporary(int slot);

// Gives the finished temporary of `slot` its real name, replacing a file
// there whole (`replaces`: one was there at its creation), and frees the
// slot; a failed swap or rename removes the temporary. Returns 0, or -1 with
// errno set.
int FinishTemporary(int slot, const char* final_path, bool replaces);

// Makes SIGINT, SIGQUIT, SIGTERM, SIGHUP and the other signals that end a
// process (alarms, user signals, CPU limit, SIGPOLL, SIGPWR, SIGSTKFLT, the
// real-time signals) end it with status 255 after removing every temporary
// file; the crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGTRAP, SIGSYS) remove them and then end it as they would have, on a
// stack of their own for the main thread; SIGPIPE and SIGXFSZ become write
// errors.
void InstallInterruptHandlers();

#endif  // KROVEVE_PLATFORM_TEMP_FILES_POSIX_H_
