// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_E2E_HOSTILE_OUTPUT_H_
#define KROVEVE_TESTS_E2E_HOSTILE_OUTPUT_H_

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "board_fixture.h"

// What the tests of attacks on the output directory share: a small board
// with an earlier tree in place, and ways of running on it.

// Runs the binary through /bin/sh, so `script` can prepare what the program
// meets (`$$` is the pid the program will have, as sh execs it).
inline RunResult RunThroughShell(Board* board, const std::string& script) {
  return RunKroveve(board->scratch_ / "out", board->environment_, "", Output::kCaptured, {},
                    {"/bin/sh", "-c", script + "; exec \"$0\""});
}

// A board of one conference with a menu and a sub-menu; earlier outputs in
// place.
inline void SmallBoard(Board* board) {
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  board->Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BArea"));
  board->Put("out/KRO!TBLE", "earlier table\r\n");
  board->Put("out/KRO!1.000", "earlier root\r\n");
  std::filesystem::create_directories(board->scratch_ / "c/none");
}

inline const std::string kSmallRoot =
    DosLines({"", "NOT", "0", "2", "Main menu", "Menu", "3", "M001", "All areas", ""});

inline bool IsRoot() { return geteuid() == 0; }

// Names of the output folder that look like temporaries.
inline std::vector<std::string> Temporaries(Board* board) {
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(board->scratch_ / "out")) {
    std::string name = entry.path().filename().string();
    if (name.find('~') != std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

#endif  // KROVEVE_TESTS_E2E_HOSTILE_OUTPUT_H_
