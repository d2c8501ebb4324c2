// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_ARGUMENTS_H_
#define KROVEVE_RUN_ARGUMENTS_H_

#include <string>
#include <vector>

// What the command line asks of kroveve.
struct Arguments {
  enum class Mode { kRun, kCheck, kHelp, kVersion, kRefused };
  Mode mode = Mode::kRun;
  bool strict = false;
  // The arguments a run ignores, each quoted ("'NODE1' '/srv/x'").
  std::string ignored;
  // Why the arguments are refused, and the option a typo most likely
  // meant ("--check"; empty when none stands out).
  std::string refusal;
  std::string meant;
};

// Reads `args` (without the program's name). An argument of an option's
// form (beginning with "-", or with "/" and holding no further "/" or "\")
// is an option as the usage allows, and a bare word that spells one
// ("check") is taken for a typo: either refuses the command line, so that
// nothing is read or written. Any other argument is ignored.
Arguments ReadArguments(const std::vector<std::string>& args);

#endif  // KROVEVE_RUN_ARGUMENTS_H_
