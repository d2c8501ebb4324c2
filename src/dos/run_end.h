// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_DOS_RUN_END_H_
#define KROVEVE_DOS_RUN_END_H_

#include <string_view>

#include "base/bounded_text.h"
#include "base/dos_error.h"
#include "platform/platform.h"

// Thrown to end the run; caught only by RunProgram, which reports it and turns
// it into the exit status. Nothing below RunProgram ends the process.
struct RunEnd {
  int status = 0;
  // When true, RunProgram prints "Runtime error NNN at <place>."
  bool runtime_error = false;
  Text255 operation;  // e.g. "writing"
  DosName name;       // e.g. "KRO!TBLE"; empty when no file failed

  // The place of a runtime error: the operation and the name, e.g.
  // "writing KRO!TBLE".
  Text255 Place() const {
    Text255 place = operation;
    if (!name.empty()) {
      place.Append(' ');
      place.Append(name.view());
    }
    return place;
  }
};

// Ends the run as a fatal file error: `operation` and `name` make the place,
// e.g. "writing" and "KRO!TBLE" give "at writing KRO!TBLE".
[[noreturn]] void FailFileOperation(DosError error, std::string_view operation,
                                    std::string_view name);

// Ends the run with `status` and no further message.
[[noreturn]] void EndRun(int status);

#endif  // KROVEVE_DOS_RUN_END_H_
