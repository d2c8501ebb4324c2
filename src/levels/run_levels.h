// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_LEVELS_RUN_LEVELS_H_
#define KROVEVE_LEVELS_RUN_LEVELS_H_

#include <string>
#include <vector>

#include "platform/platform.h"

// Runs kroveve-levels with `args` (without the program name) on `platform`:
// "export DIR.LST [TEXT]" writes the list as text, "import TEXT DIR.LST"
// replaces the list whole with the records of the text ("-" is standard
// input or output). Returns the exit status: 0 when done, 1 when a file
// cannot be read or written or the text is refused (nothing then written),
// 2 on bad usage.
int RunLevels(Platform* platform, const std::vector<std::string>& args);

#endif  // KROVEVE_LEVELS_RUN_LEVELS_H_
