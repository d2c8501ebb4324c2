// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_PLATFORM_POSIX_STEP_JOURNAL_POSIX_H_
#define KROVEVE_PLATFORM_POSIX_STEP_JOURNAL_POSIX_H_

#include <string>
#include <vector>

#include "platform/platform.h"
#include "publish/step_journal.h"

// The POSIX side of the final step's journal (publish/step_journal.h): the
// journals a killed run left, trusted only when they are the user's own,
// settled in one directory held open. The ledger writes and removes them.

// Settles every journal that a run of this user left in `directory_fd`
// (told to `notices` as the directory `shown`): with `repair`, the names
// moved back; else only what a run would do. The temporaries' names that
// must stay go to `*kept`, with the journals themselves. A journal that is
// not a plain file of one link, the user's own and private, is no journal:
// nothing is moved for it.
void SettleStepJournals(int directory_fd, const std::string& shown, OutputNameTest is_output,
                        bool repair, HostNotices* notices, std::vector<std::string>* kept);

// True when `directory_fd` holds a name of a journal's form.
bool HoldsStepJournal(int directory_fd);

#endif  // KROVEVE_PLATFORM_POSIX_STEP_JOURNAL_POSIX_H_
