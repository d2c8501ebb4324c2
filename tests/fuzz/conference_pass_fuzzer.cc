// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// A whole run over an arbitrary conference list: it always ends with status 0
// (or 1 for a list no run can use), every table line names a tree that was
// written or is empty, every tree written is named, and every file is closed.
// Over a list of plain text, each conference gets a table exactly when it
// names one of the first 100 lists and that list can have a tree: one of 1
// to 500 records whose root holds at most 253 items.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// `count` records: two menus at the top level, the rest areas below them.
std::string TwoMenus(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) {
    records += DirRecord("", "D\\", i == 0 || i == count / 2 ? "AMenu" : "BArea");
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  VirtualFileSystem fs;
  AddStartupFiles(&fs, std::string(reinterpret_cast<const char*>(data), size));
  // Lists the fuzzer can reach by short paths: small trees, a root of 253
  // items and of 254 (refused), 500 records with a tail and 501 (refused),
  // and enough to fill the table of lists: P1 to P101.
  std::vector<std::pair<std::string, std::string>> list_files = {
      {"A",
       DirRecord("", "D\\", "AOne") + DirRecord("L", "", "ATwo") + DirRecord("", "D\\", "BSub")},
      {"B", "short"},
      {"L", "listing\r\n"},
      {"G", TopLevelRecords(253)},
      {"H", TopLevelRecords(254)},
      {"K", TwoMenus(500) + std::string(50, 'x')},
      {"N", TwoMenus(501)}};
  for (int p = 1; p <= 101; ++p)
    list_files.push_back({"P" + std::to_string(p), TopLevelRecords(p % 3 + 1)});
  // Those that can have a tree, as the harness reads them.
  std::set<std::string> trees;
  for (const auto& [name, records] : list_files) {
    fs.AddFile(name, records);
    const std::size_t count = records.size() / 96;
    if (count >= 1 && count <= 500 && MenusWritten(RecordLevels(records, false)) > 0) {
      trees.insert(name);
    }
  }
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
    std::vector<std::pair<std::string, std::string>> conferences;
    if (ReadPlainConferences(std::string(reinterpret_cast<const char*>(data), size),
                             &conferences)) {
      FUZZ_CHECK(table_lines == conferences.size());
      // The lists as the run keeps them: their first 33 characters, which
      // only a path of at most 33 matches.
      std::vector<std::string> lists;
      auto known = [&lists](const std::string& path) {
        return path.size() <= 33 && std::find(lists.begin(), lists.end(), path) != lists.end();
      };
      std::size_t at = 0;
      for (const auto& [name, path] : conferences) {
        const std::size_t end = table.find('\r', at);
        const bool has_table = end > at;
        at = end + 2;
        if (name.empty() || path.empty()) {
          FUZZ_CHECK(!has_table);
          continue;
        }
        // A list is given a table number when first named, up to 100.
        const bool numbered = known(path) || lists.size() < 100;
        if (!known(path) && lists.size() < 100) lists.push_back(path.substr(0, 33));
        FUZZ_CHECK(has_table == (numbered && trees.count(path) == 1));
      }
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
