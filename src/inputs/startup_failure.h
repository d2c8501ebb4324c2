#ifndef KROVEVE_INPUTS_STARTUP_FAILURE_H_
#define KROVEVE_INPUTS_STARTUP_FAILURE_H_

#include "base/bounded_text.h"

// Why a start-up input could not be had; the run reports it and ends.
struct StartupFailure {
  enum Kind {
    kNone,           // the input was read
    kPcbdatMissing,  // PCBDAT is absent or empty
    kCannotOpen,     // the start-up file `name` cannot be opened
  };
  Kind kind = kNone;
  Text255 name;

  explicit operator bool() const { return kind != kNone; }
};

#endif  // KROVEVE_INPUTS_STARTUP_FAILURE_H_
