// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/dir_list_reader.h"

#include <gtest/gtest.h>

#include "dos/run_end.h"
#include "faulty_platform.h"
#include "tree_fixture.h"

namespace {

// Checks how a directory list becomes entries, from single records up to whole files. The decode
// table feeds 96-byte records straight to DecodeRecord, while the list tests put a file into the
// fake platform and run it through TreeFixture, judging by the console text, the entries and the
// output file. The last test makes the open itself fail, to tell errors that skip one conference
// from those that end the run.
struct DecodeCase {
  const char* label;
  std::string record;
  bool space_levels;
  int level;
  std::string name, download, listing;
};

TEST(DecodeRecordTest, ReadsLevelAndTextsFromTheFields) {
  // Adds up to one record: 7 + 23 bytes of listing path, 30 of download path, 10 + 20 of name,
  // then 5 NULs and a last byte make 96.
  std::string nul_padded = std::string("C:\\DIR1") + std::string(23, '\0') + std::string(30, '\0') +
                           "BOld games" + std::string(20, ' ') + std::string(5, '\0') + "\x01";
  // In letter mode the level is the letter's distance from A in one byte, lower case taken as
  // upper: B gives 1, while 0 (48 - 65 = -17) wraps to 239, a space to 223 and NUL to 191. In
  // space mode it is the number of leading spaces.
  const std::vector<DecodeCase> cases = {
      {"letter B", DirRecord("L", "D\\", "BArcade games"), false, 1, "Arcade games", "D\\", "L"},
      {"space after letter", DirRecord("", "", "B Arcade"), false, 1, " Arcade", "", ""},
      {"lower-case a", DirRecord("", "", "aText"), false, 0, "Text", "", ""},
      {"digit 0", DirRecord("", "", "0Zero"), false, 239, "Zero", "", ""},
      {"space as letter", DirRecord("", "", " Sp"), false, 223, "Sp", "", ""},
      {"NUL as letter", DirRecord("", "", std::string("\0Nul", 4)), false, 191, "Nul", "", ""},
      {"three spaces", DirRecord("", "", "   Disk tools"), true, 3, "Disk tools", "", ""},
      {"35 spaces, any last byte", DirRecord("", "", std::string(35, ' '), 'Z'), true, 35, "", "",
       ""},
      {"no spaces", DirRecord("", "", "Top"), true, 0, "Top", "", ""},
      {"inner spaces stay", DirRecord("  A B  ", " C D ", "A  x  y"), false, 0, "  x  y", " C D",
       "  A B"},
      {"tabs are not trimmed", DirRecord("", "", "AName\t"), false, 0, "Name\t", "", ""},
      {"NUL-padded fields end at the NUL", nul_padded, false, 1, "Old games", "", "C:\\DIR1"},
      {"NUL after spaces in space mode", DirRecord("", "", std::string("  X\0junk", 8)), true, 2,
       "X", "", ""},
  };
  for (const DecodeCase& c : cases) {
    // DecodeRecord gets a pointer and no length, so a shorter record would be read past its end.
    ASSERT_EQ(c.record.size(), 96u) << c.label;
    Entry entry;
    // An old name that must be gone afterwards, which shows best where the decoded name is empty.
    entry.name.Assign("stale");
    DecodeRecord(c.record.data(), c.space_levels, &entry);
    EXPECT_EQ(entry.level, c.level) << c.label;
    EXPECT_EQ(entry.name.view(), c.name) << c.label;
    EXPECT_EQ(entry.download_path.view(), c.download) << c.label;
    EXPECT_EQ(entry.listing_path.view(), c.listing) << c.label;
  }
}

struct ListCase {
  const char* label;
  std::string bytes;
  bool present;
  bool read_only;
  std::string console;
  // One more than the records in the list, as the root takes entry 0: one record gives 2.
  int entry_count;  // 0: refused
};

TEST(ReadDirListTest, SizeTestsAndOpenFailures) {
  const std::string record = DirRecord("", "", "AItem");
  std::string five_hundred;
  // 250 pairs make exactly the 500 records allowed, so one more record is refused, while 50 stray
  // bytes are too few for a record and are ignored.
  for (int i = 0; i < 250; ++i) five_hundred += record + DirRecord("", "", "BSub");
  const std::string too_many = "     Too many entries (max : 500). Aborting this conference.\r\n";
  const std::string empty = "     File corrupted or empty. Aborting this conference.\r\n";
  const std::vector<ListCase> cases = {
      {"one record", record, true, false, "", 2},
      {"95 bytes", std::string(95, 'x'), true, false, empty, 0},
      {"empty file", "", true, false, empty, 0},
      {"500 records and 50 bytes", five_hundred + std::string(50, 'x'), true, false, "", 501},
      {"501 records", five_hundred + record, true, false, too_many, 0},
      {"missing", "", false, false, "     Error opening dir file. Aborting this conference.\r\n",
       0},
      // Reading is all the program does with a list, so read-only is fine.
      {"read-only", record, true, true, "", 2},
  };
  for (const ListCase& c : cases) {
    TreeFixture t;
    if (c.present) t.fs.AddFile("DIR.LST", c.bytes, c.read_only);
    // A leftover count that no case expects, so a right count must come from this read.
    t.entries->entry_count = 77;
    t.ProcessList("DIR.LST");
    EXPECT_EQ(t.fs.console, c.console) << c.label;
    // A refused list must leave no output behind, not even an empty one.
    EXPECT_EQ(t.fs.files.count("KRO!1.000"), c.entry_count ? 1u : 0u) << c.label;
    if (c.entry_count) {
      EXPECT_EQ(t.entries->entry_count, c.entry_count) << c.label;
      // The entry after the last one is the end mark, so the array needs room for one more than
      // the count.
      EXPECT_EQ(t.entries->entry[c.entry_count].level, 0) << c.label;
    }
    EXPECT_EQ(t.fs.OpenCount(), 0) << c.label;
  }
}

TEST(ReadDirListTest, NothingOfAnEarlierListIsRead) {
  TreeFixture t;
  // Leaves BSub at entry 2 with level 1. Were that level still there for the second list, AOnly
  // would seem to have an area below it.
  t.Process(LetterList({"AOne", "BSub", "CDeep"}));
  t.fs.AddFile("SECOND", DirRecord("", "", "AOnly"));
  t.ProcessList("SECOND");
  // The end mark at entry 2 keeps "AOnly" a file area, whatever was there.
  EXPECT_EQ(t.fs.Contents("KRO!1.000"),
            DosLines({"", "NOT", "0", "2", "Root", "Only", "2", "1", "Info", "0 Files, 0 bytes"}));
}

}  // namespace

