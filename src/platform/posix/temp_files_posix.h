// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_TEMP_FILES_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_TEMP_FILES_POSIX_H_

#include <sys/types.h>

#include <string>

#include "platform/posix/file_identity_posix.h"
#include "platform/posix/interrupts_posix.h"

// The temporary files of the outputs being written, kept where a signal
// handler can reach them without allocating, so an interrupt removes them
// all. A slot is claimed and released only under a SignalGuard.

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
// that a failed step could not put back stays where it is. Returns -1 with
// errno set when the temporary could not be removed, else 0.
int DropTemporary(int slot);

// The final step, in three parts: SwapInTemporary for each output, then
// either UndoSwaps, or CommitSwaps and RemoveEarlier for each; EndSwaps
// closes it. A crash or interrupt before CommitSwaps takes every swap back;
// after it, removes the earlier files. The real name of a temporary is its
// path without the temporary's suffix.

// Puts the finished temporary of `slot` at its real name `final_path`,
// taking the earlier file there (`replaces`: one was there at its creation)
// to the temporary's name, where it stays until removed; `spare_path` is a
// free name for a host that cannot swap two names. What then stands at the
// real name must be the file `identity` describes, else the swap is taken
// back. Returns 0, or -1 with errno set and the names as they were.
int SwapInTemporary(int slot, const char* final_path, bool replaces, const FileIdentity& identity,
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

// What a run broken into now leaves: the earlier tree, the new one whole,
// or a failed step partly undone; for the line it ends with.
enum class LeftByInterrupt { kEarlierKept = 0, kNewWhole = 1, kMixed = 2 };
LeftByInterrupt WhatInterruptLeaves();

// Takes back a final step not yet whole and removes every temporary, as an
// interrupt or a crash must. Only async-signal-safe calls: a handler calls it.
void TakeBackTemporaries();

#endif  // KROVEVE_PLATFORM_POSIX_TEMP_FILES_POSIX_H_
