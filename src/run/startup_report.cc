// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/startup_report.h"

#include <string>

#include "base/dos_name_parts.h"
#include "base/install_paths.h"
#include "dos/run_end.h"
#include "inputs/settings_reader.h"

namespace {

// " (named by PCBDAT)" and the like: where the failed name came from.
std::string Origin(const StartupFailure& failure) {
  switch (failure.source) {
    case StartupFailure::kPcbdat:
      return " (named by PCBDAT)";
    case StartupFailure::kPcbdriveAndPcbdat:
      return " (named by PCBDRIVE and PCBDAT)";
    case StartupFailure::kLine31:
      return " (named on line 31 of " + std::string(failure.named_in.view()) + ")";
    case StartupFailure::kFixedName:
      break;
  }
  return "";
}

// What to try, after the reason: quoting an unquoted PCBDAT, or the sample
// settings file for a missing one.
std::string Hint(const StartupFailure& failure) {
  const std::string_view name = failure.name.view();
  // The size test comes first, so name[1] is in range, and a bare "C:" gets no hint.
  // "C:PCBPCBOARD.DAT" has a drive, a colon and no backslash, so it gets one; "C:\PCB\PCBOARD.DAT"
  // falls through.
  const bool from_pcbdat = failure.source == StartupFailure::kPcbdat ||
                           failure.source == StartupFailure::kPcbdriveAndPcbdat;
  // A shell takes the backslashes of an unquoted value away: C:PCBPCBOARD.DAT.
  if (from_pcbdat && name.size() > 2 && DosDrive(name) >= 0 && name[1] == ':' &&
      name.find('\\') == std::string_view::npos) {
    return "PCBDAT has no \\ after its drive, as when a shell has taken the backslashes of an "
           "unquoted value: quote it, such as PCBDAT='C:\\PCB\\PCBOARD.DAT'";
  }
  // Only a file or path that was not found leads to the sample: with another error, such as a
  // refused open, the file may well be there, and copying a sample over it would be the wrong
  // advice.
  if (failure.source == StartupFailure::kFixedName && name == std::string_view(kSettingsFileName) &&
      (failure.error == kDosFileNotFound || failure.error == kDosPathNotFound)) {
    const std::string sample = kSampleSettingsFile;
    // With no installed path to name, the text points to the archive's copy instead.
    return sample.empty()
               ? "a sample KRO!VEVE.CFG comes beside the program in its archive: copy it here "
                 "and set its lines for the board"
               : "a sample is installed as " + sample +
                     ": copy it here and set its lines for the board";
  }
  return "";
}

}  // namespace

// The console gets the short fixed lines and `diagnostics` the advice. Each branch must fall
// through to EndRun at the bottom, because the function is declared [[noreturn]]; an early return
// would break that promise.
void EndOnStartupFailure(Console* console, Diagnostics* diagnostics,
                         const StartupFailure& failure) {
  // This kind is handled first and apart, since with PCBDAT unset there is no file name to report.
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
    // This kind and the next concern what the file holds, so their messages explain the contents
    // and leave `failure.error` out; the last branch passes it on.
    if (failure.kind == StartupFailure::kLineFeedsOnly) {
      diagnostics->Warn(name + Origin(failure) +
                        " has line feeds but no carriage returns, so it reads as one line: "
                        "convert it to DOS text with CR LF line ends (unix2dos, or an editor's DOS "
                        "format); nothing was written");
    } else if (failure.kind == StartupFailure::kNoWholeRecord) {
      diagnostics->Warn(name +
                        " holds no whole conference record (33 lines a conference: its name on "
                        "line 1, its DIR.LST on line 31), so it names no conference: nothing was "
                        "written");
    } else {
      const std::string written_at = failure.source == StartupFailure::kLine31
                                         ? "line 31 of " + std::string(failure.named_in.view())
                                         : "";
      diagnostics->CannotUse("open", failure.name.view(), failure.error, Origin(failure),
                             Hint(failure), written_at);
    }
  }
  // Scripts and cron see that nothing was done; the console is as before.
  EndRun(1);
}
