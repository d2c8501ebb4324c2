// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_E2E_HOSTILE_CASE_H_
#define KROVEVE_TESTS_E2E_HOSTILE_CASE_H_

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"

// A broken or hostile board and all that a run on it must give. The table
// of the boards every host can lay out is in hostile_table_test.cc; those
// that need POSIX files (links, devices, FIFOs) are in hostile_board_test.cc.

inline constexpr char kNoFiles[] = "0 Files, 0 bytes";

// Random bytes; `text_only` leaves out CR and Ctrl-Z, so they read as one line.
inline std::string Garbage(std::size_t size, unsigned seed, bool text_only) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) {
    char c = static_cast<char>(random() & 0xFF);
    if (text_only && (c == '\r' || c == '\x1A')) continue;
    bytes.push_back(c);
  }
  return bytes;
}

// The root menu of a list whose entries are all file areas.
inline std::string FlatRoot(const std::vector<std::pair<std::string, std::string>>& items) {
  std::vector<std::string> lines = {"", "NOT", "0", std::to_string(items.size() + 1), "Main menu"};
  for (const auto& item : items) lines.push_back(item.first);
  lines.push_back(std::to_string(items.size() + 1));
  for (std::size_t i = 1; i <= items.size(); ++i) lines.push_back(std::to_string(i));
  lines.push_back("All areas");
  for (const auto& item : items) lines.push_back(item.second);
  return DosLines(lines);
}

struct HostileCase {
  const char* label;
  std::function<void(Board*)> setup;
  std::string console;  // after the banner
  int status;
  std::map<std::string, std::string> files;  // besides KRO!VEVE.CFG
};

// Shown by the test runner in place of the bytes of the case.
inline void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.label; }

class HostileBoardCaseTest : public ::testing::TestWithParam<HostileCase> {};

// The label as a test name: letters and digits, the rest as underscores.
inline std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string name;
  for (const char* c = info.param.label; *c != '\0'; ++c) {
    bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (alnum) {
      name.push_back(*c);
    } else if (!name.empty() && name.back() != '_') {
      name.push_back('_');
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

#endif  // KROVEVE_TESTS_E2E_HOSTILE_CASE_H_