namespace {

TEST(ReadDirListTest, OnlyAnAbsentListIsAConferenceProblem) {
  const struct {
    DosError error;
    bool fatal;
  } cases[] = {
      {kDosFileNotFound, false},   {kDosPathNotFound, false}, {kDosAccessDenied, false},
      {kDosInvalidDrive, false},   {kDosNotReady, false},     {kDosTooManyOpenFiles, true},
      {kDosNotEnoughMemory, true}, {kDosIoFailure, true},
  };
  for (const auto& c : cases) {
    TreeFixture t;
    // The list exists and is good, so the failure can come only from the injected error.
    t.fs.AddFile("DIR.LST", DirRecord("", "", "AItem"));
    FaultyPlatform faulty(&t.fs);
    faulty.FailCall(1, c.error, kFaultOpenRead);
    try {
      EXPECT_FALSE(ReadDirList(&faulty, &t.console, &t.diagnostics, false, Text255("DIR.LST"),
                               t.entries.get()));
      // Reached when nothing was thrown. With its counterpart in the handler it catches both a
      // fatal error that was swallowed and a harmless one that ended the run.
      EXPECT_FALSE(c.fatal) << c.error;
      EXPECT_EQ(t.fs.console, "     Error opening dir file. Aborting this conference.\r\n");
    } catch (const RunEnd& end) {
      EXPECT_TRUE(c.fatal) << c.error;
      EXPECT_EQ(end.status, c.error);
      EXPECT_EQ(end.Place().view(), "opening DIR.LST");
      // A fatal error is told through RunEnd alone; the conference message must not appear as
      // well.
      EXPECT_EQ(t.fs.console, "");
    }
  }
}

}  // namespace
