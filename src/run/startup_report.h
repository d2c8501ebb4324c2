// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_STARTUP_REPORT_H_
#define KROVEVE_RUN_STARTUP_REPORT_H_

#include "dos/console.h"
#include "dos/diagnostics.h"
#include "inputs/startup_failure.h"

// Reports a start-up input that could not be had and ends the run with
// status 1, before any file is written: after a bell, "PCBDAT environment is
// missing. Exiting." or "Error opening NAME" and the Exiting line; standard
// error gets what to fix.
[[noreturn]] void EndOnStartupFailure(Console* console, Diagnostics* diagnostics,
                                      const StartupFailure& failure);

#endif  // KROVEVE_RUN_STARTUP_REPORT_H_
