// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "levels/run_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board_builder.h"
#include "levels/levels_text.h"
#include "virtual_file_system.h"

namespace {

// Two records, 192 bytes, one unmarked and one marked, with different last bytes; substr(96) is
// the second record alone.
const std::string kList = DirRecord("C:\\PCB\\DIR1", "D:\\DEMO\\", "General Files") +
                          DirRecord("", "F:\\UTILS\\", "BUtilities", '\xFF');

// Looks for a log entry that begins with "create". Files put in place by AddFile don't count, so a
// true result comes from the run itself.
bool Created(const VirtualFileSystem& fs) {
  return std::any_of(fs.log.begin(), fs.log.end(),
                     [](const std::string& entry) { return entry.rfind("create", 0) == 0; });
}

TEST(RunLevelsTest, ExportThenImportGivesTheListBack) {
  VirtualFileSystem fs;
  fs.AddFile("DIR.LST", kList);
  ASSERT_EQ(RunLevels(&fs, {"export", "DIR.LST"}), 0);
  EXPECT_EQ(fs.console, RecordsToText(kList));
  EXPECT_EQ(fs.errors, "");

  ASSERT_EQ(RunLevels(&fs, {"export", "DIR.LST", "LEVELS.TXT"}), 0);
  // The console still holds the first export's text alone, so this also shows that an export to a
  // file prints nothing there.
  EXPECT_EQ(fs.Contents("LEVELS.TXT"), fs.console);
  std::string text = fs.Contents("LEVELS.TXT");
  // Two characters replace two, so the columns after the name stay where they were.
  text.replace(text.find("- General"), 2, "A ");
  fs.AddFile("LEVELS.TXT", text);
  ASSERT_EQ(RunLevels(&fs, {"import", "LEVELS.TXT", "DIR.LST"}), 0);
  EXPECT_EQ(fs.Contents("DIR.LST"),
            DirRecord("C:\\PCB\\DIR1", "D:\\DEMO\\", "AGeneral Files") + kList.substr(96));
  EXPECT_EQ(fs.errors, "");
  EXPECT_EQ(fs.OpenCount(), 0);
}

// A list an editor shifted shows its whole records and the bytes left
// over, so the sysop can see where the records stop making sense; that
// text is never taken back for the list.
TEST(RunLevelsTest, AShiftedListIsShownAsItIsAndItsTextIsRefused) {
  const struct {
    const char* label;
    std::string list;
    std::string text;
  } kCases[] = {
      {"a byte put in", kList + "X",
       RecordsToText(kList) + "! the 1 bytes after record 2 are no record (hex): 58\n"},
      {"less than a record", kList.substr(0, 3),
       "! the 3 bytes after record 0 are no record (hex): 43 3A 5C\n"},
  };
  for (const auto& c : kCases) {
    VirtualFileSystem fs;
    fs.AddFile("DIR.LST", c.list);
    ASSERT_EQ(RunLevels(&fs, {"export", "--shifted", "DIR.LST"}), 0) << c.label << fs.errors;
    EXPECT_EQ(fs.console, c.text) << c.label;
    EXPECT_EQ(fs.errors, "") << c.label;
    // The export's own text is fed back. Its '!' line is not a note, so the import refuses the
    // text instead of passing over the leftover bytes.
    fs.AddFile("T", fs.console);
    EXPECT_EQ(RunLevels(&fs, {"import", "T", "DIR.LST"}), 1) << c.label;
    EXPECT_EQ(fs.Contents("DIR.LST"), c.list) << c.label;
    EXPECT_FALSE(Created(fs)) << c.label;
  }
}

TEST(RunLevelsTest, ImportReadsStandardInput) {
  VirtualFileSystem fs;
  fs.input = RecordsToText(kList);
  // No DIR.LST stands here beforehand, so the import creates it; '-' takes the text from fs.input.
  ASSERT_EQ(RunLevels(&fs, {"import", "-", "C:\\PCB\\DIR.LST"}), 0);
  EXPECT_EQ(fs.Contents("C:\\PCB\\DIR.LST"), kList);
}

// Nothing is created when the text or the list is refused.
TEST(RunLevelsTest, RefusalsWriteNothing) {
  // The mark and 35 X make 36 bytes, one over the field. T has a note before this line, so it is
  // told as T:2.
  const std::string long_name = "A " + std::string(35, 'X') + " | " + std::string(30, ' ') + " | " +
                                std::string(30, ' ') + " | 00\n";
  const struct {
    std::vector<std::string> args;
    std::string text;
    std::string errors;
  } kCases[] = {
      {{"import", "T", "DIR.LST"},
       "# note\n" + long_name,
       "kroveve-levels: T:2: the description is 36 bytes (the mark and 35 of the name), over "
       "the 35 of a DIR.LST record: shorten the name\n"
       "kroveve-levels: DIR.LST is left as it was\n"},
      {{"import", "T", "DIR.LST"},
       "# only notes\n\n",
       "kroveve-levels: T holds no record line; DIR.LST is left as it was\n"},
      {{"import", "MISSING", "DIR.LST"},
       "",
       "kroveve-levels: cannot open MISSING: /fake/MISSING: no such file\n"},
      {{"export", "PART.LST", "T2"},
       "",
       "kroveve-levels: PART.LST: 100 bytes, not a whole number of 96-byte records: the 4 bytes "
       "after record 1 would be lost (a byte put in or taken out by an editor shifts every later "
       "record); restore it from a backup, then mark its levels with kroveve-levels (export "
       "--shifted shows where)\n"},
      {{"export", "EMPTY.LST"}, "", "kroveve-levels: EMPTY.LST holds no record\n"},
      {{"import", "GOOD", "READONLY.LST"},
       "",
       "kroveve-levels: cannot create READONLY.LST: /fake/READONLY.LST: access denied (read-only, "
       "a directory, not a plain file, or a link in the run's own directory)\n"},
  };
  // Each case gets the same files, T's text aside. PART.LST holds 96 + 4 bytes, one record and the
  // start of the next.
  for (const auto& c : kCases) {
    VirtualFileSystem fs;
    fs.AddFile("DIR.LST", kList);
    fs.AddFile("T", c.text);
    fs.AddFile("GOOD", RecordsToText(kList));
    fs.AddFile("PART.LST", kList.substr(0, 100));
    fs.AddFile("EMPTY.LST", "");
    fs.AddFile("READONLY.LST", "old", true);
    EXPECT_EQ(RunLevels(&fs, c.args), 1) << c.args[1];
    EXPECT_EQ(fs.errors, c.errors);
    EXPECT_EQ(fs.console, "");
    // Created stands first: the export of EMPTY.LST has no args[2], and && doesn't read it when
    // nothing was created. The READONLY.LST case is let off because it is refused only at the
    // create; its contents are checked below instead.
    EXPECT_FALSE(Created(fs) && c.args[2] != "READONLY.LST") << c.args[1];
    EXPECT_EQ(fs.Contents("DIR.LST"), kList);
    EXPECT_EQ(fs.Contents("READONLY.LST"), "old");
    EXPECT_EQ(fs.OpenCount(), 0);
  }
}

TEST(RunLevelsTest, BadUsageIsStatusTwo) {
  // DIR.LST and dir.lst are one DOS name, so they are refused as the same file; the export would
  // otherwise write its text over the list it reads.
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } kCases[] = {
      {{}, "edit, export or import?"},
      {{"show", "DIR.LST"}, "'show' is neither edit, export nor import"},
      {{"edit"}, "edit needs the DIR.LST"},
      {{"edit", "DIR.LST", "MORE"}, "extra operand 'MORE'"},
      {{"edit", "-"}, "edit needs a file"},
      {{"export"}, "export needs the DIR.LST"},
      {{"import", "T"}, "import needs the text and the DIR.LST"},
      {{"import", "T", "DIR.LST", "MORE"}, "extra operand 'MORE'"},
      {{"--check", "export", "DIR.LST"}, "unrecognized option '--check'"},
      {{"export", ""}, "an empty name"},
      {{"export", "DIR.LST", "dir.lst"}, "the text and the DIR.LST are both DIR.LST"},
      {{"import", "--shifted", "T", "DIR.LST"}, "--shifted is for export alone"},
  };
  for (const auto& c : kCases) {
    // The list exists, so status 2 comes from the arguments and not from a missing file, which
    // gives status 1.
    VirtualFileSystem fs;
    fs.AddFile("DIR.LST", kList);
    EXPECT_EQ(RunLevels(&fs, c.args), 2) << c.problem;
    EXPECT_EQ(fs.errors, std::string("kroveve-levels: ") + c.problem +
                             "\nTry 'kroveve-levels --help' for more information.\n");
    EXPECT_FALSE(Created(fs));
  }
  VirtualFileSystem fs;
  // 80 characters are one over the limit. This message has no line about --help, so the case can't
  // stand in the table.
  EXPECT_EQ(RunLevels(&fs, {"export", std::string(80, 'N')}), 2);
  EXPECT_EQ(fs.errors, "kroveve-levels: the name " + std::string(80, 'N') +
                           " is longer than the 79 characters of a DOS name\n");
  EXPECT_EQ(RunLevels(&fs, {"--help"}), 0);
  // The refusal above wrote to fs.errors, so the usage must be the first thing on the console.
  EXPECT_EQ(fs.console.rfind("Usage: kroveve-levels edit DIR.LST\n", 0), 0u);
}

}  // namespace
