// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// kroveve-levels: writes a DIR.LST as text to mark its levels in an editor,
// and reads that text back into the list, byte for byte.
#include <string>
#include <vector>

#include "levels/run_levels.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // One output at most: the text or the list.
  return RunLevels(StartHostPlatform(nullptr, 1), args);
}
