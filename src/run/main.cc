// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include <string>
#include <vector>

#include "dos/diagnostics.h"
#include "platform/host_platform.h"
#include "run/jobs.h"
#include "run/run_program.h"
#include "tree/menu_format.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ReadAheadHost* read_ahead = nullptr;
  Platform* platform = StartHostPlatform(IsOutputName, kMostOutputs, &read_ahead);
  // Ctrl-C and the like end the run from a handler, which writes these.
  SetInterruptLines(Diagnostics(platform).LinesForInterrupt());
  return RunProgram(platform, args, read_ahead);
}
