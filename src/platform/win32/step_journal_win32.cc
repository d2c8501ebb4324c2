// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/step_journal_win32.h"

#include <cstdint>
#include <utility>

#include "platform/win32/moves_win32.h"
#include "platform/win32/names_win32.h"
#include "platform/win32/temp_files_win32.h"
#include "platform/win32/windows_error.h"
#include "publish/temp_name.h"

namespace {

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Removes the new files of a settled step that still wait at temporaries'
// names: a Windows run removes no leftovers of others' runs, but these are
// the killed run's by their identities, which the journal gives.
void RemoveWaitingNewFiles(WindowsMoves* host, int directory,
                           const std::vector<JournalEntry>& entries, OutputNameTest is_output) {
  host->ListIn(directory, [&](const char* name) {
    FileState state;
    if (!IsOwnTemporaryName(name, is_output) || host->LookIn(directory, name, &state) != 0 ||
        !state.regular || state.links != 1) {
      return;
    }
    for (const JournalEntry& entry : entries) {
      if (state.node == entry.new_file.node &&
          static_cast<std::uint64_t>(state.size) == entry.new_file.size) {
        host->RemoveIn(directory, name);
        return;
      }
    }
  });
}

}  // namespace

DWORD WriteStepJournal(const std::wstring& directory, const std::vector<JournalEntry>& entries,
                       HeldJournal* journal) {
  const std::string text = JournalText(entries);
  journal->handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; journal->handle == INVALID_HANDLE_VALUE; ++attempt) {
    // The random part of a temporary's name, drawn as the host draws them.
    const std::wstring random = TemporaryNameFor(std::wstring());
    std::uint8_t letters[kJournalRandomSize];
    for (std::size_t i = 0; i < kJournalRandomSize; ++i) {
      letters[i] = static_cast<std::uint8_t>(random[kTemporaryMark.size() + i]);
    }
    journal->path = directory + WideFromCp437(JournalName(letters));
    // Held open to write until the commit, shared only for its removal: no
    // other run opens it to read meanwhile.
    journal->handle = CreateFileW(journal->path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (journal->handle != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100) {
      return error;
    }
  }
  DWORD error = 0;
  std::size_t done = 0;
  while (done < text.size() && error == 0) {
    DWORD put = 0;
    if (!WriteFile(journal->handle, text.data() + done, static_cast<DWORD>(text.size() - done),
                   &put, nullptr)) {
      error = GetLastError();
    } else if (put == 0) {
      error = ERROR_DISK_FULL;
    }
    done += put;
  }
  // The journal is on disk before the first swap.
  if (error == 0 && !FlushFileBuffers(journal->handle)) error = GetLastError();
  if (error != 0) {
    CloseHandle(journal->handle);
    journal->handle = INVALID_HANDLE_VALUE;
    DeleteFileW(journal->path.c_str());
  }
  return error;
}

DWORD RemoveStepJournal(HeldJournal* journal) {
  // Removed while still held, so that no other run opens it in between.
  DWORD error = DeleteFileW(journal->path.c_str()) ? 0 : GetLastError();
  if (IsMissing(error)) error = 0;
  if (journal->handle != INVALID_HANDLE_VALUE) CloseHandle(journal->handle);
  journal->handle = INVALID_HANDLE_VALUE;
  return error;
}

void SettleStepJournals(const std::wstring& directory, const std::string& shown,
                        OutputNameTest is_output, bool repair, HostNotices* notices) {
  WindowsMoves host;
  int held = -1;
  if (host.OpenDirectory(Utf8FromWide(directory).c_str(), &held) != 0) return;
  // The new files each journal names, for those still waiting once it is
  // settled (and so gone).
  std::vector<std::pair<std::string, std::vector<JournalEntry>>> journals;
  if (repair) {
    host.ListIn(held, [&](const char* name) {
      std::string text;
      std::vector<JournalEntry> entries;
      if (!IsJournalName(name) || host.ReadOwnIn(held, name, std::size_t{64} << 20, &text) != 0) {
        return;
      }
      if (ReadJournal(text, is_output, &entries)) {
        journals.emplace_back(name, std::move(entries));
      } else if (text.find("\nend ") == std::string::npos) {
        // Cut short as it was written, by a run killed before its first
        // swap: nothing to settle, and no run here removes it otherwise.
        host.RemoveIn(held, name);
      }
    });
  }
  std::vector<std::string> kept;
  SettleJournalsIn(&host, held, shown, is_output, repair, notices, &kept);
  for (const auto& [journal, entries] : journals) {
    FileState state;
    if (host.LookIn(held, journal.c_str(), &state) == 0 && !state.exists) {
      RemoveWaitingNewFiles(&host, held, entries, is_output);
    }
  }
  host.CloseDirectory(held);
}
