// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_TEMP_FILES_POSIX_H_
#define KROVEVE_PLATFORM_TEMP_FILES_POSIX_H_

#include <signal.h>
#include <sys/types.h>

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

// True when ReserveTempSlots could not have the memory for its slots: no
// temporary can be made, for want of memory.
bool TempSlotsMissing();

// Makes room for `count` temporaries at once; once, before the interrupt
// handlers are installed. Without it, or without the memory for it, no
// temporary can be claimed.
void ReserveTempSlots(int count);

// The path of the temporary of `slot`.
const char* TemporaryPath(int slot);

// Removes the temporary file of `slot` and frees the slot; an earlier file
// that a failed step could not put back stays where it is.
void DropTemporary(int slot);

// The final step, in three parts: SwapInTemporary for each output, then
// either UndoSwaps, or CommitSwaps and RemoveEarlier for each; EndSwaps
// closes it. A crash or interrupt before CommitSwaps takes every swap back;
// after it, removes the earlier files. The real name of a temporary is its
// path without the temporary's suffix.

// Puts the finished temporary of `slot` at its real name `final_path`,
// taking the earlier file there (`replaces`: one was there at its creation)
// to the temporary's name, where it stays until removed; `spare_path` is a
// free name for a host that cannot swap two names. What then stands at the
// real name must be the file `device` and `node`, else the swap is taken
// back. Returns 0, or -1 with errno set and the names as they were.
int SwapInTemporary(int slot, const char* final_path, bool replaces, dev_t device, ino_t node,
                    const char* spare_path);

// Takes back every swap made, newest first; the number that could not be
// (their earlier files stay at the temporaries' names).
int UndoSwaps();

// Every swap of the step is made: from now on the new files stay.
void CommitSwaps();

// Removes the earlier file that the swap of `slot` left at its name, and
// frees the slot. Returns 0, or -1 with errno set (the slot freed all the
// same, the file left).
int RemoveEarlier(int slot);

// The step is over.
void EndSwaps();

// Where the file of `slot` stands: true while its earlier file is at the
// temporary's name.
bool HoldsEarlierFile(int slot);

// True while the new file of `slot` stands at a name that was free and could
// not be taken back from there.
bool HoldsNewFileInPlace(int slot);

// The lines an interrupt writes on standard error: nothing new in place,
// the new tree in place, or a failed step left partly undone. Each is kept
// to its first 511 bytes.
void SetInterruptTexts(const std::string& earlier_kept, const std::string& new_whole,
                       const std::string& mixed);

// Makes SIGINT, SIGQUIT, SIGTERM, SIGHUP and the other signals that end a
// process (alarms, user signals, CPU limit, SIGPOLL, SIGPWR, SIGSTKFLT, the
// real-time signals) end it with status 255 after removing every temporary
// file; the crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGTRAP, SIGSYS) remove them and then end it as they would have, on a
// stack of their own for the main thread; SIGPIPE and SIGXFSZ become write
// errors.
void InstallInterruptHandlers();

#endif  // KROVEVE_PLATFORM_TEMP_FILES_POSIX_H_
