// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_WIN32_TEMP_FILES_WIN32_H_
#define KROVEVE_PLATFORM_WIN32_TEMP_FILES_WIN32_H_

#include <windows.h>

#include <cstdint>
#include <string>

// The facts of the outputs' files the Windows host tells the ledger
// (publish/output_ledger.h), and the lock its handlers wait on.

// Held by every call that changes an output and its record together, by
// the final step, and by the console and crash handlers, which run on
// threads of their own: a handler waits for the step to end, whole or
// taken back; a crash inside it (the same thread) is let in.
class OutputsLock {
 public:
  OutputsLock();
  ~OutputsLock();
  OutputsLock(const OutputsLock&) = delete;
  OutputsLock& operator=(const OutputsLock&) = delete;
};

// Opens what stands at `name` itself, a link or a directory too, for
// reading its information (and its bytes when `read`).
HANDLE OpenAsItIs(const std::wstring& name, bool read);

// A file's index on its volume.
inline std::uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& information) {
  return (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
}

// Fills `bytes` from the system's random numbers.
void DrawRandom(std::uint8_t* bytes, std::size_t size);

// A temporary name for `final_name` (see temp_name.h) from the system's
// random numbers.
std::wstring TemporaryNameFor(const std::wstring& final_name);

// True when the file at `final_name` may stay in place of an output whose
// bytes it holds: a plain file of one name whose attributes are no more
// than a new file's (a hidden or system file would lose them).
bool StaysWhenSame(const std::wstring& final_name);

// True when the closed output `written`, which `information` describes,
// holds the bytes of the file at `final_name`, and that file may stay in
// its place. Any trouble reading it only means the output replaces it.
bool RepeatsEarlierFile(HANDLE written, const BY_HANDLE_FILE_INFORMATION& information,
                        const std::wstring& final_name);

// Removes the entry at `name` itself (a link, never what it leads to), one
// with the read-only attribute too, as a POSIX unlink ignores the file's
// mode; true when it is gone. A file that stays keeps its attributes.
bool RemoveEntry(const std::wstring& name);

// For tests: called with the count of moves a final step has made, after
// each, to stop it there as a kill would.
using StepMoveHook = void (*)(int moves);
void SetStepMoveHook(StepMoveHook hook);
// Counts the moves from 0 while `on` (the final step); a move made tells it.
void CountStepMoves(bool on);
void StepMoved();

#endif  // KROVEVE_PLATFORM_WIN32_TEMP_FILES_WIN32_H_
