// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The text kroveve-levels gives the sysop's editor on Windows.
#include <cstdlib>
#include <string>

#include "platform/win32/platform_win32.h"

namespace {

// The most an edited text may hold: a list of 500 records is under 100 KiB.
constexpr DWORD kMostTextBytes = 4u << 20;

}  // namespace

// Makes the file under a fresh random name and keeps its wide path in edit_text_, which RunEditor,
// ReadEditText and RemoveEditText work from. `path` gets only a code page 437 copy, where a
// character may have become '?'. On failure `path` is empty and edit_text_ is as it was.
DosError Win32Platform::CreateEditText(std::string_view bytes, HostPathText* path) {
  path->Clear();
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return WindowsError(GetLastError());
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring name;
  for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    // "kroveve-levels.kroveve-<12>~" made "kroveve-levels-<12>.txt".
    name = TemporaryNameFor(std::wstring(folder) + L"kroveve-levels");
    // The mark starts at size - 1 - 12 - its own length: with a 9-character mark the last part has
    // 36 characters, so the cut is at 14, right after kroveve-levels.
    name.replace(name.size() - 1 - kTemporaryRandomSize - kTemporaryMark.size(),
                 kTemporaryMark.size(), L"-");
    name.back() = L'.';
    name += L"txt";
    file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    // CREATE_NEW refuses a name that is taken, and only that error leads to another name; attempts
    // 0 to 100 allow 101 tries.
    if (file == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
      return WindowsError(GetLastError());
    }
  }
  DWORD wrote = 0;
  const bool written =
      bytes.size() <= kMostTextBytes &&
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
      wrote == bytes.size();
  const DWORD error = written ? ERROR_SUCCESS : GetLastError();
  // Closed before the delete below: this handle shares nothing, so the file could not be deleted
  // while it is open.
  CloseHandle(file);
  if (!written) {
    DeleteFileW(name.c_str());
    return error == ERROR_SUCCESS ? kDosDiskFull : WindowsError(error);
  }
  edit_text_ = name;
  path->Assign(Cp437FromWide(name, '?'));
  return kDosOk;
}

DosError Win32Platform::RunEditor(std::string_view editor, const HostPathText&, int* status) {
  *status = 1;
  if (edit_text_.empty()) return kDosFileNotFound;
  // The editor's text goes in unquoted, so it may carry its own options; the path is quoted
  // because the temporary folder's name may hold spaces.
  const std::wstring command = (editor.empty() ? std::wstring(L"notepad") : WideFromCp437(editor)) +
                               L" \"" + edit_text_ + L"\"";
  // Ctrl-C is the editor's while it runs.
  SetConsoleCtrlHandler(nullptr, TRUE);
  const int result = _wsystem(command.c_str());
  SetConsoleCtrlHandler(nullptr, FALSE);
  if (result == -1) return kDosFileNotFound;
  *status = result;
  return kDosOk;
}

DosError Win32Platform::ReadEditText(const HostPathText&, std::string* bytes) {
  bytes->clear();
  if (edit_text_.empty()) return kDosFileNotFound;
  HANDLE file = CreateFileW(edit_text_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return WindowsError(GetLastError());
  LARGE_INTEGER size;
  // The size is checked before the buffer grows, so a text beyond 4 MiB is refused unread.
  if (!GetFileSizeEx(file, &size) || size.QuadPart > kMostTextBytes) {
    CloseHandle(file);
    return kDosNotEnoughMemory;
  }
  bytes->resize(static_cast<std::size_t>(size.QuadPart));
  DWORD got = 0;
  // An emptied file is a good read of zero bytes; one that yields fewer bytes than its size is a
  // failure.
  const bool read = bytes->empty() || (ReadFile(file, bytes->data(),
                                                static_cast<DWORD>(bytes->size()), &got, nullptr) &&
                                       got == bytes->size());
  const DWORD error = read ? ERROR_SUCCESS : GetLastError();
  CloseHandle(file);
  if (!read) return error == ERROR_SUCCESS ? kDosShortRead : WindowsError(error);
  return kDosOk;
}

void Win32Platform::RemoveEditText(const HostPathText&) {
  if (edit_text_.empty()) return;
  DeleteFileW(edit_text_.c_str());
  edit_text_.clear();
}
