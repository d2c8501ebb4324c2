// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_TEMP_FILES_WIN32_H_
#define KROVEVE_PLATFORM_TEMP_FILES_WIN32_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/dos_error.h"

// The temporary files of the outputs being written: each is created under a
// name nobody can guess, only where nothing stands, and either moved over
// its output's name when finished or removed. One registry per process, for
// the console control and crash handlers too, which run on threads of their
// own.
class WindowsTemporaries {
 public:
  // Makes this the registry RemoveAllTemporaries clears.
  void Start();

  // Creates a temporary for the output `final_name`; its slot, or -1 with
  // the Windows error in `*error`.
  int Create(const std::wstring& final_name, HANDLE* file, DWORD* error);
  // Closes the file of `slot`, finished: it waits for PutInPlace, in the
  // order closed. On failure the temporary is removed.
  DosError Close(int slot, const std::wstring& final_name);
  // Moves every finished temporary over its output, in the order closed;
  // the error and the output of the first that fails (it and those after
  // it stay finished, for DropFinished).
  DosError PutInPlace(std::wstring* failed);
  // Removes every finished temporary.
  void DropFinished();
  // Closes the file of `slot`, removes it and frees the slot.
  void Drop(int slot);

  // An output created and not yet put in place: its final name, its
  // temporary's name, and whether it is still being written; its size when
  // finished.
  struct Output {
    std::wstring final_name;
    std::wstring temp_name;
    bool writing = false;
    std::uint64_t size = 0;
  };
  // The finished outputs in the order closed, then those being written.
  std::vector<Output> Outputs();

 private:
  struct Temporary {
    std::wstring name;  // empty when the slot is free
    HANDLE handle = INVALID_HANDLE_VALUE;
  };
  friend void RemoveAllTemporaries();

  std::vector<Temporary> temporaries_;
  struct Pending {
    int slot;
    std::wstring final_name;
    std::uint64_t size;
  };
  std::vector<Pending> finished_;
};

// A temporary name for `final_name` (see temp_name.h) from the system's
// random numbers.
std::wstring TemporaryNameFor(const std::wstring& final_name);

// Closes and removes every temporary of the started registry; for a run
// ended by the console or a crash.
void RemoveAllTemporaries();

#endif  // KROVEVE_PLATFORM_TEMP_FILES_WIN32_H_
