// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_E2E_BOARD_FIXTURE_H_
#define KROVEVE_TESTS_E2E_BOARD_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "board_builder.h"
#include "host_fixture.h"
#include "run_binary.h"

inline const std::string kBannerLines = BannerLines();
inline const std::string kExiting = kStartupFailureEnd;

// True for the last line of a run that put its tree in place ("kroveve:
// 5 files: 0 new, 1 replaced, 4 unchanged; 1 removed").
inline bool IsRunDoneLine(const std::string& line) {
  return line.rfind("kroveve: ", 0) == 0 && line.find(" unchanged; ") != std::string::npos &&
         line.size() > 9 && line[9] >= '0' && line[9] <= '9';
}

// Standard error of a run that succeeded without its last line, which says
// what the run did; the test fails where that line is missing. For runs
// compared over trees in other states, where only the counts may differ.
inline std::string WithoutRunDone(const std::string& errors) {
  const std::size_t end = errors.size() > 1 ? errors.rfind('\n', errors.size() - 2) : 0;
  const std::size_t start = end == std::string::npos || errors.size() <= 1 ? 0 : end + 1;
  EXPECT_TRUE(IsRunDoneLine(errors.substr(start))) << errors;
  return errors.substr(0, start);
}

// A board whose drive C: is the folder "c" of a scratch directory; the
// program runs in its folder "out".
struct Board {
  // A board in the system's temporary directory, or in `base` (a file
  // system of another kind).
  explicit Board(const std::filesystem::path& base = {}) : scratch_(base) {
    std::filesystem::create_directories(scratch_ / "c");
    std::filesystem::create_directories(scratch_ / "out");
    environment_ = {{"KROVEVE_DRIVE_C", scratch_ / "c"}, {"PCBDAT", "C:\\PCB\\PCBOARD.DAT"}};
  }
  void Put(const std::string& relative, const std::string& contents) {
    WriteHostFile(scratch_ / relative, contents);
  }
  RunResult RunHere(const std::string& input = "", Output output = Output::kCaptured) {
    return RunKroveve(scratch_ / "out", environment_, input, output);
  }
  // Every file of the output folder, by name.
  std::map<std::string, std::string> OutFiles() {
    std::map<std::string, std::string> files;
    for (auto& entry : std::filesystem::directory_iterator(scratch_ / "out")) {
      // A device or a FIFO is not read: it may never end.
      files[entry.path().filename().string()] = entry.is_directory() ? "<dir>"
                                                : entry.is_regular_file()
                                                    ? ReadHostFile(entry.path().string())
                                                    : "<special>";
    }
    return files;
  }
  // The host keeps lower-case names on disk; the board's files say upper case.
  void PutStartupFiles(const std::string& conference_list) {
    Put("out/KRO!VEVE.CFG",
        SettingsFile("Main menu", "All areas", " / ", "A", "Files in ", "", "BBS"));
    Put("c/pcb/pcboard.dat", HostDataFile("C:\\PCB\\CNAMES"));
    Put("c/pcb/cnames", conference_list);
  }

  // Every path of the scratch directory outside "out", with its size: what
  // a run must never change.
  std::map<std::string, std::uintmax_t> OutsideSnapshot() {
    std::map<std::string, std::uintmax_t> snapshot;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             scratch_.path(), std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::string relative = it->path().string().substr(scratch_.path().size());
      for (char& c : relative) {
        if (c == '\\') c = '/';  // Windows joins with backslashes
      }
      if (relative.rfind("/out", 0) == 0 || relative == "/console.out") {
        if (it->is_directory(error) && !it->is_symlink(error)) it.disable_recursion_pending();
        continue;
      }
      if (it->is_symlink(error)) {
        snapshot[relative] = 0;
        it.disable_recursion_pending();
      } else {
        snapshot[relative] = it->is_regular_file(error) ? it->file_size(error) : 1;
      }
    }
    return snapshot;
  }

  ScratchDirectory scratch_;
  std::map<std::string, std::string> environment_;
};

class BoardTest : public ::testing::Test, public Board {};

// Lays out a board of `lists` distinct DIR.LST files of `entries` records in
// three levels (a menu with a listing file, a sub-menu, three file areas),
// whose file areas share `directories` download directories of `files` files.
inline void MakeLargeBoard(Board* board, int lists, int entries, int directories, int files,
                           const std::string& root_item_name) {
  std::vector<std::pair<std::string, std::string>> conferences;
  for (int l = 1; l <= lists; ++l) {
    std::string name = "C:\\PCB\\L" + std::to_string(l) + ".LST";
    conferences.push_back({"Conference " + std::to_string(l), name});
    std::string records;
    for (int e = 0; e < entries; ++e) {
      static const char* kShape[] = {"A", "B", "C", "C", "C"};
      const char* level = kShape[e % 5];
      std::string download = "C:\\F\\D" + std::to_string((e + l) % directories) + "\\";
      records += DirRecord(level[0] == 'A' ? "C:\\PCB\\DIR" : "", download,
                           std::string(level) + "Area " + std::to_string(e));
    }
    board->Put("c/pcb/l" + std::to_string(l) + ".lst", records);
  }
  board->Put("c/pcb/dir", "=====[  Listing  ]=====\r\n");
  for (int d = 0; d < directories; ++d) {
    for (int f = 0; f < files; ++f) {
      board->Put("c/f/d" + std::to_string(d) + "/file" + std::to_string(f) + ".zip",
                 std::string(static_cast<std::size_t>(f), 'z'));
    }
  }
  board->Put("out/KRO!VEVE.CFG",
             SettingsFile(root_item_name, "All areas", " / ", "A", "Files in ", "", "BBS"));
  board->Put("c/pcb/pcboard.dat", HostDataFile("C:\\PCB\\CNAMES"));
  board->Put("c/pcb/cnames", ConferenceList(conferences));
}

using EndToEndTest = BoardTest;

#endif  // KROVEVE_TESTS_E2E_BOARD_FIXTURE_H_
