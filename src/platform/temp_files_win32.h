// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_TEMP_FILES_WIN32_H_
#define KROVEVE_PLATFORM_TEMP_FILES_WIN32_H_

#include <windows.h>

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
  // Closes the file of `slot` and moves it over `final_name`; on failure
  // the temporary is removed. The slot is free afterwards.
  DosError Finish(int slot, const std::wstring& final_name);
  // Closes the file of `slot`, removes it and frees the slot.
  void Drop(int slot);

 private:
  struct Temporary {
    std::wstring name;  // empty when the slot is free
    HANDLE handle = INVALID_HANDLE_VALUE;
  };
  friend void RemoveAllTemporaries();

  std::vector<Temporary> temporaries_;
};

// A temporary name for `final_name` (see temp_name.h) from the system's
// random numbers.
std::wstring TemporaryNameFor(const std::wstring& final_name);

// Closes and removes every temporary of the started registry; for a run
// ended by the console or a crash.
void RemoveAllTemporaries();

#endif  // KROVEVE_PLATFORM_TEMP_FILES_WIN32_H_
