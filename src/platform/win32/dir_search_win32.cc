// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/dir_search_win32.h"

#include "platform/win32/names_win32.h"

// Turns file patterns and found entries into the identities and records the DOS side works with.
// SearchedDirectory cuts the last part off the full path and opens what is left to read its
// identity; SearchesWorkingDirectory compares that key with the key of `*`. A failure at any step
// gives an empty DirectoryKey.
DirectoryKey SearchedDirectory(const std::wstring& pattern) {
  wchar_t full[MAX_PATH];
  wchar_t* last_part = nullptr;
  DWORD length = GetFullPathNameW(pattern.c_str(), MAX_PATH, full, &last_part);
  if (length == 0 || length >= MAX_PATH) return DirectoryKey{};
  // For C:\GAMES\*.KRZ last_part points 9 characters in, which leaves C:\GAMES\; a path that ends
  // in a separator has no last part and is kept whole.
  std::wstring directory(full, last_part != nullptr ? last_part - full : length);
  HANDLE handle =
      CreateFileW(directory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return DirectoryKey{};
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  if (!known) return DirectoryKey{};
  return {
      true, information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

bool SearchesWorkingDirectory(const std::wstring& pattern) {
  return IsRunsOwnDirectory(SearchedDirectory(pattern), SearchedDirectory(L"*"));
}

void FillSearchRecord(const WIN32_FIND_DATAW& found, SearchRecord* record) {
  record->attribute = static_cast<std::uint8_t>(found.dwFileAttributes & kAttrAll);
  record->size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  const wchar_t* name =
      found.cAlternateFileName[0] != L'\0' ? found.cAlternateFileName : found.cFileName;
  record->name.AssignUpper(Cp437FromWide(name, '?'));
}
