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
