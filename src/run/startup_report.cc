// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/startup_report.h"

#include <string>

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
    const std::string name(failure.name.view());
    if (failure.kind == StartupFailure::kLineFeedsOnly) {
      diagnostics->Warn(name +
                        " has line feeds but no carriage returns, so it reads as one line: "
                        "convert it to DOS text with CR LF line ends (unix2dos, or an editor's DOS "
                        "format); nothing was written");
    } else if (failure.kind == StartupFailure::kNoWholeRecord) {
      diagnostics->Warn(name +
                        " holds no whole conference record (33 lines a conference: its name on "
                        "line 1, its DIR.LST on line 31), so it names no conference: nothing was "
                        "written");
    } else {
      diagnostics->CannotUse("open", failure.name.view(), failure.error);
    }
  }
  // Scripts and cron see that nothing was done; the console is as before.
  EndRun(1);
}
