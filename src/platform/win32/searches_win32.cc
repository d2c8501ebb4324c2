// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/platform_win32.h"

// Answers DOS wildcard searches from the Windows directory listing, corrected in the run's own
// directory by the ledger's overlay of outputs. FindFirst opens the listing and keeps it in a slot
// whose index travels in the record; FindNext reads on from there, then hands out outputs the
// listing did not show. Both pass each found entry through Report, which may hide it. A claimed
// slot is kept even when nothing is left to report, until FindClose or AbandonOpenFiles releases
// it.
DosError Win32Platform::FindFirst(const DosName& pattern, SearchRecord* record) {
  record->search = -1;
  // A device is no directory entry: the search finds nothing.
  if (SearchesDosDevice(pattern.view())) return kDosNoMoreFiles;
  WIN32_FIND_DATAW found;
  std::wstring host_pattern = drives_.HostName(pattern);
  Search search;
  search.handle = FindFirstFileW(host_pattern.c_str(), &found);
  if (search.handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return WindowsError(error);
    // No match on disk is not yet the end, since an output not yet in place may match. With
    // `listed` set, FindNext never passes the invalid handle to FindNextFileW.
    search.listed = true;
  }
  record->directory = SearchedDirectory(host_pattern);
  if (IsRunsOwnDirectory(record->directory, working_)) {
    // The run's own directory as the run sees it: each output once, under
    // its name, and none of the temporaries.
    std::string_view directory_part, name_part;
    SplitDosPattern(pattern.plain(), &directory_part, &name_part);
    // Create stored the handle as a 32-bit number, so it is widened again here to ask the open
    // file its present size.
    search.overlay = ledger_.Overlay(name_part, [](int handle) -> std::uint64_t {
      LARGE_INTEGER size;
      return GetFileSizeEx(LongToHandle(handle), &size) ? static_cast<std::uint64_t>(size.QuadPart)
                                                        : 0;
    });
    search.own_directory = true;
  }
  if (search.listed && search.overlay.outputs().empty()) return kDosNoMoreFiles;
  int index = searches_.Claim();
  if (index < 0) {
    if (search.handle != INVALID_HANDLE_VALUE) ::FindClose(search.handle);
    return kDosTooManyOpenFiles;
  }
  Search* kept = searches_.Find(index);
  *kept = std::move(search);
  record->search = index;
  // FindFirstFileW has already delivered one entry in `found`; going straight to FindNext would
  // lose it.
  if (!kept->listed && Report(kept, found, record)) return kDosOk;
  return FindNext(record);
}

DosError Win32Platform::FindNext(SearchRecord* record) {
  Search* search = searches_.Find(record->search);
  if (search == nullptr) return kDosNoMoreFiles;
  while (!search->listed) {
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(search->handle, &found)) {
      DWORD error = GetLastError();
      if (error != ERROR_NO_MORE_FILES) return WindowsError(error);
      // Set only at the true end: after another error, the next call asks Windows again.
      search->listed = true;
      break;
    }
    if (Report(search, found, record)) return kDosOk;
  }
  // The outputs not in the directory yet.
  const PendingOutput* output = search->overlay.NextNotShown();
  if (output == nullptr) return kDosNoMoreFiles;
  ShowOutput(*output, record);
  return kDosOk;
}

void Win32Platform::FindClose(SearchRecord* record) {
  if (Search* search = searches_.Find(record->search)) {
    if (search->handle != INVALID_HANDLE_VALUE) ::FindClose(search->handle);
    searches_.Release(record->search);
  }
  record->search = -1;
}

bool Win32Platform::Report(Search* search, const WIN32_FIND_DATAW& found, SearchRecord* record) {
  std::uint64_t size = 0;
  // No temporary shows in the run's own directory, a program's of no
  // output names included.
  const std::string name = Cp437FromWide(found.cFileName, '?');
  if (search->own_directory && IsTemporaryName(name)) return false;
  const OverlaidSearch::Entry shown = search->overlay.active() ? search->overlay.Meet(name, &size)
                                                               : OverlaidSearch::Entry::kAsFound;
  if (shown == OverlaidSearch::Entry::kHidden) return false;
  FillSearchRecord(found, record);
  if (shown == OverlaidSearch::Entry::kAsOutput) {
    // Must follow FillSearchRecord, which is given the earlier file's data.
    record->attribute = kAttrArchive;
    record->size = size;
  }
  return true;
}
