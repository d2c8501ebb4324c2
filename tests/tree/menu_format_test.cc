// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/menu_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/temp_name.h"

namespace {

// Checks the text forms that menu files are built from, mostly by writing a value and reading it
// back. Numbers become three digits, which then appear in file names such as KRO!1.003 and in
// references such as M012, and the parsers must return what went in and refuse near misses. The
// lines of a whole menu are split by the item count in their fourth line. The last test tells the
// program's outputs and temporaries from other names, which decides what a run may take as its
// own.
TEST(MenuNumberTextTest, ThreeDigits) {
  EXPECT_EQ(MenuNumberText(0).view(), "000");
  EXPECT_EQ(MenuNumberText(7).view(), "007");
  EXPECT_EQ(MenuNumberText(42).view(), "042");
  EXPECT_EQ(MenuNumberText(500).view(), "500");
}

TEST(MenuFormatTest, NamesAndReferencesReadBackAsWritten) {
  EXPECT_EQ(MenuFileName("1", 3).view(), "KRO!1.003");
  EXPECT_EQ(MenuFileName("100", 999).view(), "KRO!100.999");
  EXPECT_EQ(SubMenuReference(12).view(), "M012");
  for (unsigned number : {0u, 7u, 42u, 999u}) {
    std::string table;
    // 1000 lies outside the three-digit range, so a parser that returned true without setting the
    // number would be noticed.
    unsigned parsed = 1000;
    ASSERT_TRUE(ParseMenuFileName(MenuFileName("12", number).view(), &table, &parsed));
    EXPECT_EQ(table, "12");
    EXPECT_EQ(parsed, number);
    parsed = 1000;
    ASSERT_TRUE(ParseSubMenuReference(SubMenuReference(number).view(), &parsed));
    EXPECT_EQ(parsed, number);
  }
}

// The table part has to be digits and the number exactly three of them. The fixed letters count in
// upper case only, so "kro!1.000" and "m001" are refused.
TEST(MenuFormatTest, WhatIsNotAMenuNameOrReference) {
  std::string table;
  unsigned number = 0;
  for (const char* name : {"KRO!TBLE", "KRO!VEVE.CFG", "KRO!1.01", "KRO!1.0001", "KRO!.000",
                           "KRO!x.000", "KRO!1.00x", "kro!1.000", "KRO!1234567890.000"}) {
    EXPECT_FALSE(ParseMenuFileName(name, &table, &number)) << name;
  }
  for (const char* reference : {"M01", "M0001", "m001", "MABC", "001", ""}) {
    EXPECT_FALSE(ParseSubMenuReference(reference, &number)) << reference;
  }
  EXPECT_TRUE(IsFileAreaReference("8"));
  EXPECT_TRUE(IsFileAreaReference("123456789"));
  EXPECT_FALSE(IsFileAreaReference(""));
  EXPECT_FALSE(IsFileAreaReference("M001"));
  EXPECT_FALSE(IsFileAreaReference("1234567890"));  // past what a count can hold
}

TEST(MenuFormatTest, SplitsLinesIntoHeaderNamesReferencesAndInfos) {
  const std::vector<std::string> lines = {
      "Files: A", "000", "2", "2", "Arcade", "Puzzle", "2", "M003", "2 Files, 1,000 bytes", "Sub"};
  MenuLines menu;
  ASSERT_TRUE(SplitMenuLines(lines, &menu));
  EXPECT_EQ(menu.title, "Files: A");
  EXPECT_EQ(menu.parent, "000");
  EXPECT_EQ(menu.position, "2");
  ASSERT_EQ(menu.count, 2u);
  EXPECT_EQ(menu.names[1], "Puzzle");
  EXPECT_EQ(menu.references[0], "2");
  EXPECT_EQ(menu.references[1], "M003");
  EXPECT_EQ(menu.infos[0], "2 Files, 1,000 bytes");
  EXPECT_EQ(MenuLineCount(2), lines.size());

  const std::vector<std::string> empty_menu = {"Files: A", "000", "2", "0"};
  // The same object is filled a second time, so the count of 2 from the menu before must not
  // remain.
  ASSERT_TRUE(SplitMenuLines(empty_menu, &menu));
  EXPECT_EQ(menu.count, 0u);

  struct {
    const char* label;
    std::vector<std::string> lines;
    int count;
  } broken[] = {
      {"three lines", {"t", "000", "1"}, -1},
      {"count not a number", {"t", "000", "1", "x"}, -1},
      {"a line short", {"t", "000", "1", "1", "A", "1"}, 1},
      {"a line too many", {"t", "000", "1", "0", "extra"}, 0},
  };
  // MenuItemCount reads the count without comparing it with the number of lines, and gives -1
  // where there is none to read. The split is stricter: one item needs 7 lines, so the row with 6
  // is refused although its count is 1.
  for (const auto& c : broken) {
    EXPECT_EQ(MenuItemCount(c.lines), c.count) << c.label;
    EXPECT_FALSE(SplitMenuLines(c.lines, &menu)) << c.label;
  }
}

// The names the program writes, as it writes them (an output's name in the
// case its earlier file has): what a run may take as its own leftovers in a
// directory that others write, and what the viewer calls them.
TEST(MenuFormatTest, OutputNamesAndTheProgramsOwnTemporaries) {
  const struct {
    const char* name;
    bool output;
  } kNames[] = {{"KRO!TBLE", true},
                {"KRO!1.000", true},
                {"KRO!100.999", true},
                {"KRO!10.000", true},
                {"KRO!99.123", true},
                {"kro!1.000", false},
                {"KRO!TBLE.BAK", false},
                {"KRO!VEVE.CFG", false},
                {"KRO!1.00", false},
                {"KRO!1.0000", false},
                {"NOTES", false},
                // A table is 1 to 100 without a leading zero: the rest only
                // look like outputs.
                {"KRO!0.000", false},
                {"KRO!01.000", false},
                {"KRO!007.000", false},
                {"KRO!101.000", false},
                {"KRO!1000.000", false},
                {"KRO!00.000", false},
                {"KRO!100000000.000", false}};
  for (const auto& c : kNames) EXPECT_EQ(IsOutputName(c.name), c.output) << c.name;

  // An own temporary is an output's name in any letter case, then ".kroveve-" in lower case,
  // exactly 12 lower-case letters or digits, and "~". Eleven characters, a missing "~" or a name
  // that is no output is enough to refuse it.
  const struct {
    const char* name;
    bool own;
  } kTemporaries[] = {
      {"KRO!TBLE.kroveve-0123456789ab~", true},      {"KRO!12.345.kroveve-zzzzzzzzzzzz~", true},
      {"KRO!1.000.KROVEVE-ABCDEFGHIJKL~", false},    {"KRO!1.000.kroveve-ABCDEFGHIJKL~", false},
      {"kro!1.000.kroveve-abcdefghijkl~", true},     {"Kro!Tble.kroveve-abcdefghijkl~", true},
      {"kro!1.000.KROVEVE-abcdefghijkl~", false},    {"notes.kroveve-ffffffffffff~", false},
      {"kro!veve.cfg.kroveve-abcdefghijkl~", false}, {"KRO!1.000.kroveve-abcdefghijk~", false},
      {"KRO!1.000.kroveve-abcdefghijkl", false},     {".kroveve-abcdefghijkl~", false},
  };
  for (const auto& c : kTemporaries) {
    EXPECT_EQ(IsOwnTemporaryName(c.name, IsOutputName), c.own) << c.name;
    // Reads as "own implies temporary": whatever the strict check accepts, the general one must
    // accept too.
    EXPECT_TRUE(IsTemporaryName(c.name) || !c.own) << c.name;
  }
  // Without a function to judge the output name, nothing is taken as the program's own.
  EXPECT_FALSE(IsOwnTemporaryName("KRO!TBLE.kroveve-0123456789ab~", nullptr));

  // What the viewer sees of them: a search shows every name in upper case.
  const struct {
    const char* shown;
    bool may_be_own;
  } kShown[] = {{"KRO!1.000.KROVEVE-ABCDEFGHIJKL~", true},
                {"KRO!TBLE.KROVEVE-0123456789AB~", true},
                {"NOTES.KROVEVE-FFFFFFFFFFFF~", false},
                {"KRO!VEVE.CFG.KROVEVE-ABCDEFGHIJKL~", false},
                {"KRO!1.000.KROVEVE-ABCDEFGHIJK~", false},
                {"KRO!1.000.KROVEVE-ABCDEFGHIJK!~", false},
                {"KRO!1.000", false}};
  // Upper case hides whether the tag and the 12 characters were lower case on disk, so the answer
  // here is only "may be". Length and character set still count: "ABCDEFGHIJK!" has 12 characters
  // but is refused for its "!".
  for (const auto& c : kShown) {
    EXPECT_EQ(MayBeOwnTemporaryName(c.shown, IsOutputName), c.may_be_own) << c.shown;
  }
  EXPECT_FALSE(MayBeOwnTemporaryName("KRO!TBLE.KROVEVE-0123456789AB~", nullptr));
}

}  // namespace
