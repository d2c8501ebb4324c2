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

// A POSIX access ACL: the owner, `users` named users with `user_perm`, the
// group, a mask of `mask` and nothing for others, in the xattr's binary form.
inline std::string Acl(unsigned first_user, unsigned users, unsigned user_perm, unsigned mask) {
  std::string acl;
  auto u16 = [&acl](unsigned v) {
    acl.push_back(static_cast<char>(v & 0xFF));
    acl.push_back(static_cast<char>(v >> 8));
  };
  auto u32 = [&](unsigned v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const unsigned kUndefined = 0xFFFFFFFFu;
  u32(2);
  u16(0x01), u16(6), u32(kUndefined);
  for (unsigned i = 0; i < users; ++i) u16(0x02), u16(user_perm), u32(first_user + i);
  u16(0x04), u16(4), u32(kUndefined);
  u16(0x10), u16(mask), u32(kUndefined);
  u16(0x20), u16(0), u32(kUndefined);
  return acl;
}

#endif  // KROVEVE_TESTS_E2E_HOSTILE_OUTPUT_H_
