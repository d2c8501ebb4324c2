#ifndef KROVEVE_TESTS_TREE_TREE_FIXTURE_H_
#define KROVEVE_TESTS_TREE_TREE_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "board_builder.h"
#include "common/run_state.h"
#include "tree/dir_list_reader.h"
#include "virtual_file_system.h"

// A run state on the fake, set as the conference pass leaves it for table 1.
struct TreeFixture {
  TreeFixture() : state(std::make_unique<RunState>(&fs)) {
    state->list_table.table_count = 1;
    state->list_table.table_id[1].Assign("1");
    state->settings.root_item_name.Assign("Root");
    state->settings.root_item_info.Assign("Info");
    state->settings.path_separator.Assign(" > ");
    state->settings.header_prefix.Assign("Files: ");
    state->settings.exclude_name.Assign(".");
    state->settings.exclude_ext.Assign(".");
  }
  // Writes the tree of a DIR.LST made of `records`.
  void Process(const std::string& records) {
    fs.AddFile("DIR.LST", records);
    ProcessDirList(state.get(), Text255("DIR.LST"));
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
  std::unique_ptr<RunState> state;
};

// Records of letter levels: each {level letter + name, listing, download}.
inline std::string LetterList(const std::vector<std::string>& descriptions) {
  std::string records;
  for (const std::string& d : descriptions) records += DirRecord("", "", d);
  return records;
}

#endif  // KROVEVE_TESTS_TREE_TREE_FIXTURE_H_
