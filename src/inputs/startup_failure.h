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
  Kind kind = kNone;
  Text255 name;
  DosError error = kDosOk;  // why `name` cannot be opened

  explicit operator bool() const { return kind != kNone; }
};

#endif  // KROVEVE_INPUTS_STARTUP_FAILURE_H_
