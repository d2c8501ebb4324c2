// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#define _CRT_RAND_S  // rand_s, the system's own random numbers
#include "platform/temp_files_win32.h"

#include <stdlib.h>

#include <cstdint>

#include "platform/temp_name.h"
#include "platform/windows_error.h"

namespace {

// Keeps each output under a temporary name until it is moved over its real name or deleted. Create
// opens a file and registers it in a slot; a successful Close keeps the slot and queues it in
// finished_. PutInPlace then renames the queued files and DropFinished deletes them, while Drop
// gives up a file by its slot. One lock covers slots and queue in all of these, because
// RemoveAllTemporaries may come from another thread. Start must run first, as it sets that lock
// up.
CRITICAL_SECTION g_temp_lock;
WindowsTemporaries* g_registry = nullptr;

}  // namespace

std::wstring TemporaryNameFor(const std::wstring& final_name) {
  std::uint8_t random[kTemporaryRandomSize];
  for (std::size_t i = 0; i < kTemporaryRandomSize; ++i) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) value = GetTickCount() * 2654435761u + static_cast<unsigned>(i);
    random[i] = static_cast<std::uint8_t>(value);
  }
  // An empty name yields just the mark and random part, so widening it character by character is
  // exact and final_name never leaves UTF-16.
  std::string suffix = TemporaryName("", random);  // ASCII
  return final_name + std::wstring(suffix.begin(), suffix.end());
}

void WindowsTemporaries::Start() {
  // A critical section may be initialized only once, so a later Start changes just the registry.
  if (g_registry == nullptr) InitializeCriticalSection(&g_temp_lock);
  g_registry = this;
}

int WindowsTemporaries::Create(const std::wstring& final_name, HANDLE* file, DWORD* error) {
  std::wstring temp;
  *file = INVALID_HANDLE_VALUE;
  *error = 0;
  // Held from creation until the slot is filled, so RemoveAllTemporaries cannot run between the
  // two and miss the new file.
  EnterCriticalSection(&g_temp_lock);
  for (int attempt = 0; attempt < 100 && *file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = TemporaryNameFor(final_name);
    // Readable while written: the run reads an output it is writing, as DOS
    // would let it.
    *file = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    *error = GetLastError();
    // Only a name already taken is worth another draw; other errors would come back each time.
    if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS) break;
  }
  int slot = -1;
  if (*file != INVALID_HANDLE_VALUE) {
    // Freed slots are reused and the vector never shrinks, so the numbers callers hold stay valid.
    for (std::size_t i = 0; i < temporaries_.size() && slot < 0; ++i) {
      if (temporaries_[i].name.empty()) slot = static_cast<int>(i);
    }
    if (slot < 0) {
      slot = static_cast<int>(temporaries_.size());
      temporaries_.emplace_back();
    }
    temporaries_[slot] = Temporary{temp, *file};
  }
  LeaveCriticalSection(&g_temp_lock);
  return slot;
}

DosError WindowsTemporaries::Close(int slot, const std::wstring& final_name) {
  EnterCriticalSection(&g_temp_lock);
  Temporary& temporary = temporaries_[slot];
  DosError result = kDosOk;
  LARGE_INTEGER size;
  size.QuadPart = 0;
  // The size has to be read while the handle is open; if closing fails too, this first error is
  // the one returned.
  if (!GetFileSizeEx(temporary.handle, &size)) result = WindowsError(GetLastError());
  if (!CloseHandle(temporary.handle) && result == kDosOk) result = WindowsError(GetLastError());
  // A name without a handle marks a finished file: the slot stays taken, and Outputs and
  // RemoveAllTemporaries know not to use the handle.
  temporary.handle = INVALID_HANDLE_VALUE;
  if (result != kDosOk) {
    DeleteFileW(temporary.name.c_str());
    temporary = Temporary{};
  } else {
    finished_.push_back({slot, final_name, static_cast<std::uint64_t>(size.QuadPart)});
  }
  LeaveCriticalSection(&g_temp_lock);
  return result;
}

DosError WindowsTemporaries::PutInPlace(std::wstring* failed) {
  failed->clear();
  EnterCriticalSection(&g_temp_lock);
  DosError result = kDosOk;
  std::size_t done = 0;
  for (; done < finished_.size(); ++done) {
    Temporary& temporary = temporaries_[finished_[done].slot];
    if (!MoveFileExW(temporary.name.c_str(), finished_[done].final_name.c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
      result = WindowsError(GetLastError());
      *failed = finished_[done].final_name;
      break;
    }
    temporary = Temporary{};
  }
  // Only the files already moved leave the queue. If the second of three fails, done is 1 and the
  // last two stay for DropFinished.
  finished_.erase(finished_.begin(), finished_.begin() + static_cast<std::ptrdiff_t>(done));
  LeaveCriticalSection(&g_temp_lock);
  return result;
}

void WindowsTemporaries::DropFinished() {
  EnterCriticalSection(&g_temp_lock);
  for (const Pending& file : finished_) {
    DeleteFileW(temporaries_[file.slot].name.c_str());
    temporaries_[file.slot] = Temporary{};
  }
  finished_.clear();
  LeaveCriticalSection(&g_temp_lock);
}

std::vector<WindowsTemporaries::Output> WindowsTemporaries::Outputs() {
  std::vector<Output> outputs;
  EnterCriticalSection(&g_temp_lock);
  for (const Pending& file : finished_) {
    outputs.push_back({file.final_name, temporaries_[file.slot].name, false, file.size});
  }
  for (const Temporary& temporary : temporaries_) {
    // Skips free slots and also finished files, which the loop above has listed.
    if (temporary.name.empty() || temporary.handle == INVALID_HANDLE_VALUE) continue;
    // The mark's 9 characters, 12 random ones and the "~" make 22; cutting them off gives back the
    // final name.
    const std::size_t tail = kTemporaryMark.size() + kTemporaryRandomSize + 1;
    outputs.push_back(
        {temporary.name.substr(0, temporary.name.size() - tail), temporary.name, true, 0});
  }
  LeaveCriticalSection(&g_temp_lock);
  return outputs;
}

void WindowsTemporaries::Drop(int slot) {
  EnterCriticalSection(&g_temp_lock);
  Temporary& temporary = temporaries_[slot];
  if (temporary.handle != INVALID_HANDLE_VALUE) CloseHandle(temporary.handle);
  DeleteFileW(temporary.name.c_str());
  temporary = Temporary{};
  LeaveCriticalSection(&g_temp_lock);
}

void RemoveAllTemporaries() {
  // Before Start the lock is not initialized and must not be entered.
  if (g_registry == nullptr) return;
  // An open file cannot be deleted on Windows: close it first.
  EnterCriticalSection(&g_temp_lock);
  for (WindowsTemporaries::Temporary& temporary : g_registry->temporaries_) {
    if (temporary.name.empty()) continue;
    if (temporary.handle != INVALID_HANDLE_VALUE) CloseHandle(temporary.handle);
    DeleteFileW(temporary.name.c_str());
  }
  LeaveCriticalSection(&g_temp_lock);
}
