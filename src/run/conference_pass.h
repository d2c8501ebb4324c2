// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_CONFERENCE_PASS_H_
#define KROVEVE_RUN_CONFERENCE_PASS_H_

#include "dos/console.h"
#include "dos/diagnostics.h"
#include "inputs/settings_reader.h"
#include "platform/platform.h"
#include "platform/read_ahead_host.h"
#include "run/list_table.h"
#include "tree/dir_list_reader.h"

// The whole run: screen, banner, settings, host files, then one pass over the
// conference list writing KRO!TBLE and the console report, reading every
// DIR.LST not seen before into `entries` and writing its tree. `settings`,
// `lists` and `entries` are the run's one instance of each. Returns at the
// normal end (status 0); start-up failures and fatal file errors end the run
// by RunEnd instead. Every problem the report tells of is also told, and
// counted, by `diagnostics`. With `host`, the board is read ahead on threads.
void RunConferencePass(Platform* platform, ReadAheadHost* host, Console* console,
                       Diagnostics* diagnostics, Settings* settings, ListTable* lists,
                       EntryTable* entries);

#endif  // KROVEVE_RUN_CONFERENCE_PASS_H_
