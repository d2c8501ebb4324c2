// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/run_program.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "base/lock_wait.h"
#include "base/version.h"
#include "dos/checked_io.h"
#include "dos/console.h"
#include "dos/diagnostics.h"
#include "dos/run_end.h"
#include "run/arguments.h"
#include "run/conference_pass.h"
#include "run/dry_run_platform.h"
#include "run/stale_outputs.h"

namespace {

// Reports how the run ended and gives its exit status.
int EndOfRun(Platform* platform, Console* console, Diagnostics* diagnostics, const RunEnd& end) {
  // What the report had collected goes out first (the buffer is empty
  // afterwards, whatever the write did).
  console->FlushQuietly();
  // What the run leaves (a temporary it cannot remove, a step it could not
  // take back) is said before the error that ended it.
  platform->AbandonOpenFiles();
  for (const LeftBehind& left : platform->FinalStepReport().left) diagnostics->FileLeft(left);
  if (end.runtime_error) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", end.status);
    Text255 message("Runtime error ");
    message.Append(number);
    message.Append(" at ");
    message.Append(end.Place().view());
    message.Append(".\r\n");
    // The console itself may be what failed; then this is lost, and the
    // status still tells.
    console->Write(message.view());
    console->FlushQuietly();
    diagnostics->RuntimeError(static_cast<DosError>(end.status), end.operation.view(),
                              end.name.view());
  }
  return end.status;
}

// The last line of a --strict run that warned, which then puts nothing in place.
std::string StrictRefusal(int warnings) {
  return "--strict: " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") +
         ", so no file was changed";
}

// The statuses of --check: what a run on the same board would do. None is
// 2, the status of a refused option.
constexpr int kCheckClean = 0;
constexpr int kCheckWarned = 1;     // a run would succeed, with warnings
constexpr int kCheckWouldFail = 3;  // a run would fail: start-up or runtime error

// Warns, as a run that takes the lock of its directory would, of a
// KROVEVE_LOCK_WAIT that is not a number of seconds.
void CheckLockWait(Platform* platform, Diagnostics* diagnostics) {
  Text255 value;
  long seconds = 0;
  if (!platform->GetEnvironment("KROVEVE_LOCK_WAIT", &value) || value.empty() ||
      ParseLockWait(value.view(), &seconds)) {
    return;
  }
  diagnostics->Warn("KROVEVE_LOCK_WAIT=" + std::string(value.view()) +
                    " is not a number of seconds from 0 to " +
                    std::to_string(kLongestLockWaitSeconds) + ": a run would wait " +
                    std::to_string(kDefaultLockWaitSeconds) + " s for another");
}

// The run itself; a dry run (`dry_run`, the platform) gives its verdict as
// its status, and in a line on standard error. A `strict` run that warned
// ends with status 1 before its final step.
int Run(Platform* platform, ReadAheadHost* host, DryRunPlatform* dry_run, bool strict,
        const ChosenConsole& chosen) {
  const bool check = dry_run != nullptr;
  // The run's one instance of each piece of state; the tables are large, so
  // they are kept off the stack.
  Console console(platform);
  Diagnostics diagnostics(platform);
  diagnostics.FollowConsole(&console);
  NoticesInstalled notices(platform, &diagnostics);
  if (check) dry_run->TellFailuresTo(&diagnostics);
  try {
    // A step an earlier run could not finish is settled before anything is
    // read: the run then starts from one whole tree (a dry run only says so).
    platform->SettleUnfinishedStep(true);
    if (check) CheckLockWait(platform, &diagnostics);
    if (!chosen.unknown().empty()) diagnostics.Warn(chosen.UnknownWarning());
    auto settings = std::make_unique<Settings>();
    auto lists = std::make_unique<ListTable>();
    auto entries = std::make_unique<EntryTable>();
    RunConferencePass(platform, host, &console, &diagnostics, settings.get(), lists.get(),
                      entries.get());
    // Before the final step the count holds warnings only (failures are told
    // as the run ends), and notes such as "arguments ignored" are not in it.
    if (strict && diagnostics.count() > 0) {
      // The earlier tree stays whole: the new files are dropped as a failed
      // run's are, and the console keeps the report the run printed.
      console.Flush();
      platform->AbandonOpenFiles();
      const int warnings = diagnostics.count();
      for (const LeftBehind& left : platform->FinalStepReport().left) diagnostics.FileLeft(left);
      diagnostics.Say(StrictRefusal(warnings));
      return 1;
    }
    // Nothing of the new tree replaces the earlier one until the whole run
    // has succeeded; then all of it at once, KRO!TBLE last.
    DosName failed;
    const DosError error = platform->PutFilesInPlace(&failed);
    // A failed step's leftovers are said as the run ends, with the rest.
    if (error != kDosOk) FailFileOperation(error, "closing", failed.view());
    const StepReport step = platform->FinalStepReport();
    if (!check && !step.stale.empty()) {
      diagnostics.Say("removed " + DescribeStaleOutputs(step.stale));
    }
    for (const LeftBehind& left : step.left) diagnostics.FileLeft(left);
    console.Flush();
    if (!check) {
      diagnostics.RunDone(step.tally, step.stale.size());
      return 0;
    }
    diagnostics.Say(dry_run->Verdict(diagnostics.count()));
    return dry_run->foreseen() > 0   ? kCheckWouldFail
           : diagnostics.count() > 0 ? kCheckWarned
                                     : kCheckClean;
  } catch (const RunEnd& end) {
    const int status = EndOfRun(platform, &console, &diagnostics, end);
    if (!check) return status;
    diagnostics.Say(end.runtime_error ? "--check: a run would end with this runtime error"
                                      : "--check: a start-up input is missing or unusable: a run "
                                        "would write nothing");
    return kCheckWouldFail;
  } catch (const std::bad_alloc&) {
    // Out of memory is a failure of the machine like any other: the earlier
    // files stay, and the number says what happened.
    RunEnd end;
    end.status = kDosNotEnoughMemory;
    end.runtime_error = true;
    end.operation.Assign("allocating memory");
    const int status = EndOfRun(platform, &console, &diagnostics, end);
    return check ? kCheckWouldFail : status;
  }
}

