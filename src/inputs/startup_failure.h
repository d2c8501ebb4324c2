// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_INPUTS_STARTUP_FAILURE_H_
#define KROVEVE_INPUTS_STARTUP_FAILURE_H_

#include "base/bounded_text.h"
#include "base/dos_error.h"

// Why a start-up input could not be had; the run reports it and ends.
struct StartupFailure {
  enum Kind {
    kNone,           // the input was read
    kPcbdatMissing,  // PCBDAT is absent or empty
    kCannotOpen,     // the start-up file `name` cannot be opened
    // The start-up file `name` cannot be what the board meant: it is told as
    // one that cannot be opened, so nothing is written.
    kLineFeedsOnly,  // line feeds and no carriage return: it reads as one line
    kNoWholeRecord,  // a conference list without one whole 33-line record
  };
  // Where `name` came from, for the sysop who is to fix it.
  enum Source {
    kFixedName,          // the program's own name for it
    kPcbdat,             // the value of PCBDAT
    kPcbdriveAndPcbdat,  // PCBDAT after the drive PCBDRIVE gives
    kLine31,             // line 31 of the host data file `named_in`
  };
  Kind kind = kNone;
  Text255 name;
  DosError error = kDosOk;  // why `name` cannot be opened
  Source source = kFixedName;
  Text255 named_in;

  explicit operator bool() const { return kind != kNone; }
};

#endif  // KROVEVE_INPUTS_STARTUP_FAILURE_H_
