// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/platform_win32.h"

// Directory searches that show the host's entries first and then the run's own outputs that are
// not in the directory yet. FindFirst claims a slot, leaves its index in the record and reports
// the first match; FindNext continues from that slot, passing each host entry through Report
// before turning to the overlay. The slot and its Windows handle stay in use even after the last
// match, until FindClose or AbandonOpenFiles gives them back.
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
    // No match on disk does not end the search: an output still under its temporary name may match
    // the pattern. The handle stays invalid, so later steps must check it before closing.
    if (error != ERROR_FILE_NOT_FOUND) return WindowsError(error);
    search.listed = true;
  }
  record->directory = SearchedDirectory(host_pattern);
  if (IsRunsOwnDirectory(record->directory, working_)) {
    // The run's own directory as the run sees it: each output once, under
    // its name, and none of the temporaries.
    std::string_view directory_part, name_part;
    SplitDosPattern(pattern.plain(), &directory_part, &name_part);
    const std::vector<WindowsTemporaries::Output> outputs = temporaries_.Outputs();
    search.overlay = Pending(outputs).Overlay(
        name_part, [](std::string_view name) { return IsTemporaryName(name); });
    for (PendingOutput& output : search.overlay.outputs()) {
      // The key is a position in this same `outputs` snapshot. A finished output already has its
      // size from Close; one still being written has to be measured now.
      if (output.writing) output.size = SizeOf(outputs[static_cast<std::size_t>(output.key)]);
    }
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
  // When Report hides the first entry, FindNext goes on from the slot just stored in the record.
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
      // Any other failure leaves `listed` false and the slot claimed, so the caller still has to
      // call FindClose.
      if (error != ERROR_NO_MORE_FILES) return WindowsError(error);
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

std::string Win32Platform::OutputName(const std::wstring& final_name) {
  const std::size_t cut = final_name.find_last_of(L"\\/");
  return Cp437FromWide(cut == std::wstring::npos ? final_name : final_name.substr(cut + 1), '?');
}

PendingOutputs Win32Platform::Pending(const std::vector<WindowsTemporaries::Output>& outputs) {
  PendingOutputs pending;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // OpenRead and FindFirst use this key to index the same vector again, so its order must not
    // change in between.
    const int key = static_cast<int>(i);
    if (outputs[i].writing) {
      pending.StartWriting(key, OutputName(outputs[i].final_name));
    } else {
      pending.AddFinished(key, OutputName(outputs[i].final_name), outputs[i].size);
    }
  }
  return pending;
}

std::uint64_t Win32Platform::SizeOf(const WindowsTemporaries::Output& output) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(output.temp_name.c_str(), GetFileExInfoStandard, &data)) return 0;
  // Widened before the shift, as a DWORD has only 32 bits: high 1 and low 5 give 4294967301.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Win32Platform::Report(Search* search, const WIN32_FIND_DATAW& found, SearchRecord* record) {
  std::uint64_t size = 0;
  const OverlaidSearch::Entry shown =
      search->overlay.active() ? search->overlay.Meet(Cp437FromWide(found.cFileName, '?'), &size)
                               : OverlaidSearch::Entry::kAsFound;
  if (shown == OverlaidSearch::Entry::kHidden) return false;
  FillSearchRecord(found, record);
  if (shown == OverlaidSearch::Entry::kAsOutput) {
    // Overwrites what FillSearchRecord took from the earlier file, whose size and attributes are
    // not the new output's.
    record->attribute = kAttrArchive;
    record->size = size;
  }
  return true;
}
