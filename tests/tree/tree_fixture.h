// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_TREE_TREE_FIXTURE_H_
#define KROVEVE_TESTS_TREE_TREE_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "board_builder.h"
#include "dos/console.h"
#include "dos/diagnostics.h"
#include "inputs/settings_reader.h"
#include "tree/dir_list_reader.h"
#include "tree/menu_writer.h"
#include "virtual_file_system.h"

// The tree builder on the fake, with the settings of a typical board, writing
// table 1 as the conference pass does.
struct TreeFixture {
  TreeFixture() : console(&fs), diagnostics(&fs), entries(std::make_unique<EntryTable>()) {
    settings.root_item_name.Assign("Root");
    settings.root_item_info.Assign("Info");
    settings.path_separator.Assign(" > ");
    settings.header_prefix.Assign("Files: ");
    settings.exclude_name.Assign(".");
    settings.exclude_ext.Assign(".");
  }
  // Writes the tree of a DIR.LST made of `records`.
  void Process(const std::string& records) {
    fs.AddFile("DIR.LST", records);
    ProcessList("DIR.LST");
  }
  // Reads the list `name` and, unless it is refused, writes its tree.
  bool ProcessList(const std::string& name) {
    if (!ReadDirList(&fs, &console, &diagnostics, settings.space_levels(), Text255(name),
                     entries.get())) {
      return false;
    }
    SummaryReadAhead at_its_turn(&fs, nullptr, 0, settings.exclude_name, settings.exclude_ext);
    MenuTreeWriter(&fs, &console, &diagnostics, settings, "1", name, &at_its_turn)
        .WriteTree(*entries);
    // As a run does once it has succeeded.
    DosName failed;
    fs.PutFilesInPlace(&failed);
    return true;
  }
  // The menu files created, in order.
  std::vector<std::string> Created() const {
    std::vector<std::string> names;
    for (const std::string& entry : fs.log) {
      if (entry.rfind("create ", 0) == 0) names.push_back(entry.substr(7));
    }
    return names;
  }
  VirtualFileSystem fs;
  Console console;
  Diagnostics diagnostics;
  Settings settings;
  std::unique_ptr<EntryTable> entries;
};

// Records of letter levels: each {level letter + name, listing, download}.
inline std::string LetterList(const std::vector<std::string>& descriptions) {
  std::string records;
  for (const std::string& d : descriptions) records += DirRecord("", "", d);
  return records;
}

#endif  // KROVEVE_TESTS_TREE_TREE_FIXTURE_H_
