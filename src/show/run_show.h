// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_SHOW_RUN_SHOW_H_
#define KROVEVE_SHOW_RUN_SHOW_H_

#include <string>
#include <vector>

#include "platform/platform.h"

// Makes a host path the current directory; the host's EnterHostDirectory.
using EnterDirectoryFunction = DosError (*)(const char* host_path);

// Runs kroveve-show with `args` (without the program name) on `platform` and
// returns its exit status: 0 when the trees are sound, 1 when they are not,
// 2 on bad usage, a directory that cannot be entered or a file that cannot
// be read. A directory operand is entered with `enter_directory`.
int RunShow(Platform* platform, const std::vector<std::string>& args,
            EnterDirectoryFunction enter_directory);

#endif  // KROVEVE_SHOW_RUN_SHOW_H_
