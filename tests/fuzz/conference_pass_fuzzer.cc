// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// A whole run over an arbitrary conference list: it always ends with status 0
// (or 1 for a list no run can use), every table line names a tree that was
// written or is empty, every tree written is named, and every file is closed.
#include <set>

#include "board_builder.h"
#include "fake_board.h"
#include "fuzz_support.h"
#include "run/run_program.h"

namespace {

// `count` records of file areas at the top level.
std::string TopLevelRecords(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) records += DirRecord("", "D\\", "AArea");
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  VirtualFileSystem fs;
  AddStartupFiles(&fs, std::string(reinterpret_cast<const char*>(data), size));
  // Lists the fuzzer can reach by short paths: small trees, a root of 253
  // items and of 254 (refused), 500 records with a tail and 501 (refused).
  fs.AddFile("A", DirRecord("", "D\\", "AOne") + DirRecord("L", "", "ATwo") +
                      DirRecord("", "D\\", "BSub"));
  fs.AddFile("B", "short");
  fs.AddFile("L", "listing\r\n");
  fs.AddFile("G", TopLevelRecords(253));
  fs.AddFile("H", TopLevelRecords(254));
  fs.AddFile("K", TopLevelRecords(500) + std::string(50, 'x'));
  fs.AddFile("N", TopLevelRecords(501));
  fs.searches["D\\*.*"] = {{"X.ZIP", kAttrArchive, 1000}};
  // A list that names no whole conference, or of LF line ends, is a
  // start-up failure that writes nothing; any other list gives a table.
  const int status = RunProgram(&fs);
  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(fs.files.count("KRO!TBLE") == (status == 0 ? 1u : 0u));
  if (status == 0) {
    const std::string table = fs.Contents("KRO!TBLE");
    std::size_t table_lines = CountDosLines(table);
    FUZZ_CHECK(table_lines <= size / 33 + 1);
    // Each line is empty or the number of a table whose root was written.
    std::set<std::string> named;
    for (std::size_t at = 0; at < table.size();) {
      const std::size_t end = table.find('\r', at);
      const std::string line = table.substr(at, end - at);
      at = end + 2;
      if (line.empty()) continue;
      FUZZ_CHECK(line.find_first_not_of("0123456789") == std::string::npos);
      FUZZ_CHECK(std::stoi(line) >= 1 && std::stoi(line) <= 100);
      FUZZ_CHECK(fs.files.count("KRO!" + line + ".000") == 1);
      named.insert(line);
    }
    // No tree that no line names.
    for (const auto& [name, file] : fs.files) {
      if (name.rfind("KRO!", 0) != 0 || name == "KRO!TBLE" || name == "KRO!VEVE.CFG") continue;
      FUZZ_CHECK(named.count(name.substr(4, name.find('.') - 4)) == 1);
    }
  }
  FUZZ_CHECK(fs.OpenCount() == 0);
  FUZZ_CHECK(fs.open_searches == 0);
  return 0;
}
