// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_JOBS_H_
#define KROVEVE_RUN_JOBS_H_

#include "dos/diagnostics.h"
#include "platform/platform.h"
#include "platform/read_ahead_host.h"
#include "run/list_table.h"
#include "tree/dir_list_reader.h"

// The outputs a run may have open at once: one menu file per tree level
// (levels are a byte: 256 of them) and KRO!TBLE.
inline constexpr unsigned kMostOpenOutputs = 257;

// The outputs one run may write, all kept as temporaries until the run has
// succeeded: a menu file for each DIR.LST entry that opens one and the
// root, for each list, and KRO!TBLE.
inline constexpr unsigned kMostOutputs = ListTable::kCapacity * EntryTable::kCapacity + 1;

// The handles a run may hold besides its searches: its open outputs, a
// listing file, the conference list, a DIR.LST, the directory lock and the
// standard handles, with room to spare.
inline constexpr unsigned kRunHandles = kMostOpenOutputs + 43;

// How many threads read the download directories ahead of the writer:
// KROVEVE_JOBS when it is a number from 1 to 1024, else twice the online
// processors, at least 4 and at most 32 (a cold directory read waits rather
// than computes); a value that is no such number is warned about. 1 is the
// run on one thread; the platform's limit on concurrent searches caps the
// rest, leaving kRunHandles. Returns the number of worker threads besides
// the writer's: 0 for a run on one thread or without `host`.
unsigned ReadAheadWorkers(Platform* platform, ReadAheadHost* host, Diagnostics* diagnostics);

#endif  // KROVEVE_RUN_JOBS_H_
