// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/startup_report.h"

#include "dos/run_end.h"

void EndOnStartupFailure(Console* console, Diagnostics* diagnostics,
                         const StartupFailure& failure) {
  if (failure.kind == StartupFailure::kPcbdatMissing) {
    console->WriteLine("\aPCBDAT environment is missing. Exiting.\n");
    diagnostics->Warn(
        "PCBDAT is not set: set it to the DOS name of the board's data file, such as "
        "PCBDAT='C:\\PCB\\PCBOARD.DAT'");
  } else {
    Text255 message("\aError opening ");
    message.Append(failure.name.view());
    console->WriteLine(message.view());
    console->WriteLine("Exiting... Arborescence files haven't been changed.\n");
    diagnostics->CannotUse("open", failure.name.view(), failure.error);
  }
  // Scripts and cron see that nothing was done; the console is as before.
  EndRun(1);
}
