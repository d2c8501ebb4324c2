// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "virtual_file_system.h"

namespace {

// A CR or LF that a name from the board or the disk brings never splits a
// warning: a log read a line at a time sees one warning a line.
TEST(DiagnosticsTest, EveryWarningIsOneLineWhateverTheNameHolds) {
  const struct {
    ConsoleKind kind;
    std::string line;
  } kCases[] = {
      {ConsoleKind::kRedirected,
       "kroveve: cannot open the listing file A?B??C (record 2 of DIR.LST): /fake/A?B??C: no such "
       "file\n"},
      {ConsoleKind::kTerminal,
       "kroveve: cannot open the listing file A?B??C (record 2 of DIR.LST): /fake/A?B??C: no such "
       "file\n"},
      {ConsoleKind::kUtf8Terminal,
       "kroveve: cannot open the listing file A\u25D9B\u266A\u25D9C (record 2 of DIR.LST): "
       "/fake/A\u25D9B\u266A\u25D9C: no such file\n"},
  };
  for (const auto& c : kCases) {
    VirtualFileSystem fs;
    fs.error_kind = c.kind;
    Diagnostics diagnostics(&fs);
    diagnostics.CannotUse("open the listing file", "A\nB\r\nC", kDosFileNotFound,
                          " (record 2 of DIR.LST)");
    EXPECT_EQ(fs.errors, c.line) << static_cast<int>(c.kind);
  }
}

// Standard input has no host file to look up: its reason names it alone.
TEST(DiagnosticsTest, RuntimeErrorOnStandardInputNamesIt) {
  VirtualFileSystem fs;
  Diagnostics diagnostics(&fs);
  diagnostics.RuntimeError(kDosInvalidData, "reading", kStandardInputName);
  diagnostics.RuntimeError(kDosInvalidData, "reading", "C:\\PCB\\CNAMES");
  EXPECT_EQ(fs.errors,
            "kroveve: runtime error 013 at reading standard input: a line with no end within 64 "
            "KiB: not a text file\n"
            "kroveve: runtime error 013 at reading C:\\PCB\\CNAMES: /fake/C:\\PCB\\CNAMES: a line "
            "with no end within 64 KiB: not a text file\n");
}

}  // namespace
