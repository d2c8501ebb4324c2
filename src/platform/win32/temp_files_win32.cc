// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#define _CRT_RAND_S  // rand_s, the system's own random numbers
#include "platform/win32/temp_files_win32.h"

#include <stdlib.h>

#include <cstdint>
#include <cstring>

#include "publish/temp_name.h"

namespace {

// Made before main: a handler may take it whenever it runs.
struct OutputsSection {
  CRITICAL_SECTION section;
  // Nothing deletes the section, so a handler's thread still running while the process exits can
  // enter it.
  OutputsSection() { InitializeCriticalSection(&section); }
} g_outputs_section;
CRITICAL_SECTION& g_outputs_lock = g_outputs_section.section;

// The attributes a file may have and still stand for a new output: those a
// file created by the run has, or may have without anyone missing them.
constexpr DWORD kPlainAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool IsPlainFile(const BY_HANDLE_FILE_INFORMATION& information) {
  // One bit outside the mask is enough to refuse: 0x20 (archive) passes, while 0x21 (archive and
  // read-only) leaves 0x1 and fails. Directories and reparse points carry bits of their own and
  // fail the same way.
  return (information.dwFileAttributes & ~kPlainAttributes) == 0 && information.nNumberOfLinks == 1;
}

// True when the next `size` bytes of `a` and `b` are the same.
bool SameBytes(HANDLE a, HANDLE b, std::uint64_t size) {
  char block_a[4096];
  char block_b[4096];
  while (size > 0) {
    // Reads both files from their current positions: 10000 bytes go as 4096, 4096 and 1808, and a
    // size of 0 compares equal unread.
    const DWORD want = size < sizeof block_a ? static_cast<DWORD>(size) : sizeof block_a;
    DWORD got_a = 0;
    DWORD got_b = 0;
    // A short read counts as a difference, so a file that shrank since its size was taken is never
    // reported the same.
    if (!ReadFile(a, block_a, want, &got_a, nullptr) || got_a != want) return false;
    if (!ReadFile(b, block_b, want, &got_b, nullptr) || got_b != want) return false;
    if (std::memcmp(block_a, block_b, want) != 0) return false;
    size -= want;
  }
  return true;
}

}  // namespace

bool RepeatsEarlierFile(HANDLE written, const BY_HANDLE_FILE_INFORMATION& information,
                        const std::wstring& final_name) {
  HANDLE earlier = OpenAsItIs(final_name, true);
  if (earlier == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION old;
  LARGE_INTEGER start;
  start.QuadPart = 0;
  // The order matters: `old` is filled before it is looked at, and unequal sizes end the test
  // before any byte is read. `written` is rewound because its position may be anywhere, while
  // `earlier`, just opened, stands at its start.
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

// A critical section lets its owning thread enter again, and each entry needs its own leave.
OutputsLock::OutputsLock() { EnterCriticalSection(&g_outputs_lock); }

OutputsLock::~OutputsLock() { LeaveCriticalSection(&g_outputs_lock); }

HANDLE OpenAsItIs(const std::wstring& name, bool read) {
  // Sharing everything keeps this handle from blocking others' writes, renames or deletes. The
  // reparse flag opens a link itself, and a directory opens only with backup semantics. The caller
  // closes the handle.
  return CreateFileW(name.c_str(), read ? GENERIC_READ : FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

void DrawRandom(std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    unsigned int value = 0;
    if (rand_s(&value) != 0) value = GetTickCount() * 2654435761u + static_cast<unsigned>(i);
    bytes[i] = static_cast<std::uint8_t>(value);
  }
}

std::wstring TemporaryNameFor(const std::wstring& final_name) {
  std::uint8_t random[kTemporaryRandomSize];
  DrawRandom(random, kTemporaryRandomSize);
  std::string suffix = TemporaryName("", random);  // ASCII
  // The final name stays wide throughout; widening char by char is right only for ASCII, which the
  // suffix is.
  return final_name + std::wstring(suffix.begin(), suffix.end());
}

bool StaysWhenSame(const std::wstring& final_name) {
  HANDLE file = OpenAsItIs(final_name, false);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  // The type is asked first because a name such as NUL opens a device, not a disk file.
  const bool plain = GetFileType(file) == FILE_TYPE_DISK &&
                     GetFileInformationByHandle(file, &information) && IsPlainFile(information);
  CloseHandle(file);
  return plain;
}

bool RemoveEntry(const std::wstring& name) {
  if (DeleteFileW(name.c_str())) return true;
  // A read-only file is refused with this error; after any other there is nothing to retry.
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  // Without backup semantics a directory does not open here, so it stays. The attribute change and
  // the deletion go through one handle, and so reach the same file even if its name is moved
  // meanwhile.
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
    // Zero here tells Windows to leave the attributes unchanged, so a file whose only attribute
    // was read-only (0x1) would keep it.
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

namespace {

StepMoveHook g_step_hook = nullptr;
int g_moves = 0;
bool g_counting = false;

}  // namespace

void SetStepMoveHook(StepMoveHook hook) { g_step_hook = hook; }

void CountStepMoves(bool on) {
  g_counting = on;
  // Switching off resets the count too, so each step's first move is 1.
  g_moves = 0;
}

void StepMoved() {
  if (!g_counting) return;
  ++g_moves;
  // Called after the count goes up, with the move already made.
  if (g_step_hook != nullptr) g_step_hook(g_moves);
}
