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
// written and held by the ledger with the host's moves (WindowsMoves), and
// settled with them.

// Settles every journal that a killed run left in `directory` (a path that
// ends in a separator or a drive's colon; empty for the working directory),
// told to `notices` as the directory `shown`: with `repair`, the names moved
// back; else only what a run would do. A journal
// that another run holds, or that is no plain file of one name, moves
// nothing.
void SettleStepJournals(const std::wstring& directory, const std::string& shown,
                        OutputNameTest is_output, bool repair, HostNotices* notices);

#endif  // KROVEVE_PLATFORM_WIN32_STEP_JOURNAL_WIN32_H_
