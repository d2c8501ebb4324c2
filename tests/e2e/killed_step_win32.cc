// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// kroveve as it is, ended outright (TerminateProcess) once its final step
// has made KROVEVE_KILL_AFTER_MOVE moves: what a kill or a power cut there
// leaves, for the next run to settle; or crashed there (an access
// violation) after KROVEVE_CRASH_AFTER_MOVE moves, for its own handler.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/diagnostics.h"
#include "platform/host_platform.h"
#include "platform/win32/temp_files_win32.h"
#include "run/jobs.h"
#include "run/run_program.h"
#include "tree/menu_format.h"

namespace {

// The status a killed run ends with.
constexpr UINT kKilled = 137;
int g_kill_after = 0;
int g_crash_after = 0;

void KillAfter(int moves) {
  if (moves == g_kill_after) TerminateProcess(GetCurrentProcess(), kKilled);
  if (moves == g_crash_after) *static_cast<volatile int*>(nullptr) = 0;
}

int FromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr ? 0 : std::atoi(value);
}

}  // namespace

int main(int argc, char** argv) {
  g_kill_after = FromEnvironment("KROVEVE_KILL_AFTER_MOVE");
  g_crash_after = FromEnvironment("KROVEVE_CRASH_AFTER_MOVE");
  SetStepMoveHook(KillAfter);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ReadAheadHost* read_ahead = nullptr;
  Platform* platform = StartHostPlatform(IsOutputName, kMostOutputs, &read_ahead);
  SetInterruptLines(Diagnostics(platform).LinesForInterrupt());
  return RunProgram(platform, args, read_ahead);
}
