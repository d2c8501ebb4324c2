// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_WIN32_STEP_JOURNAL_WIN32_H_
#define KROVEVE_PLATFORM_WIN32_STEP_JOURNAL_WIN32_H_

#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "publish/step_journal.h"

// The Windows side of the final step's journal (publish/step_journal.h):
// its file, held while its step is under way; it is settled with the
// host's moves (WindowsMoves).

// The journal of the step under way in one directory. Its file stays open,
// shared only for its removal, until the commit: no other run reads, and so
// settles, a step under way; a run killed outright leaves it readable.
struct HeldJournal {
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// Writes the journal of `entries` in `directory` (a path that ends in a
// separator or a drive's colon; empty for the working directory) under a
// new name, its bytes on disk, and holds it. 0, or the Windows error with
// nothing left.
DWORD WriteStepJournal(const std::wstring& directory, const std::vector<JournalEntry>& entries,
                       HeldJournal* journal);

// Removes the journal and lets it go; 0 or the Windows error (it is let go
// all the same, for the next run to settle).
DWORD RemoveStepJournal(HeldJournal* journal);

// Settles every journal that a killed run left in `directory` (as for
// WriteStepJournal), told to `notices` as the directory `shown`: with
// `repair`, the names moved back; else only what a run would do. A journal
// that another run holds, or that is no plain file of one name, moves
// nothing.
void SettleStepJournals(const std::wstring& directory, const std::string& shown,
                        OutputNameTest is_output, bool repair, HostNotices* notices);

#endif  // KROVEVE_PLATFORM_WIN32_STEP_JOURNAL_WIN32_H_
