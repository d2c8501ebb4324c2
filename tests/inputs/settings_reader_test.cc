// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "inputs/settings_reader.h"

#include <gtest/gtest.h>

#include "dos/run_end.h"
#include "fake_board.h"
#include "run/startup_report.h"

namespace {

// These tests put a KRO!VEVE.CFG in an in-memory file system, have ReadSettings fill a Settings
// from it, and compare each field with what the line holds. Lines are taken by position, so a
// short file leaves the later fields at their defaults. A missing file or one with only LF line
// ends comes back as a StartupFailure, which EndOnStartupFailure turns into a message and a RunEnd
// exception.
struct SettingsCase {
  const char* label;
  std::string file;
  std::string root_name, root_info, separator;
  char level_mode;
  // The two exclusions read "." when their lines are absent, so they are not left empty; the
  // header prefix has no such default.
  std::string header, exclude_name, exclude_ext;
};

TEST(ReadSettingsTest, TakesTheSevenLinesAsTheyStand) {
  const std::vector<SettingsCase> cases = {
      {"all seven", DosLines({" Root ", "Info", " \\ ", "1", "Hdr: ", "FILES", "BBS", "extra"}),
       " Root ", "Info", " \\ ", '1', "Hdr: ", "FILES", "BBS"},
      {"empty file", "", "", "", "", '\0', "", ".", "."},
      {"line 4 goes on after the 1", DosLines({"a", "b", "c", "1 spaces", "h", "n", "e"}), "a", "b",
       "c", '1', "h", "n", "e"},
      {"line 4 space then 1", DosLines({"a", "b", "c", " 1", "h", "n", "e"}), "a", "b", "c", ' ',
       "h", "n", "e"},
      {"empty line 4 keeps lines 5 to 7", DosLines({"a", "b", "c", "", "h", "n", "e"}), "a", "b",
       "c", '\0', "h", "n", "e"},
      {"short file", DosLines({"a", "b"}), "a", "b", "", '\0', "", ".", "."},
      {"lower-case exclusion kept as is", DosLines({"", "", "", "", "", "files", "bbs"}), "", "",
       "", '\0', "", "files", "bbs"},
  };
  for (const SettingsCase& c : cases) {
    VirtualFileSystem fs;
    fs.AddFile("KRO!VEVE.CFG", c.file);
    Console console(&fs);
    Settings s;
    EXPECT_FALSE(ReadSettings(&fs, &console, &s)) << c.label;
    // A Text255 keeps at most 255 characters, so the expected name is cut to the same length
    // before the comparison.
    EXPECT_EQ(s.root_item_name.view(), c.root_name.substr(0, 255)) << c.label;
    EXPECT_EQ(s.root_item_info.view(), c.root_info) << c.label;
    EXPECT_EQ(s.path_separator.view(), c.separator) << c.label;
    EXPECT_EQ(s.level_mode, c.level_mode) << c.label;
    EXPECT_EQ(s.header_prefix.view(), c.header) << c.label;
    EXPECT_EQ(s.exclude_name.view(), c.exclude_name) << c.label;
    EXPECT_EQ(s.exclude_ext.view(), c.exclude_ext) << c.label;
    EXPECT_EQ(fs.OpenCount(), 0) << c.label;
  }
}

// Its one line would become the root item's name, a multi-line name in
// every root menu: the run stops before writing anything.
TEST(ReadSettingsTest, AFileOfLineFeedsOnlyIsAStartupFailure) {
  VirtualFileSystem fs;
  fs.AddFile("KRO!VEVE.CFG", "Root\nInfo\n/\n1\nH\nFILES\nBBS\n");
  Console console(&fs);
  Diagnostics diagnostics(&fs);
  Settings settings;
  StartupFailure failure = ReadSettings(&fs, &console, &settings);
  EXPECT_EQ(failure.kind, StartupFailure::kLineFeedsOnly);
  // The file must be closed on the failure path too.
  EXPECT_EQ(fs.OpenCount(), 0);
  try {
    EndOnStartupFailure(&console, &diagnostics, failure);
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_EQ(fs.console, std::string("\aError opening KRO!VEVE.CFG\r\n") + kStartupFailureEnd);
  // A CR anywhere in what is read makes it text; a lone LF in a line stays.
  fs.AddFile("KRO!VEVE.CFG", "Root\nstill root\r\nInfo\r\n");
  EXPECT_FALSE(ReadSettings(&fs, &console, &settings));
  EXPECT_EQ(settings.root_item_name.view(), "Root\nstill root");
}

TEST(ReadSettingsTest, MissingFileEndsTheRunWithStatusOne) {
  VirtualFileSystem fs;
  Console console(&fs);
  Diagnostics diagnostics(&fs);
  Settings settings;
  try {
    StartupFailure failure = ReadSettings(&fs, &console, &settings);
    // No file was added, so the open itself fails; this kind is distinct from kLineFeedsOnly,
    // though both print the same message.
    ASSERT_EQ(failure.kind, StartupFailure::kCannotOpen);
    EndOnStartupFailure(&console, &diagnostics, failure);
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status, 1);
    // A startup failure ends the run with status 1 but is not marked as a runtime error.
    EXPECT_FALSE(end.runtime_error);
  }
  EXPECT_EQ(fs.console, std::string("\aError opening KRO!VEVE.CFG\r\n") + kStartupFailureEnd);
}

}  // namespace