// The usage line of --help and of a refused option.
constexpr char kSynopsis[] = "kroveve [--strict | --check | --help | --version]";

// What --help prints under "Usage: " and the synopsis.
constexpr char kUsage[] =
    "Build the menu trees of the file lister in the current directory (KRO!TBLE and\n"
    "KRO!<table>.<nnn>) from the board whose data file PCBDAT names.\n"
    "\n"
    "  --strict    change no file when the run has anything to warn about: the\n"
    "              earlier tree stays whole, and the run exits 1\n"
    "  --check     read everything a run reads and print its report, but write no\n"
    "              file; exit 0 when there is nothing to warn about, 1 when a run\n"
    "              would warn and succeed, 3 when a run would fail (a start-up\n"
    "              input missing, or a runtime error foreseen: an output that\n"
    "              cannot be made or replaced, a full disk)\n"
    "  --help      display this help and exit (also -h, -? and /?)\n"
    "  --version   output version information and exit\n"
    "\n"
    "--check, --help and --version count only as the sole argument, and --strict\n"
    "only once. An argument that begins with - or is a /WORD (/check, /c) must be\n"
    "one of these options, and a word that spells one without its dashes (check)\n"
    "is taken for a typo: either is refused (exit 2) and nothing is read or\n"
    "written, with the option meant where one is within two edits (--chek).\n"
    "Other arguments (NODE1, /srv/x) are ignored, with a line on standard error.\n"
    "Environment: PCBDAT, the board's data file; PCBDRIVE, its drive when PCBDAT\n"
    "has none; KROVEVE_DRIVE_X, the host directory of drive X:; KROVEVE_JOBS, the\n"
    "number of threads that read the directories; KROVEVE_LOCK_WAIT, the seconds\n"
    "to wait for another run in the same directory (300); KROVEVE_CONSOLE, utf-8\n"
    "for a log (UTF-8, LF line ends, no bell) or dos (the DOS bytes on a terminal).\n"
    "Exit status: 0 done, 1 a start-up input missing (or, with --strict, a\n"
    "warning), 2 a refused option, 255 interrupted, otherwise the DOS error number\n"
    "of a runtime error.\n";

constexpr char kVersion[] = "kroveve (KRO!VEVE) " KROVEVE_VERSION "\n" KROVEVE_COPYRIGHT_LINES;

}  // namespace

int RunProgram(Platform* host_platform, const std::vector<std::string>& args, ReadAheadHost* host) {
  ChosenConsole chosen(host_platform);
  Platform* platform = &chosen;
  // A mistyped option must not do a real run: nothing is read or written
  // unless the command line is what the usage allows.
  const Arguments arguments = ReadArguments(args);
  switch (arguments.mode) {
    case Arguments::Mode::kHelp:
    case Arguments::Mode::kVersion: {
      const std::string text = arguments.mode == Arguments::Mode::kVersion
                                   ? kVersion
                                   : "Usage: " + std::string(kSynopsis) + "\n" + kUsage;
      // A console that cannot take it leaves nothing more to tell.
      return WriteAll(platform, kConsoleHandle, text.data(), text.size()) == kDosOk ? 0 : 1;
    }
    case Arguments::Mode::kCheck: {
      DryRunPlatform dry_run(platform);
      return Run(&dry_run, host, &dry_run, false, chosen);
    }
    case Arguments::Mode::kRefused: {
      Diagnostics diagnostics(platform);
      diagnostics.Say(arguments.refusal + "; usage: " + kSynopsis);
      if (!arguments.meant.empty()) diagnostics.Say("did you mean " + arguments.meant + "?");
      return 2;
    }
    case Arguments::Mode::kRun:
      break;
  }
  // The board's batch files may pass anything: it is ignored, but said.
  if (!arguments.ignored.empty()) {
    Diagnostics(platform).Say("arguments ignored: " + arguments.ignored);
  }
  return Run(platform, host, nullptr, arguments.strict, chosen);
}
