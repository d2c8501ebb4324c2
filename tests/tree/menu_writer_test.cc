// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/menu_writer.h"

#include <gtest/gtest.h>

#include "dos/run_end.h"
#include "faulty_platform.h"
#include "tree_fixture.h"

namespace {

// Runs whole lists of records through the reader and the menu writer and compares the resulting
// files line by line. The fixture's file system in memory holds the listings and searches going in
// as well as the menus coming out, along with a log of its calls and the console and error texts.
// A menu file holds title, parent, position and item count, then all names, all references and all
// infos. An area is referred to by its record number and a sub-menu by M and its menu number, so
// the expected numbers follow from the order of the records.
const char kNoFiles[] = "0 Files, 0 bytes";

TEST(WriteMenuTest, WorkedExampleGivesFourFilesInDepthFirstOrder) {
  TreeFixture t;
  t.fs.AddFile("L1", "=== Games ===\r\nmore\r\n");
  t.fs.AddFile("L4", "=== Utilities ===\r\n");
  t.fs.AddFile("L5", "Disk tools\r\n");
  t.fs.searches["D2\\*.*"] = {{"A.ZIP", kAttrArchive, 100}, {"B.ZIP", kAttrArchive, 900}};
  t.fs.searches["D3\\*.*"] = {{"C.ZIP", kAttrArchive, 1000}};
  t.fs.searches["D6\\*.*"] = {{".", kAttrDirectory, 0}, {"D.EXE", kAttrArchive, 1234567}};
  t.fs.searches["D7\\*.*"] = {};
  t.fs.searches["D8\\*.*"] = {{"E.TXT", kAttrArchive, 7}};
  t.Process(DirRecord("L1", "D1\\", "AGames") + DirRecord("L2", "D2\\", "BArcade") +
            DirRecord("", "D3\\", "BPuzzle") + DirRecord("L4", "D4\\", "AUtilities") +
            DirRecord("L5", "D5\\", "BDisk") + DirRecord("", "D6\\", "CDefrag") +
            DirRecord("", "D7\\", "CBackup") + DirRecord("", "D8\\", "AText"));

  // Together with the order of closing below, this shows the nesting: a menu is created before its
  // sub-menus and closed after them, so KRO!1.000 is first here and last there.
  EXPECT_EQ(t.Created(),
            (std::vector<std::string>{"KRO!1.000", "KRO!1.001", "KRO!1.002", "KRO!1.003"}));
  std::vector<std::string> closed;
  for (const std::string& entry : t.fs.log) {
    // Six is the length of "close ", which leaves the bare file name.
    if (entry.rfind("close KRO!", 0) == 0) closed.push_back(entry.substr(6));
  }
  EXPECT_EQ(closed, (std::vector<std::string>{"KRO!1.001", "KRO!1.003", "KRO!1.002", "KRO!1.000"}));
  // The root has one item more than the list gives it, put first: its name comes from the
  // settings, its info is "Info", and its reference is the number of records plus one, here 8 + 1
  // = 9. It makes the item count 4 and moves Games to position 2.
  EXPECT_EQ(
      t.fs.Contents("KRO!1.000"),
      DosLines({"", "NOT", "0", "4", "Root", "Games", "Utilities", "Text", "9", "M001", "M002", "8",
                "Info", "=== Games ===", "=== Utilities ===", "1 Files, 7 bytes"}));
  EXPECT_EQ(t.fs.Contents("KRO!1.001"),
            DosLines({"Files: Games", "000", "2", "2", "Arcade", "Puzzle", "2", "3",
                      "2 Files, 1,000 bytes", "1 Files, 1,000 bytes"}));
  EXPECT_EQ(t.fs.Contents("KRO!1.002"),
            DosLines({"Files: Utilities", "000", "3", "1", "Disk", "M003", "Disk tools"}));
  // Titles join the names on the way down after the "Files: " prefix, without the root's name.
  // Parent 002 and position 1 lead back to Disk, the first item of Utilities; menus below the root
  // have no extra item.
  EXPECT_EQ(t.fs.Contents("KRO!1.003"),
            DosLines({"Files: Utilities > Disk", "002", "1", "2", "Defrag", "Backup", "6", "7",
                      "1 Files, 1,234,567 bytes", kNoFiles}));
  // Record 2 names a listing L2 that was never added, and still there is no warning: the listing
  // of an area is not opened, only that of a sub-menu.
  EXPECT_EQ(t.fs.console, "");
  EXPECT_EQ(t.fs.OpenCount(), 0);
  EXPECT_EQ(t.fs.open_searches, 0);
}

TEST(WriteMenuTest, SubMenusAreNumberedWhenTheirParentIsWritten) {
  TreeFixture t;
  t.Process(LetterList({"AA", "BA1", "CA1x", "AB", "BB1"}));
  // The root numbers both its sub-menus, A as 1 and B as 2, before going down into A. A1 therefore
  // gets 3 when A is written, and file 003 is created before 002.
  EXPECT_EQ(t.Created(),
            (std::vector<std::string>{"KRO!1.000", "KRO!1.001", "KRO!1.003", "KRO!1.002"}));
  EXPECT_EQ(t.fs.Contents("KRO!1.000"),
            DosLines({"", "NOT", "0", "3", "Root", "A", "B", "6", "M001", "M002", "Info", "", ""}));
  EXPECT_EQ(t.fs.Contents("KRO!1.001"), DosLines({"Files: A", "000", "2", "1", "A1", "M003", ""}));
  EXPECT_EQ(t.fs.Contents("KRO!1.003"),
            DosLines({"Files: A > A1", "001", "1", "1", "A1x", "3", kNoFiles}));
  EXPECT_EQ(t.fs.Contents("KRO!1.002"),
            DosLines({"Files: B", "000", "3", "1", "B1", "5", kNoFiles}));
}

TEST(WriteMenuTest, FlatListGivesOnlyTheRoot) {
  TreeFixture t;
  t.Process(LetterList({"AOne", "ATwo"}));
  EXPECT_EQ(t.Created(), (std::vector<std::string>{"KRO!1.000"}));
  EXPECT_EQ(t.fs.Contents("KRO!1.000"), DosLines({"", "NOT", "0", "3", "Root", "One", "Two", "3",
                                                  "1", "2", "Info", kNoFiles, kNoFiles}));
}

TEST(WriteMenuTest, DeeperEntriesWithoutTheirParentLevelAppearNowhere) {
  TreeFixture t;
  // "Early" comes before the first level-0 entry; under "A" the level jumps
  // by two before a real child arrives.
  t.Process(LetterList({"BEarly", "AA", "CTooDeep", "BChild", "AB"}));
  EXPECT_EQ(t.Created(), (std::vector<std::string>{"KRO!1.000", "KRO!1.001"}));
  EXPECT_EQ(t.fs.Contents("KRO!1.000"), DosLines({"", "NOT", "0", "3", "Root", "A", "B", "6",
                                                  "M001", "5", "Info", "", kNoFiles}));
  EXPECT_EQ(t.fs.Contents("KRO!1.001"),
            DosLines({"Files: A", "000", "2", "1", "Child", "4", kNoFiles}));
}

TEST(WriteMenuTest, SubMenuWithOnlyDeeperEntriesHasNoItems) {
  TreeFixture t;
  // The deeper record after A is enough to make A a sub-menu, but it is no direct child, so the
  // file ends after its four header lines.
  t.Process(LetterList({"AA", "CDeep", "AB"}));
  EXPECT_EQ(t.fs.Contents("KRO!1.001"), DosLines({"Files: A", "000", "2", "0"}));
}

// Three ways to an empty info line: a listing that is missing, one that is not named, and one that
// is empty. Only the missing one gives a warning, and all three sub-menus are still written.
TEST(WriteMenuTest, ListingFileProblems) {
  TreeFixture t;
  t.fs.AddFile("EMPTY", "");
  t.Process(DirRecord("MISSING", "", "AOne") + DirRecord("", "", "BX") + DirRecord("", "", "ATwo") +
            DirRecord("", "", "BY") + DirRecord("EMPTY", "", "AThree") + DirRecord("", "", "BZ"));
  EXPECT_EQ(t.fs.console, "WARNING : Cannot open MISSING\r\n");
  EXPECT_EQ(t.fs.Contents("KRO!1.000"),
            DosLines({"", "NOT", "0", "4", "Root", "One", "Two", "Three", "7", "M001", "M002",
                      "M003", "Info", "", "", ""}));
  EXPECT_EQ(t.fs.files.count("KRO!1.001"), 1u);  // written despite the warning
  for (const std::string& entry : t.fs.log) EXPECT_NE(entry, "open ");  // no standard input
}

// Gives one root menu as record 1 with the items directly below it, so its file is KRO!1.001.
std::string ManyItems(int count) {
  std::string records = DirRecord("", "", "AMenu");
  for (int i = 0; i < count; ++i) records += DirRecord("", "", "BItem" + std::to_string(i));
  return records;
}

TEST(WriteMenuTest, MenuOf253ItemsIsWritten) {
  TreeFixture t;
  t.Process(ManyItems(253));
  std::string menu = t.fs.Contents("KRO!1.001");
  // Four header lines and three lines for each item, 763 in all; 253 is the largest item count a
  // sub-menu may have.
  EXPECT_EQ(std::count(menu.begin(), menu.end(), '\n'), 4 + 3 * 253);
  EXPECT_EQ(t.fs.console, "");
}

TEST(WriteMenuTest, MenuOf254ItemsIsRefusedAndLeavesItsOldFile) {
  TreeFixture t;
  t.fs.AddFile("KRO!1.001", "from an earlier run\r\n");
  // A second root item with a sub-menu shows the numbering goes on as if
  // the refused menu had no sub-menus.
  std::string records = DirRecord("", "", "AMenu");
  for (int i = 0; i < 254; ++i) {
    records += DirRecord("", "", "BItem" + std::to_string(i));
    // Makes the first item a sub-menu itself. Were it given a number although its parent is
    // refused, the numbers handed out would no longer match those expected below.
    if (i == 0) records += DirRecord("", "", "CHidden");
  }
  records += DirRecord("", "", "ALater") + DirRecord("", "", "BSub");
  t.Process(records);
  EXPECT_EQ(t.fs.console, "ERROR : more that 253 entries... aborting.\r\n");
  EXPECT_NE(t.fs.errors.find("kroveve: KRO!1.001 (the menu of record 1 of "), std::string::npos)
      << t.fs.errors;
  EXPECT_EQ(t.fs.Contents("KRO!1.001"), "from an earlier run\r\n");
  // Later keeps number 2, which it got from the root together with Menu's 1. The root lists the
  // refused menu as M001 all the same, and its extra item refers to 258 records + 1 = 259.
  EXPECT_EQ(t.Created(), (std::vector<std::string>{"KRO!1.000", "KRO!1.002"}));
  EXPECT_EQ(t.fs.Contents("KRO!1.000"), DosLines({"", "NOT", "0", "3", "Root", "Menu", "Later",
                                                  "259", "M001", "M002", "Info", "", ""}));
}

TEST(WriteMenuTest, RootTakes253EntriesPlusItsExtraItem) {
  TreeFixture t;
  std::string records;
  for (int i = 0; i < 253; ++i) records += DirRecord("", "", "AItem");
  t.Process(records);
  std::string root = t.fs.Contents("KRO!1.000");
  // The limit applies to the entries from the list, so the extra item may bring the root to 254
  // items and 4 + 3 * 254 = 766 lines.
  EXPECT_EQ(std::count(root.begin(), root.end(), '\n'), 4 + 3 * 254);
  // The four header lines take 2 + 5 + 3 + 5 = 15 characters, counting the CR LF of each.
  EXPECT_EQ(root.substr(0, 15), DosLines({"", "NOT", "0", "254"}));
}

TEST(WriteMenuTest, TitlesAreCutTo255Characters) {
  TreeFixture t;
  t.settings.header_prefix.Assign(std::string(240, 'h'));
  t.Process(LetterList({"A" + std::string(34, 'x'), "B" + std::string(34, 'y'), "CZ"}));
  std::string deep = t.fs.Contents("KRO!1.002");
  // The prefix takes 240 of the 255 characters, so only 15 of the 34 x's fit, and the separator
  // and the second name are cut off entirely.
  std::string expected_title =
      (std::string(240, 'h') + std::string(34, 'x') + " > " + std::string(34, 'y')).substr(0, 255);
  EXPECT_EQ(deep.substr(0, deep.find('\r')), expected_title);
}

TEST(WriteMenuTest, DeepTreesAreWrittenInFull) {
  // Space levels allow the longest chain: levels 0 to 35.
  TreeFixture t;
  // In this mode the level is the number of leading spaces in the description, not a letter in
  // front of it.
  t.settings.level_mode = '1';
  std::string records;
  for (int level = 0; level <= 35; ++level) {
    // The last record is 35 spaces with no name after them, so the menu above it has an item with
    // an empty name line.
    records += DirRecord("", "", std::string(level, ' ') + (level < 35 ? "N" : ""));
  }
  t.Process(records);
  // Records 1 to 35 each have a deeper one after them and become menus; with the root that makes
  // 36 files. Record 36 is the area in the last of them.
  ASSERT_EQ(t.Created().size(), 36u);
  EXPECT_EQ(t.Created().back(), "KRO!1.035");
  std::string last = t.fs.Contents("KRO!1.035");
  EXPECT_EQ(last.substr(last.find("\r\n") + 2), DosLines({"034", "1", "1", "", "36", kNoFiles}));
  EXPECT_EQ(t.fs.OpenCount(), 0);
}

TEST(WriteMenuTest, ControlBytesInNamesKeepTheLineStructure) {
  // Found by fuzzing: CR bytes in a description; an LF from an editor that
  // saved the list as text; each record is named once on standard error.
  TreeFixture t;
  t.fs.searches["*.*"] = {};           // the areas' download directory, empty
  t.fs.shows_pending_outputs = false;  // of files, not of the menus being written there
  t.Process(DirRecord("", "", "AOne\r\r") + DirRecord("", "", "ATwo\x1Ax") +
            DirRecord("", "", "AThree") + DirRecord("", "", "AFour\r\nmore\n"));
  // One space stands for each control byte, so "Four\r\nmore\n" becomes "Four  more " and keeps
  // its length. Each name still takes exactly one line, which the split into names, references and
  // infos depends on.
  EXPECT_EQ(t.fs.Contents("KRO!1.000"),
            DosLines({"", "NOT", "0", "5", "Root", "One  ", "Two x", "Three", "Four  more ", "5",
                      "1", "2", "3", "4", "Info", kNoFiles, kNoFiles, kNoFiles, kNoFiles}));
  const std::string advice =
      ", which a menu line cannot: each is written as a space; an editor that saves a DIR.LST as "
      "text puts CR LF in, which shifts every later record (records are fixed-width: overwrite "
      "the padding spaces, never insert)\n";
  // A kind of byte is named once per record, however often it occurs: "One" holds two carriage
  // returns and the warning speaks of one. Records without such bytes, like the third, are not
  // mentioned.
  EXPECT_EQ(t.fs.errors,
            "kroveve: the name \"One  \" (record 1 of DIR.LST) holds a carriage return" + advice +
                "kroveve: the name \"Two x\" (record 2 of DIR.LST) holds a Ctrl-Z" + advice +
                "kroveve: the name \"Four  more \" (record 4 of DIR.LST) holds a carriage return "
                "and a line feed" +
                advice);
}

TEST(WriteMenuTest, AControlByteIsToldWithWhoseTextHoldsIt) {
  // The settings' root item, a record's name and a listing's first line:
  // each warning names its origin and the menu line.
  TreeFixture t;
  t.settings.root_item_name.Assign("R\x07oot");
  t.fs.AddFile("L", "x\x1By\r\n");
  t.fs.searches["*.*"] = {};
  t.fs.shows_pending_outputs = false;
  // BSub makes the record before it a sub-menu, so that listing L is opened and its first line
  // becomes an info line.
  t.Process(DirRecord("", "", "ATab\tbed") + DirRecord("L", "", "AEsc") +
            DirRecord("", "", "BSub"));
  const std::string shown = ", which the lister shows broken (KRO!1.000 line ";
  EXPECT_EQ(t.fs.errors,
            "kroveve: the name \"R?oot\" (of KRO!VEVE.CFG) holds the control byte 0x07" + shown +
                "5): take it out\n"
                "kroveve: the name \"Tab?bed\" (record 1 of DIR.LST) holds the control byte 0x09" +
                shown +
                "6): use a space in its place\n"
                "kroveve: the info line \"x?y\" (record 2 of DIR.LST) holds the control byte 0x1B" +
                shown + "13): take it out\n");
}

// A sub-menu's info line is its listing's first line up to a CR or an LF;
// an LF alone, or no end within 64 KiB, is told of, naming the file.
TEST(WriteMenuTest, ListingFirstLineEndsAtCrOrLf) {
  const std::string lf_warning =
      "kroveve: the listing file L (record 1 of DIR.LST) ends its first line with a line feed and "
      "no carriage return, so its info line is taken up to that line feed: convert it to DOS "
      "text with CR LF line ends (unix2dos, or an editor's DOS format)\n";
  const std::string no_end_warning =
      "kroveve: the listing file L (record 1 of DIR.LST) has a first line with no end within 64 "
      "KiB: the rest of it is not read, and its first 255 characters are the info line\n";
  // 255 characters are kept for the info line and 64 KiB more are searched for its end. The one
  // character added puts the line end just out of reach, so even a line feed there brings the
  // warning about the missing end and not the one about line feeds.
  const std::string no_end(255 + 64 * 1024 + 1, 'n');
  const struct {
    const char* label;
    std::string listing;
    std::string info;
    std::string errors;
  } kCases[] = {
      {"crlf", "Games\r\nmore\r\n", "Games", ""},
      {"cr alone", "Games\rmore\n", "Games", ""},
      {"no line end", "Games", "Games", ""},
      {"lf alone", "Games\nmore\n", "Games", lf_warning},
      {"lf before cr", "Games\nmore\r\n", "Games", lf_warning},
      {"long line ended", std::string(1000, 'g') + "\r\n", std::string(255, 'g'), ""},
      {"no end within the search", no_end + "\r\n", std::string(255, 'n'), no_end_warning},
      {"no end and lf ends later", no_end + "\n", std::string(255, 'n'), no_end_warning},
  };
  for (const auto& c : kCases) {
    TreeFixture t;
    t.fs.searches["*.*"] = {};
    t.fs.AddFile("L", c.listing);
    // The item below makes AMenu a sub-menu; as an area it would show a file count instead of the
    // listing's first line.
    t.Process(DirRecord("L", "", "AMenu") + DirRecord("", "", "BItem"));
    EXPECT_EQ(t.fs.Contents("KRO!1.000"),
              DosLines({"", "NOT", "0", "2", "Root", "Menu", "3", "M001", "Info", c.info}))
        << c.label;
    EXPECT_EQ(t.fs.errors, c.errors) << c.label;
    EXPECT_EQ(t.fs.console, "") << c.label;
    EXPECT_EQ(t.fs.OpenCount(), 0) << c.label;
  }
}

TEST(WriteMenuTest, OnlyAnAbsentListingFileIsWarnedAbout) {
  for (DosError error : {kDosFileNotFound, kDosAccessDenied, kDosNotReady, kDosTooManyOpenFiles,
                         kDosNotEnoughMemory, kDosIoFailure}) {
    TreeFixture t;
    t.fs.AddFile("L", "listing\r\n");
    t.fs.AddFile("DIR.LST", DirRecord("L", "", "AMenu") + DirRecord("", "", "BItem"));
    // The list is read from the fake directly, before the faulty platform is put around it. The
    // first file opened for reading through that platform is then L, and the fault cannot hit
    // DIR.LST.
    ASSERT_TRUE(
        ReadDirList(&t.fs, &t.console, &t.diagnostics, false, Text255("DIR.LST"), t.entries.get()));
    FaultyPlatform faulty(&t.fs);
    faulty.FailCall(1, error, kFaultOpenRead);
    // Splits the errors as the writer is expected to: a listing that is merely unavailable costs a
    // warning, while any other error ends the run.
    const bool fatal = !IsUnavailable(error);
    try {
      SummaryReadAhead at_its_turn(&faulty, nullptr, 0, t.settings.exclude_name,
                                   t.settings.exclude_ext);
      MenuTreeWriter(&faulty, &t.console, &t.diagnostics, t.settings, "1", "DIR.LST", &at_its_turn)
          .WriteTree(*t.entries);
      EXPECT_FALSE(fatal) << error;
      EXPECT_EQ(t.fs.console, "WARNING : Cannot open L\r\n") << error;
    } catch (const RunEnd& end) {
      EXPECT_TRUE(fatal) << error;
      // The run ends with the DOS error code as its status and names the file that could not be
      // opened.
      EXPECT_EQ(end.status, error);
      EXPECT_EQ(end.Place().view(), "opening L");
    }
  }
}

}  // namespace
