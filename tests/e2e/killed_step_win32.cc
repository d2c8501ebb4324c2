// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// kroveve as it is, ended outright (TerminateProcess) once its final step
// has made KROVEVE_KILL_AFTER_MOVE moves: what a kill or a power cut there
// leaves, for the next run to settle.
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

void KillAfter(int moves) {
  if (moves == g_kill_after) TerminateProcess(GetCurrentProcess(), kKilled);
}

}  // namespace

int main(int argc, char** argv) {
  const char* kill_after = std::getenv("KROVEVE_KILL_AFTER_MOVE");
  g_kill_after = kill_after == nullptr ? 0 : std::atoi(kill_after);
  SetStepMoveHook(KillAfter);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Platform* platform = StartHostPlatform(IsOutputName, kMostOutputs);
  SetInterruptLines(Diagnostics(platform).LinesForInterrupt());
  return RunProgram(platform, args, HostReadAhead());
}
