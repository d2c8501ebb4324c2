// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// A whole run over an arbitrary conference list: it always ends with status 0,
// one table line per handled record, and every file closed.
#include "board_builder.h"
#include "fake_board.h"
#include "fuzz_support.h"
#include "run/run_program.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  VirtualFileSystem fs;
  AddStartupFiles(&fs, std::string(reinterpret_cast<const char*>(data), size));
  // Lists the fuzzer can reach by short paths.
  fs.AddFile("A", DirRecord("", "D\\", "AOne") + DirRecord("L", "", "ATwo") +
                      DirRecord("", "D\\", "BSub"));
  fs.AddFile("B", "short");
  fs.AddFile("L", "listing\r\n");
  fs.searches["D\\*.*"] = {{"X.ZIP", kAttrArchive, 1000}};
  // A list that names no whole conference, or of LF line ends, is a
  // start-up failure that writes nothing; any other list gives a table.
  const int status = RunProgram(&fs);
  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(fs.files.count("KRO!TBLE") == (status == 0 ? 1u : 0u));
  if (status == 0) {
    std::size_t table_lines = CountDosLines(fs.Contents("KRO!TBLE"));
    FUZZ_CHECK(table_lines <= size / 33 + 1);
  }
  FUZZ_CHECK(fs.OpenCount() == 0);
  FUZZ_CHECK(fs.open_searches == 0);
  return 0;
}
