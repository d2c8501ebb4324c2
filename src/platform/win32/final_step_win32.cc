// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The final step of WindowsTemporaries: the journal, the moves in order,
// the identity check, and the take-back newest first.
#include <cstdint>

#include "platform/win32/moves_win32.h"
#include "platform/win32/names_win32.h"
#include "platform/win32/temp_files_win32.h"
#include "platform/win32/windows_error.h"

namespace {

// Where the directory part of `path` ends (a separator or a drive's colon).
std::size_t DirectoryEnd(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? 0 : cut + 1;
}

// The last part of `path`, as the journal names it.
std::string LastPart(const std::wstring& path) {
  return Cp437FromWide(std::wstring_view(path).substr(DirectoryEnd(path)), '?');
}

// Stops the step after its `n`th move where a test asks; else nothing.
StepMoveHook g_step_hook = nullptr;
int g_moves = 0;

void Moved() {
  ++g_moves;
  if (g_step_hook != nullptr) g_step_hook(g_moves);
}

}  // namespace

void SetStepMoveHook(StepMoveHook hook) { g_step_hook = hook; }

DWORD WindowsTemporaries::LookBeforeStep(std::size_t pending) {
  const Pending& file = finished_[pending];
  const wchar_t* final_name = file.final_name.c_str();
  Step step{pending, std::wstring(), std::wstring(), JournaledFile{}, false, false};
  const DWORD attributes = GetFileAttributesW(final_name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return error;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ERROR_ACCESS_DENIED;  // put there since the output was created: not ours to move
  } else {
    // The earlier file keeps a name the clean-up of leftovers knows until
    // every new file is in place; taken back, it gets its own name again,
    // in its own letter case, which the new file takes too.
    step.earlier_name = file.final_name;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(final_name, &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      step.earlier_name.replace(DirectoryEnd(step.earlier_name), std::wstring::npos,
                                found.cFileName);
    }
    // Identified before it moves: the next run puts back only this file.
    FileState earlier;
    if (const int error = LookAtPath(file.final_name, &earlier)) return static_cast<DWORD>(error);
    if (!earlier.exists) {
      step.earlier_name.clear();  // gone since: the name is free
    } else if (!earlier.regular) {
      return ERROR_ACCESS_DENIED;
    } else {
      step.earlier = {earlier.volume, earlier.node, static_cast<std::uint64_t>(earlier.size)};
      step.earlier_as = TemporaryNameFor(step.earlier_name);
    }
  }
  steps_.push_back(std::move(step));
  return 0;
}

DWORD WindowsTemporaries::WriteJournals() {
  std::vector<std::wstring> directories;
  std::vector<std::vector<JournalEntry>> entries;
  for (const Step& step : steps_) {
    const Pending& file = finished_[step.pending];
    const std::wstring directory = file.final_name.substr(0, DirectoryEnd(file.final_name));
    std::size_t at = 0;
    while (at < directories.size() && directories[at] != directory) ++at;
    if (at == directories.size()) {
      directories.push_back(directory);
      entries.emplace_back();
    }
    JournalEntry entry;
    entry.replaces = !step.earlier_as.empty();
    entry.temporary = LastPart(entry.replaces ? step.earlier_as : temporaries_[file.slot].name);
    entry.new_file = {file.volume, file.index, file.size};
    entry.earlier = step.earlier;
    entries[at].push_back(std::move(entry));
  }
  for (std::size_t i = 0; i < directories.size(); ++i) {
    journals_.emplace_back();
    if (const DWORD error = WriteStepJournal(directories[i], entries[i], &journals_.back())) {
      journals_.pop_back();
      for (HeldJournal& journal : journals_) RemoveStepJournal(&journal);
      journals_.clear();
      return error;
    }
  }
  return 0;
}

