// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_RUN_RUN_PROGRAM_H_
#define KROVEVE_RUN_RUN_PROGRAM_H_

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/read_ahead_host.h"

// Runs the program on `platform` and returns its exit status. This is the one
// place where a run's end is decided: a fatal file error is reported here as
// "Runtime error NNN at PLACE." (running out of memory as error 008), files
// still open are dropped, and the console is written out.
//
// `args` (without the program's name) are read by ReadArguments: the sole
// "--help" or "--version", the sole "--check" (runs everything but writes
// no file, and its status is its verdict: 0 nothing to warn about, 1
// problems reported, 2 a start-up input missing), and "--strict" (a strict
// run that warns puts nothing in place and returns 1). A refused command
// line returns 2 before anything is read; other arguments are ignored. With
// `host`, the board is read ahead on threads; the result is the same byte
// for byte.
int RunProgram(Platform* platform, const std::vector<std::string>& args = {},
               ReadAheadHost* host = nullptr);

#endif  // KROVEVE_RUN_RUN_PROGRAM_H_
