// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_INPUTS_HOST_FILES_H_
#define KROVEVE_INPUTS_HOST_FILES_H_

#include "dos/console.h"
#include "dos/diagnostics.h"
#include "dos/text_file.h"
#include "inputs/startup_failure.h"
#include "platform/platform.h"

// Line 108 of the host data file, the number of the board's highest
// conference (counted from 0), and that file's name; empty where it has none.
struct HighestConference {
  Text255 host_data;
  Text255 line;
};

// Follows PCBDAT (with the PCBDRIVE prefix) to the host data file and its
// line 31 to the conference list file, and leaves that open in `conferences`
// (standard input when line 31 is empty). A missing PCBDAT or a file that
// cannot be opened is returned as the failure; a read or close failure ends
// the run as a fatal file error.
// A host data file of LF line ends is warned about, and a conference list
// to be typed on a terminal is announced. `highest`, when given, gets line
// 108 of the host data file.
StartupFailure OpenConferenceFile(Platform* platform, Console* console, Diagnostics* diagnostics,
                                  TextReader* conferences, HighestConference* highest = nullptr);

#endif  // KROVEVE_INPUTS_HOST_FILES_H_