DWORD WindowsTemporaries::PutOneInPlace(std::size_t index) {
  Step& step = steps_[index];
  const Pending& file = finished_[step.pending];
  const std::wstring& temp = temporaries_[file.slot].name;
  const wchar_t* final_name = file.final_name.c_str();
  if (!step.earlier_as.empty()) {
    if (MoveFileExW(final_name, step.earlier_as.c_str(), MOVEFILE_WRITE_THROUGH)) {
      step.aside = true;
      Moved();
    } else {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) return error;
    }
  }
  if (step.aside) {
    // A directory that took the name between the look and the move goes
    // back where it was, untouched.
    const DWORD moved = GetFileAttributesW(step.earlier_as.c_str());
    if (moved != INVALID_FILE_ATTRIBUTES && (moved & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!MoveFileExW(step.earlier_as.c_str(), final_name, MOVEFILE_WRITE_THROUGH)) {
        left_.push_back({file.final_name, step.earlier_as, WindowsError(GetLastError())});
      }
      step.aside = false;
      return ERROR_ACCESS_DENIED;
    }
  }
  // The new file takes the earlier file's name as it was spelled, as DOS
  // keeps the entry of a file it writes over.
  const std::wstring& placed_name = step.aside ? step.earlier_name : file.final_name;
  if (!MoveFileExW(temp.c_str(), placed_name.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return GetLastError();
  }
  step.placed = true;
  Moved();
  // What stands at the name must be the file the run wrote: another put at
  // the temporary's name after it was closed is taken back out.
  HANDLE placed = OpenAsItIs(placed_name, false);
  if (placed == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : error;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(placed, &information);
  const DWORD error = known ? 0 : GetLastError();
  CloseHandle(placed);
  if (!known) return error;
  if (information.dwVolumeSerialNumber != file.volume || FileIndex(information) != file.index) {
    return ERROR_ACCESS_DENIED;
  }
  return 0;
}

void WindowsTemporaries::TakeBackSteps(DosError error) {
  while (!steps_.empty()) {
    const Step& step = steps_.back();
    const Pending& file = finished_[step.pending];
    if (step.aside) {
      // The earlier file over the new one, at the name as it was spelled, in
      // one call, so the name is never empty meanwhile.
      if (MoveFileExW(step.earlier_as.c_str(), step.earlier_name.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Moved();
      } else {
        left_.push_back({file.final_name, step.earlier_as, error, false, !journals_.empty()});
      }
    } else if (step.placed) {
      if (DeleteFileW(file.final_name.c_str())) {
        Moved();
      } else {
        left_.push_back({file.final_name, file.final_name, WindowsError(GetLastError()), true,
                         !journals_.empty()});
      }
    }
    steps_.pop_back();
  }
}

void WindowsTemporaries::EndJournals() {
  const bool kept = !left_.empty();
  for (HeldJournal& journal : journals_) {
    DWORD removed = 0;
    if (kept) {
      CloseHandle(journal.handle);  // readable now, by the next run
      journal.handle = INVALID_HANDLE_VALUE;
    } else {
      removed = RemoveStepJournal(&journal);
    }
    if (kept || removed != 0) {
      left_.push_back({journal.path, journal.path, removed != 0 ? WindowsError(removed) : kDosOk,
                       false, false, true});
    }
  }
  journals_.clear();
}

DosError WindowsTemporaries::PutInPlace(std::wstring* failed) {
  failed->clear();
  TemporariesLock lock;
  left_.clear();
  steps_.clear();
  committed_ = false;
  g_moves = 0;
  // Every name looked at before the journal says what is swapped for what;
  // a look that fails ends the step at its output, after those before it.
  DWORD looked = 0;
  std::size_t looked_at = 0;
  for (; looked_at < finished_.size() && looked == 0; ++looked_at) {
    if (finished_[looked_at].slot < 0) continue;  // its earlier file stays
    looked = LookBeforeStep(looked_at);
  }
  DWORD error = steps_.empty() ? 0 : WriteJournals();
  if (error != 0) {
    *failed = finished_[steps_.back().pending].final_name;
    steps_.clear();
    return WindowsError(error);
  }
  for (std::size_t i = 0; i < steps_.size() && error == 0; ++i) {
    error = PutOneInPlace(i);
    if (error != 0) *failed = finished_[steps_[i].pending].final_name;
  }
  if (error == 0 && looked != 0) {
    error = looked;
    *failed = finished_[looked_at - 1].final_name;
  }
  // The commit: the journals go before any earlier file.
  for (std::size_t i = 0; i < journals_.size() && error == 0; ++i) {
    error = RemoveStepJournal(&journals_[i]);
    if (error != 0) *failed = finished_[steps_.back().pending].final_name;
    if (error == 0) Moved();
  }
  if (error != 0) {
    TakeBackSteps(WindowsError(error));
    EndJournals();
    return WindowsError(error);
  }
  journals_.clear();
  committed_ = true;
  placed_ = true;
  tally_ = OutputTally{};
  for (const Pending& file : finished_) {
    if (file.slot < 0) ++tally_.unchanged;
  }
  for (Step& step : steps_) {
    const Pending& file = finished_[step.pending];
    ++(step.aside ? tally_.replaced : tally_.made);
    if (step.aside && !DeleteFileW(step.earlier_as.c_str())) {
      left_.push_back({file.final_name, step.earlier_as, WindowsError(GetLastError())});
    } else if (step.aside) {
      Moved();
    }
    step.aside = false;
  }
  for (const Pending& file : finished_) {
    if (file.slot >= 0) temporaries_[file.slot] = Temporary{};
  }
  finished_.clear();
  steps_.clear();
  committed_ = false;
  return kDosOk;
}

OutputTally WindowsTemporaries::Tally() {
  TemporariesLock lock;
  return tally_;
}

std::vector<WindowsTemporaries::Left> WindowsTemporaries::EarlierFilesLeft() {
  TemporariesLock lock;
  return left_;
}

TreeLeft RemoveAllTemporaries() {
  WindowsTemporaries* registry = WindowsTemporaries::started_;
  if (registry == nullptr) return TreeLeft::kEarlierKept;
  // The console's handler waits here for a final step to end, whole or
  // taken back; a crash inside the step (the same thread: the lock lets it
  // in) takes it back, or finishes removing the earlier files.
  TemporariesLock lock;
  if (registry->committed_) {
    for (const WindowsTemporaries::Step& step : registry->steps_) {
      if (step.aside) DeleteFileW(step.earlier_as.c_str());
    }
    registry->steps_.clear();
  } else {
    registry->TakeBackSteps(kDosIoFailure);
    // A step wholly taken back needs no journal; one that is not keeps it
    // for the next run.
    registry->EndJournals();
  }
  const TreeLeft left = registry->placed_ || registry->committed_ ? TreeLeft::kNewWhole
                        : registry->left_.empty()                 ? TreeLeft::kEarlierKept
                                                                  : TreeLeft::kMixed;
  // An open file cannot be deleted on Windows: close it first.
  for (WindowsTemporaries::Temporary& temporary : registry->temporaries_) {
    if (temporary.name.empty()) continue;
    if (temporary.handle != INVALID_HANDLE_VALUE) CloseHandle(temporary.handle);
    DeleteFileW(temporary.name.c_str());
  }
  return left;
}
