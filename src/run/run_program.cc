// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/run_program.h"

#include <cstdio>
#include <memory>
#include <new>

#include "base/version.h"
#include "dos/checked_io.h"
#include "dos/console.h"
#include "dos/diagnostics.h"
#include "dos/run_end.h"
#include "run/conference_pass.h"
#include "run/dry_run_platform.h"
#include "run/stale_outputs.h"

namespace {

// Reports how the run ended and gives its exit status.
int EndOfRun(Platform* platform, Console* console, Diagnostics* diagnostics, const RunEnd& end) {
  // What the report had collected goes out first (the buffer is empty
  // afterwards, whatever the write did).
  console->FlushQuietly();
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
  platform->AbandonOpenFiles();
  return end.status;
}

// The run itself; a dry run (`dry_run`, the platform) gives its verdict as
// its status, and in a line on standard error.
int Run(Platform* platform, ReadAheadHost* host, DryRunPlatform* dry_run) {
  const bool check = dry_run != nullptr;
  // The run's one instance of each piece of state; the tables are large, so
  // they are kept off the stack.
  Console console(platform);
  Diagnostics diagnostics(platform);
  if (check) dry_run->TellFailuresTo(&diagnostics);
  try {
    auto settings = std::make_unique<Settings>();
    auto lists = std::make_unique<ListTable>();
    auto entries = std::make_unique<EntryTable>();
    RunConferencePass(platform, host, &console, &diagnostics, settings.get(), lists.get(),
                      entries.get());
    // Nothing of the new tree replaces the earlier one until the whole run
    // has succeeded; then all of it at once, KRO!TBLE last.
    DosName failed;
    const DosError error = platform->PutFilesInPlace(&failed);
    const std::vector<std::string> stale = platform->StaleOutputsRemoved();
    if (!check && !stale.empty()) diagnostics.Say("removed " + DescribeStaleOutputs(stale));
    for (const LeftBehind& left : platform->EarlierFilesLeft()) {
      diagnostics.FileLeft(left);
    }
    if (error != kDosOk) FailFileOperation(error, "closing", failed.view());
    console.Flush();
    if (check) diagnostics.Say(dry_run->Verdict(diagnostics.count()));
    return check && diagnostics.count() > 0 ? 1 : 0;
  } catch (const RunEnd& end) {
    int status = EndOfRun(platform, &console, &diagnostics, end);
    if (check) {
      diagnostics.Say(end.runtime_error ? "--check: a run would end with this runtime error"
                                        : "--check: a start-up input is missing or unusable: a run "
                                          "would write nothing");
    }
    // A dry run keeps 1 for its warnings: a start-up failure is 2 there.
    return check && !end.runtime_error && status == 1 ? 2 : status;
  } catch (const std::bad_alloc&) {
    // Out of memory is a failure of the machine like any other: the earlier
    // files stay, and the number says what happened.
    RunEnd end;
    end.status = kDosNotEnoughMemory;
    end.runtime_error = true;
    end.operation.Assign("allocating memory");
    return EndOfRun(platform, &console, &diagnostics, end);
  }
}

constexpr char kUsage[] =
    "Usage: kroveve [--check | --help | --version]\n"
    "Build the menu trees of the file lister in the current directory (KRO!TBLE and\n"
    "KRO!<table>.<nnn>) from the board whose data file PCBDAT names.\n"
    "\n"
    "  --check     read everything a run reads and print its report, but write no\n"
    "              file; exit 0 when there is nothing to warn about, 1 when there\n"
    "              is, 2 when a start-up input is missing\n"
    "  --help      display this help and exit (also -h, -? and /?)\n"
    "  --version   output version information and exit\n"
    "\n"
    "An option counts only as the sole argument: with others, or mistyped, it is\n"
    "refused (exit 2) and nothing is read or written. Other arguments are ignored,\n"
    "with a line on standard error.\n"
    "Environment: PCBDAT, the board's data file; PCBDRIVE, its drive when PCBDAT\n"
    "has none; KROVEVE_DRIVE_X, the host directory of drive X:; KROVEVE_JOBS, the\n"
    "number of threads that read the directories; KROVEVE_LOCK_WAIT, the seconds\n"
    "to wait for another run in the same directory (300).\n"
    "Exit status: 0 done, 1 a start-up input missing, 2 a refused option, 255\n"
    "interrupted, otherwise the DOS error number of a runtime error.\n";

constexpr char kVersion[] = "kroveve (KRO!VEVE) " KROVEVE_VERSION "\n" KROVEVE_COPYRIGHT_LINES;

}  // namespace

int RunProgram(Platform* platform, const std::vector<std::string>& args, ReadAheadHost* host) {
  const bool sole = args.size() == 1;
  if (sole && (args[0] == "--help" || args[0] == "-h" || args[0] == "-?" || args[0] == "/?" ||
               args[0] == "--version")) {
    const std::string_view text = args[0] == "--version" ? kVersion : kUsage;
    // A console that cannot take it leaves nothing more to tell.
    return WriteAll(platform, kConsoleHandle, text.data(), text.size()) == kDosOk ? 0 : 1;
  }
  if (sole && args[0] == "--check") {
    DryRunPlatform dry_run(platform);
    return Run(&dry_run, host, &dry_run);
  }
  // A mistyped option must not do a real run: an argument of the options'
  // form is one of them, alone, or nothing is read or written.
  for (const std::string& arg : args) {
    if (arg.rfind("--", 0) != 0) continue;
    const bool known = arg == "--check" || arg == "--help" || arg == "--version";
    Diagnostics(platform).Say(
        (known ? arg + " must be the only argument" : "unknown option '" + arg + "'") +
        "; usage: kroveve [--check | --help | --version]");
    return 2;
  }
  // The board's batch files may pass anything: it is ignored, but said.
  if (!args.empty()) {
    std::string named;
    for (const std::string& arg : args) named += (named.empty() ? "'" : " '") + arg + "'";
    Diagnostics(platform).Say("arguments ignored: " + named);
  }
  return Run(platform, host, nullptr);
}
