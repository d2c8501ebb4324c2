// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#define _CRT_RAND_S  // rand_s, the system's own random numbers
#include "platform/win32/temp_files_win32.h"

#include <stdlib.h>

#include <cstdint>
#include <cstring>

#include "platform/win32/windows_error.h"
#include "publish/temp_name.h"

namespace {

CRITICAL_SECTION g_temp_lock;

// The attributes a file may have and still stand for a new output: those a
// file created by the run has, or may have without anyone missing them.
constexpr DWORD kPlainAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsPlainFile(const BY_HANDLE_FILE_INFORMATION& information) {
  return (information.dwFileAttributes & ~kPlainAttributes) == 0 && information.nNumberOfLinks == 1;
}

// True when the next `size` bytes of `a` and `b` are the same.
bool SameBytes(HANDLE a, HANDLE b, std::uint64_t size) {
  char block_a[4096];
  char block_b[4096];
  while (size > 0) {
    const DWORD want = size < sizeof block_a ? static_cast<DWORD>(size) : sizeof block_a;
    DWORD got_a = 0;
    DWORD got_b = 0;
    if (!ReadFile(a, block_a, want, &got_a, nullptr) || got_a != want) return false;
    if (!ReadFile(b, block_b, want, &got_b, nullptr) || got_b != want) return false;
    if (std::memcmp(block_a, block_b, want) != 0) return false;
    size -= want;
  }
  return true;
}

// True when the closed output `written`, which `information` describes,
// holds the bytes of the file at `final_name`, and that file may stay in
// its place. Any trouble reading it only means the output replaces it.
bool RepeatsEarlierFile(HANDLE written, const BY_HANDLE_FILE_INFORMATION& information,
                        const std::wstring& final_name) {
  HANDLE earlier = OpenAsItIs(final_name, true);
  if (earlier == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION old;
  LARGE_INTEGER start;
  start.QuadPart = 0;
  const bool same =
      GetFileType(earlier) == FILE_TYPE_DISK && GetFileInformationByHandle(earlier, &old) &&
      IsPlainFile(old) && old.nFileSizeHigh == information.nFileSizeHigh &&
      old.nFileSizeLow == information.nFileSizeLow &&
      SetFilePointerEx(written, start, nullptr, FILE_BEGIN) &&
      SameBytes(written, earlier,
                (static_cast<std::uint64_t>(old.nFileSizeHigh) << 32) | old.nFileSizeLow);
  CloseHandle(earlier);
  return same;
}

}  // namespace

WindowsTemporaries* WindowsTemporaries::started_ = nullptr;

TemporariesLock::TemporariesLock() { EnterCriticalSection(&g_temp_lock); }

TemporariesLock::~TemporariesLock() { LeaveCriticalSection(&g_temp_lock); }

HANDLE OpenAsItIs(const std::wstring& name, bool read) {
  return CreateFileW(name.c_str(), read ? GENERIC_READ : FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::wstring TemporaryNameFor(const std::wstring& final_name) {
  std::uint8_t random[kTemporaryRandomSize];
  for (std::size_t i = 0; i < kTemporaryRandomSize; ++i) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) value = GetTickCount() * 2654435761u + static_cast<unsigned>(i);
    random[i] = static_cast<std::uint8_t>(value);
  }
  std::string suffix = TemporaryName("", random);  // ASCII
  return final_name + std::wstring(suffix.begin(), suffix.end());
}

bool StaysWhenSame(const std::wstring& final_name) {
  HANDLE file = OpenAsItIs(final_name, false);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool plain = GetFileType(file) == FILE_TYPE_DISK &&
                     GetFileInformationByHandle(file, &information) && IsPlainFile(information);
  CloseHandle(file);
  return plain;
}

void WindowsTemporaries::Start() {
  if (started_ == nullptr) InitializeCriticalSection(&g_temp_lock);
  started_ = this;
}

int WindowsTemporaries::Create(const std::wstring& final_name, HANDLE* file, DWORD* error) {
  std::wstring temp;
  *file = INVALID_HANDLE_VALUE;
  *error = 0;
  EnterCriticalSection(&g_temp_lock);
  for (int attempt = 0; attempt < 100 && *file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = TemporaryNameFor(final_name);
    // Readable while written: the run reads an output it is writing, as DOS
    // would let it; and by this handle, to compare it with its earlier file.
    *file = CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    *error = GetLastError();
    if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS) break;
  }
  int slot = -1;
  if (*file != INVALID_HANDLE_VALUE) {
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
  // The slow part without the lock, which the run's readers take: only this
  // caller uses the slot's file until it is closed.
  EnterCriticalSection(&g_temp_lock);
  const HANDLE handle = temporaries_[slot].handle;
  LeaveCriticalSection(&g_temp_lock);
  DosError result = kDosOk;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) result = WindowsError(GetLastError());
  const bool unchanged = result == kDosOk && RepeatsEarlierFile(handle, information, final_name);
  // Its data on disk before the final step puts it anywhere: a power cut
  // then leaves one tree or the other, never empty files. One that is
  // dropped needs none.
  if (result == kDosOk && !unchanged && !FlushFileBuffers(handle)) {
    result = WindowsError(GetLastError());
  }
  if (!CloseHandle(handle) && result == kDosOk) result = WindowsError(GetLastError());

  EnterCriticalSection(&g_temp_lock);
  Temporary& temporary = temporaries_[slot];
  temporary.handle = INVALID_HANDLE_VALUE;
  if (result != kDosOk || unchanged) {
    DeleteFileW(temporary.name.c_str());
    temporary = Temporary{};
  }
  if (result == kDosOk) {
    // One that repeats its earlier file is that file from now on.
    finished_.push_back(
        {unchanged ? -1 : slot, final_name,
         (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow,
         information.dwVolumeSerialNumber, FileIndex(information)});
  }
  LeaveCriticalSection(&g_temp_lock);
  return result;
}

void WindowsTemporaries::DropFinished() {
  EnterCriticalSection(&g_temp_lock);
  for (const Pending& file : finished_) {
    if (file.slot < 0) continue;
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
    outputs.push_back({file.final_name,
                       file.slot < 0 ? file.final_name : temporaries_[file.slot].name, false,
                       file.size});
  }
  for (const Temporary& temporary : temporaries_) {
    if (temporary.name.empty() || temporary.handle == INVALID_HANDLE_VALUE) continue;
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

bool RemoveEntry(const std::wstring& name) {
  if (DeleteFileW(name.c_str())) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  HANDLE file = CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic{};
  bool gone = false;
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    const DWORD attributes = basic.FileAttributes;
    basic.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) {
      FILE_DISPOSITION_INFO disposition{TRUE};
      gone = SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
      if (!gone) {
        basic.FileAttributes = attributes;
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
      }
    }
  }
  CloseHandle(file);
  return gone;
}
