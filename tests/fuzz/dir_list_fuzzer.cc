// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The DIR.LST reader and the menu writer over an arbitrary list: every menu
// file has 4 + 3n lines with n on line 4 and at most 253 items of its own, a
// list of 1 to 500 records gives a tree and any other none, every menu of
// at most 253 items (under no refused one) has its file and no other menu
// has one, and every file is closed.
#include <string>

#include "board_builder.h"
#include "fuzz_support.h"
#include "run/run_program.h"
#include "tree/dir_list_reader.h"
#include "tree/tree_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  TreeFixture t;
  // The first byte picks the level mode.
  t.settings.level_mode = (data[0] & 1) ? '1' : 'A';
  for (std::string pattern : {"*.*", "D\\*.*", "\\*.*"}) {
    t.fs.searches[pattern] = {{"A.ZIP", kAttrArchive, 12345}, {"SUB", kAttrDirectory, 0}};
  }
  t.fs.AddFile("L", "first line\r\n");
  const std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);
  t.fs.AddFile("DIR.LST", list);
  bool written = false;
  try {
    written = t.ProcessList("DIR.LST");
  } catch (...) {
    FUZZ_CHECK(false && "the run ended on a platform that never fails");
  }
  const std::size_t records = list.size() / static_cast<std::size_t>(kRecordSize);
  FUZZ_CHECK(written == (records >= 1 && records <= 500));
  std::size_t menu_files = 0;
  for (const auto& [name, file] : t.fs.files) {
    if (name.rfind("KRO!1.", 0) != 0) continue;
    std::size_t lines = CountDosLines(file.contents);
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) at = file.contents.find("\r\n", at) + 2;
    std::size_t n = std::stoul(file.contents.substr(at, file.contents.find('\r', at) - at));
    FUZZ_CHECK(lines == 4 + 3 * n);
    // The root lists its extra item besides its 253.
    FUZZ_CHECK(n <= (name == "KRO!1.000" ? 254u : 253u));
    ++menu_files;
  }
  if (written) FUZZ_CHECK(menu_files == MenusWritten(RecordLevels(list, data[0] & 1)));
  FUZZ_CHECK(t.fs.OpenCount() == 0);
  FUZZ_CHECK(t.fs.open_searches == 0);
  return 0;
}
