// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// kroveve-show: reads the menu tree that kroveve wrote in a directory, shows
// it as an outline and reports every inconsistency.
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "show/run_show.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunShow(StartHostPlatform(), args, EnterHostDirectory);
}
