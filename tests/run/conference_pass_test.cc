// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/conference_pass.h"

#include <gtest/gtest.h>

#include "fake_board.h"
#include "run/run_program.h"

namespace {

// A one-record DIR.LST whose only entry is a file area with no directory.
const std::string kOneEntryList = DirRecord("", "", "AFiles");

// The number a report shows counts every record of the list, so the unnamed conference 3 prints
// nothing but still uses its number and gets an empty table line. Conferences 0, 1 and 5 name one
// list and share table 1. Conference 2 names no list, so its table line is empty.
TEST(ConferencePassTest, ReportsEachNamedConferenceAndWritesTheTable) {
  VirtualFileSystem fs;
  AddStartupFiles(&fs, ConferenceList({
                           {"Main Board", "C:\\PCB\\DIR.LST"},
                           {"Games", "C:\\PCB\\DIR.LST"},
                           {"Chat", ""},
                           {"", "C:\\OTHER\\DIR.LST"},
                           {"A name of twenty-five chr", "c:\\pcb\\dir.lst"},
                           {"Abc", "C:\\PCB\\DIR.LST"},
                       }));
  // Paths are compared with letter case: the lower-case spelling is a list of its own and gets
  // table 2, not table 1. Both spellings are therefore added as files.
  fs.AddFile("C:\\PCB\\DIR.LST", kOneEntryList);
  fs.AddFile("c:\\pcb\\dir.lst", kOneEntryList);
  ASSERT_EQ(RunProgram(&fs), 0);
  EXPECT_EQ(fs.console, BannerLines() + ReportLine(0, "Main Board", "C:\\PCB\\DIR.LST\r\n") +
                            ReportLine(1, "Games", "Already Done\r\n") +
                            ReportLine(2, "Chat", "No DIR.LST file...\r\n") +
                            ReportLine(4, "A name of twenty-five chr", "c:\\pcb\\dir.lst\r\n") +
                            ReportLine(5, "Abc", "Already Done\r\n"));
  EXPECT_EQ(fs.Contents("KRO!TBLE"), DosLines({"1", "1", "", "", "2", "1"}));
  // The empty-named conference's list is never read; each tree is written once.
  EXPECT_EQ(fs.files.count("KRO!3.000"), 0u);
  // Three conferences share table 1, so a tree built again for each of them would show here as 3
  // creations. Each comparison adds 0 or 1 to the count.
  int root_creations = 0;
  for (const std::string& entry : fs.log) root_creations += entry == "create KRO!1.000";
  EXPECT_EQ(root_creations, 1);
  EXPECT_EQ(fs.log.front(), "clear");
  EXPECT_EQ(fs.OpenCount(), 0);
}

// The path here has 3 + 30 + 8 = 41 characters, but only its first 33 are remembered. Comparing
// the full 41 with those 33 never succeeds, so the second conference is tried as a new list rather
// than told "Already Done". No file has this path, so both tries are refused.
TEST(ConferencePassTest, PathsOver33CharactersNeverMatchTheirRememberedText) {
  const std::string long_path = "C:\\" + std::string(30, 'D') + "\\DIR.LST";
  VirtualFileSystem fs;
  AddStartupFiles(&fs, ConferenceList({{"One", long_path}, {"Two", long_path}}));
  ASSERT_EQ(RunProgram(&fs), 0);
  const std::string refused = "     Error opening dir file. Aborting this conference.\r\n";
  EXPECT_EQ(fs.console, BannerLines() + ReportLine(0, "One", long_path + "\r\n") + refused +
                            ReportLine(1, "Two", long_path + "\r\n") + refused);
  // Table numbers are handed out, but no tree was written: empty lines.
  EXPECT_EQ(fs.Contents("KRO!TBLE"), DosLines({"", ""}));
}

// A trace of the rule for cut paths: conference 0 is given table 1, which remembers only the stem.
// Conference 1 is exactly the stem, so it matches and shares table 1. Conferences 2 and 3 are
// longer than what is remembered, so they get tables 2 and 3, although conference 3 repeats the
// path of conference 0.
TEST(ConferencePassTest, LongPathsBeginningAlikeAreToldOnStandardError) {
  const std::string stem = "C:\\" + std::string(30, 'D');  // 33 characters
  VirtualFileSystem fs;
  AddStartupFiles(&fs, ConferenceList({{"One", stem + "\\A.LST"},
                                       {"Two", stem},
                                       {"Three", stem + "\\B.LST"},
                                       {"Four", stem + "\\A.LST"}}));
  fs.AddFile(stem + "\\A.LST", kOneEntryList);
  fs.AddFile(stem + "\\B.LST", kOneEntryList);
  // An entry without a directory is searched for as "*.*". Without this empty result the search
  // would fail and add a line to standard error, which is compared in full below.
  fs.searches["*.*"] = {};  // the area's directory exists
  ASSERT_EQ(RunProgram(&fs), 0);
  // The 33-character path is the cut text itself, so it is "Already Done".
  EXPECT_EQ(fs.console, BannerLines() + ReportLine(0, "One", stem + "\\A.LST\r\n") +
                            ReportLine(1, "Two", "Already Done\r\n") +
                            ReportLine(2, "Three", stem + "\\B.LST\r\n") +
                            ReportLine(3, "Four", stem + "\\A.LST\r\n"));
  EXPECT_EQ(fs.Contents("KRO!TBLE"), DosLines({"1", "1", "2", "3"}));
  // Both warnings for longer paths cite table 1, the first whose remembered text fits, and differ
  // only in the path, the conference and the new table's number.
  const std::string tail =
      ", but only a path of at most 33 characters is ever \"Already Done\": it gets table ";
  EXPECT_EQ(fs.errors, "kroveve: " + stem +
                           " (conference 1) is taken as \"Already Done\" "
                           "with table 1, whose longer DIR.LST path only begins with it: it is "
                           "given that list's tree; keep DIR.LST paths to 33 characters\n"
                           "kroveve: " +
                           stem +
                           "\\B.LST (conference 2) begins with the 33 "
                           "characters remembered for table 1" +
                           tail +
                           "2 and a tree of its own; keep DIR.LST paths to 33 characters\n"
                           "kroveve: " +
                           stem +
                           "\\A.LST (conference 3) begins with the 33 "
                           "characters remembered for table 1" +
                           tail +
                           "3 and a tree of its own; keep DIR.LST paths to 33 characters\n"
                           "kroveve: 4 files: 4 new, 0 replaced, 0 unchanged; 0 removed\n");
  // Table 3 has a tree of its own, with the same content source as table 1; together with KRO!TBLE
  // and trees 1 and 2 it makes up the 4 new files counted above.
  EXPECT_EQ(fs.files.count("KRO!3.000"), 1u);
}

TEST(ConferencePassTest, APathOfAtMost33CharactersSharedByTwoIsOneListWithoutAWarning) {
  // Only a path longer than the 33 characters remembered is "cut".
  for (std::size_t length : {32u, 33u}) {
    SCOPED_TRACE(length);
    // The fixed parts take 11 characters, 3 for the root and 8 for the file name, so the D's fill
    // the rest: 21 of them for length 32 and 22 for length 33.
    const std::string path = "C:\\" + std::string(length - 11, 'D') + "\\DIR.LST";
    ASSERT_EQ(path.size(), length);
    VirtualFileSystem fs;
    AddStartupFiles(&fs, ConferenceList({{"One", path}, {"Two", path}}));
    fs.AddFile(path, kOneEntryList);
    fs.searches["*.*"] = {};  // the area's directory exists
    ASSERT_EQ(RunProgram(&fs), 0);
    EXPECT_EQ(fs.console, BannerLines() + ReportLine(0, "One", path + "\r\n") +
                              ReportLine(1, "Two", "Already Done\r\n"));
    EXPECT_EQ(fs.Contents("KRO!TBLE"), DosLines({"1", "1"}));
    EXPECT_EQ(fs.errors, "kroveve: 2 files: 2 new, 0 replaced, 0 unchanged; 0 removed\n");
    EXPECT_EQ(fs.files.count("KRO!2.000"), 0u);
  }
}

TEST(ConferencePassTest, RecordEndingAfterLine31IsDropped) {
  std::vector<std::string> lines = ConferenceBlock("Main", "");
  std::vector<std::string> last = ConferenceBlock("Last", "C:\\L.LST");
  last.resize(31);  // nothing after line 31
  lines.insert(lines.end(), last.begin(), last.end());
  VirtualFileSystem fs;
  AddStartupFiles(&fs, DosLines(lines));
  ASSERT_EQ(RunProgram(&fs), 0);
  EXPECT_EQ(fs.console, BannerLines() + ReportLine(0, "Main", "No DIR.LST file...\r\n") +
                            ReportLine(1, "Last", ""));
  EXPECT_EQ(fs.Contents("KRO!TBLE"), DosLines({""}));
  // The message counts records from 1 but conferences from 0, so record 2 is conference 1.
  EXPECT_EQ(fs.errors,
            "kroveve: C:\\PCB\\CNAMES ends inside record 2, at line 64 (its line 31 of 33), after "
            "conference 0: conference 1 \"Last\" is not processed and has no line in KRO!TBLE\n"
            "kroveve: 1 file: 1 new, 0 replaced, 0 unchanged; 0 removed\n");
}

// With 32 lines the record counts as whole; one line fewer and it would be dropped, as in the test
// above.
TEST(ConferencePassTest, RecordLackingOnlyLine33IsHandled) {
  std::vector<std::string> lines = ConferenceBlock("Last", "");
  lines.resize(32);
  VirtualFileSystem fs;
  AddStartupFiles(&fs, DosLines(lines));
  ASSERT_EQ(RunProgram(&fs), 0);
  EXPECT_EQ(fs.console, BannerLines() + ReportLine(0, "Last", "No DIR.LST file...\r\n"));
  EXPECT_EQ(fs.Contents("KRO!TBLE"), DosLines({""}));
}

// A list that names no conference would replace every tree with an empty
// KRO!TBLE: it is told as a start-up file that cannot be opened, and the
// earlier table stays.
TEST(ConferencePassTest, AListWithoutAWholeRecordIsAStartupFailure) {
  std::vector<std::string> cut = ConferenceBlock("Main", "C:\\DIR.LST");
  cut.resize(31);
  const struct {
    const char* label;
    std::string list;
    bool from_input;
    std::string name, reason;
  } kCases[] = {
      {"empty", "", false, "C:\\PCB\\CNAMES", "holds no whole conference record"},
      {"cut after line 31", DosLines(cut), false, "C:\\PCB\\CNAMES",
       "holds no whole conference record"},
      {"line feeds only", "Main\n\n\nC:\\DIR.LST\n", false, "C:\\PCB\\CNAMES",
       "has line feeds but no carriage returns"},
      {"empty standard input", "", true, "standard input", "holds no whole conference record"},
      {"standard input of line feeds", std::string(40, '\n'), true, "standard input",
       "has line feeds but no carriage returns"},
  };
  for (const auto& c : kCases) {
    VirtualFileSystem fs;
    AddStartupFiles(&fs, c.list);
    // A host data file of only two lines makes the run take the conference list from standard
    // input. The same text is in CNAMES too, so the name in the message tells which of the two was
    // read.
    if (c.from_input) {
      fs.AddFile("C:\\PCB\\PCBOARD.DAT", DosLines({"only", "two lines"}));
      fs.input = c.list;
    }
    // Must be there before the run, so that the check below can tell a table left alone from one
    // replaced by an empty one.
    fs.AddFile("KRO!TBLE", "earlier\r\n");
    EXPECT_EQ(RunProgram(&fs), 1) << c.label;
    EXPECT_EQ(fs.console, BannerLines() + "\aError opening " + c.name + "\r\n" + kStartupFailureEnd)
        << c.label;
    // Searching backwards from position 0 can only match at the start, so this checks that
    // standard error begins with the reason.
    EXPECT_EQ(fs.errors.rfind("kroveve: " + c.name + " " + c.reason, 0), 0u) << fs.errors;
    EXPECT_NE(fs.errors.find("nothing was written"), std::string::npos) << c.label;
    EXPECT_EQ(fs.Contents("KRO!TBLE"), "earlier\r\n") << c.label;
    EXPECT_EQ(fs.OpenCount(), 0) << c.label;
  }
}

// CNAMES is left empty, so the conference "Typed" can only have come from standard input.
TEST(ConferencePassTest, ConferenceListFromStandardInput) {
  VirtualFileSystem fs;
  AddStartupFiles(&fs, "");
  fs.AddFile("C:\\PCB\\PCBOARD.DAT", DosLines({"only", "two lines"}));
  fs.input = ConferenceList({{"Typed", ""}});
  ASSERT_EQ(RunProgram(&fs), 0);
  EXPECT_EQ(fs.console, BannerLines() + ReportLine(0, "Typed", "No DIR.LST file...\r\n"));
  EXPECT_EQ(fs.Contents("KRO!TBLE"), DosLines({""}));
}

// The 10000 unnamed records take the numbers 0 to 9999 without a report, so the only line shown is
// that of conference 10000.
TEST(ConferencePassTest, FiveDigitNumbersAreWrittenInFull) {
  std::vector<std::pair<std::string, std::string>> list(10000, {"", ""});
  list.push_back({"Late", ""});
  VirtualFileSystem fs;
  AddStartupFiles(&fs, ConferenceList(list));
  ASSERT_EQ(RunProgram(&fs), 0);
  EXPECT_EQ(fs.console, BannerLines() + "10000 \xF9 Late                 : No DIR.LST file...\r\n");
}

// Conferences 0 to 99 use up the 100 tables, so L101, at conference 100, is skipped. The limit
// applies to new lists only: conference 101 names L100, which is remembered, and still gets table
// 100.
TEST(ConferencePassTest, The101stListIsSkippedWithAMessage) {
  std::vector<std::pair<std::string, std::string>> list;
  for (int i = 1; i <= 101; ++i) list.push_back({"C", "L" + std::to_string(i)});
  list.push_back({"Again", "L100"});
  VirtualFileSystem fs;
  AddStartupFiles(&fs, ConferenceList(list));
  for (int i = 1; i <= 101; ++i) fs.AddFile("L" + std::to_string(i), kOneEntryList);
  ASSERT_EQ(RunProgram(&fs), 0);
  std::vector<std::string> table;
  for (int i = 1; i <= 100; ++i) table.push_back(std::to_string(i));
  table.push_back("");
  table.push_back("100");
  EXPECT_EQ(fs.Contents("KRO!TBLE"), DosLines(table));
  const std::string tail = ReportLine(100, "C",
                                      "Too many DIR.LST files (max : 100). Skipping this "
                                      "conference.\r\n") +
                           ReportLine(101, "Again", "Already Done\r\n");
  // Both sizes are unsigned: were the console shorter than the tail, the subtraction below would
  // wrap and substr would throw, so the test stops here first.
  ASSERT_GE(fs.console.size(), tail.size());
  EXPECT_EQ(fs.console.substr(fs.console.size() - tail.size()), tail);
  EXPECT_EQ(fs.files.count("KRO!100.000"), 1u);
  EXPECT_EQ(fs.files.count("KRO!101.000"), 0u);
  const std::string skipped =
      "kroveve: L101 (conference 100) is skipped: a run builds at most 100 different DIR.LST "
      "files, and its KRO!TBLE line is empty\n"
      "kroveve: 101 files: 101 new, 0 replaced, 0 unchanged; 0 removed\n";
  // Only the end is compared, since no search is set up for the entries' directory and the lists
  // before this one are reported on standard error as well.
  ASSERT_GE(fs.errors.size(), skipped.size());
  EXPECT_EQ(fs.errors.substr(fs.errors.size() - skipped.size()), skipped);
}

TEST(ConferencePassTest, ATreeThatWasNotWrittenGetsNoTableNumber) {
  // Refused lists and a refused root menu: empty lines, for every conference
  // that names them, while the numbers go on as before.
  std::string crowded_root;
  // One entry more than the 253 a menu can hold, all on the top level, so the root menu itself is
  // refused.
  for (int i = 0; i < 254; ++i) crowded_root += DirRecord("", "", "AItem");
  VirtualFileSystem fs;
  AddStartupFiles(&fs, ConferenceList({{"Missing", "C:\\NONE.LST"},
                                       {"Empty", "C:\\EMPTY.LST"},
                                       {"Crowded", "C:\\ROOT.LST"},
                                       {"Good", "C:\\GOOD.LST"},
                                       {"Again", "C:\\NONE.LST"},
                                       {"Also", "C:\\ROOT.LST"}}));
  fs.AddFile("C:\\EMPTY.LST", "");
  fs.AddFile("C:\\ROOT.LST", crowded_root);
  fs.AddFile("C:\\GOOD.LST", kOneEntryList);
  ASSERT_EQ(RunProgram(&fs), 0);
  // Missing, Empty and Crowded use up numbers 1 to 3 although nothing is written for them, so Good
  // gets 4. Again and Also are told "Already Done" on the console, yet their lines stay empty
  // because the lists they repeat have no tree.
  EXPECT_EQ(fs.Contents("KRO!TBLE"), DosLines({"", "", "", "4", "", ""}));
  EXPECT_EQ(fs.files.count("KRO!3.000"), 0u);
  EXPECT_EQ(fs.files.count("KRO!4.000"), 1u);
  EXPECT_EQ(fs.console, BannerLines() + ReportLine(0, "Missing", "C:\\NONE.LST\r\n") +
                            "     Error opening dir file. Aborting this conference.\r\n" +
                            ReportLine(1, "Empty", "C:\\EMPTY.LST\r\n") +
                            "     File corrupted or empty. Aborting this conference.\r\n" +
                            ReportLine(2, "Crowded", "C:\\ROOT.LST\r\n") +
                            "ERROR : more that 253 entries... aborting.\r\n" +
                            ReportLine(3, "Good", "C:\\GOOD.LST\r\n") +
                            ReportLine(4, "Again", "Already Done\r\n") +
                            ReportLine(5, "Also", "Already Done\r\n"));
  // A refused list is reported once, not again for the conference that repeats it. A directory
  // that cannot be searched does not refuse its list: Good's tree is written, and with KRO!TBLE
  // makes the 2 files.
  EXPECT_EQ(fs.errors,
            "kroveve: cannot open the DIR.LST C:\\NONE.LST (record 1 of C:\\PCB\\CNAMES): "
            "/fake/C:\\NONE.LST: no such file\n"
            "kroveve: C:\\EMPTY.LST: 0 bytes, not one whole record of 96 bytes\n"
            "kroveve: KRO!3.000 (the top level of C:\\ROOT.LST) would hold over 253 items, more "
            "than a menu can: it and the menus below it are not written; move some of its "
            "records a level down\n"
            "kroveve: cannot search the download directory . (record 1 of C:\\GOOD.LST): "
            "/fake/.: no such directory\n"
            "kroveve: 2 files: 2 new, 0 replaced, 0 unchanged; 0 removed\n");
}

// The console shows the same report as a real run would give for this list; only the writing is
// left out.
TEST(ConferencePassTest, CheckCreatesNothing) {
  VirtualFileSystem fs;
  AddStartupFiles(&fs, ConferenceList({{"Main", "C:\\PCB\\DIR.LST"}}));
  fs.AddFile("C:\\PCB\\DIR.LST", kOneEntryList);
  fs.searches["*.*"] = {};  // the area's directory, the current one
  const auto before = fs.files;
  EXPECT_EQ(RunProgram(&fs, {"--check"}), 0);
  EXPECT_EQ(fs.console, BannerLines() + ReportLine(0, "Main", "C:\\PCB\\DIR.LST\r\n"));
  // The log shows creations that the file count alone would miss, such as a file created and then
  // removed again.
  for (const std::string& entry : fs.log) EXPECT_EQ(entry.rfind("create ", 0), std::string::npos);
  EXPECT_EQ(fs.files.size(), before.size());
  EXPECT_EQ(fs.OpenCount(), 0);
}

}  // namespace

namespace {

// A board with every text input: the settings, the host data file, the
// conference list and a listing file.
void AddTextInputBoard(VirtualFileSystem* fs) {
  AddStartupFiles(fs, ConferenceList({{"Main", "C:\\PCB\\DIR.LST"}, {"Games", ""}}),
                  SettingsFile("Root", "Info", " > ", "A", "Files: ", "", "BBS"));
  // The first entry has a listing file, the second a directory whose search result is given below,
  // so the outputs depend on both kinds of source.
  fs->AddFile("C:\\PCB\\DIR.LST",
              DirRecord("C:\\L\\GAMES", "", "AGames") + DirRecord("", "C:\\F\\", "BArcade"));
  fs->AddFile("C:\\L\\GAMES", "=== Games ===\r\nsecond line\r\n");
  fs->searches["C:\\F\\*.*"] = {{"PAC.ZIP", kAttrArchive, 1500}};
}

// Standard error is not kept, so two runs that differ only there count as equal.
struct RunOutcome {
  int status;
  std::string console;
  std::map<std::string, std::string> files;  // the outputs
};

// Each run has a file system of its own, so no output of one run can be an earlier file to the
// next. The input is added after the board and takes the place of the board's file of that name.
RunOutcome RunWithInput(const std::string& name, const std::string& contents) {
  VirtualFileSystem fs;
  AddTextInputBoard(&fs);
  fs.AddFile(name, contents);
  RunOutcome outcome;
  outcome.status = RunProgram(&fs);
  outcome.console = fs.console;
  for (const auto& [file, data] : fs.files) {
    // The settings file shares the outputs' prefix but is an input. When it is the file being cut,
    // its contents differ between the two runs compared, so keeping it would make them unequal
    // whatever was written.
    if (file.rfind("KRO!", 0) == 0 && file != "KRO!VEVE.CFG") outcome.files[file] = data.contents;
  }
  return outcome;
}

}  // namespace

// A Ctrl-Z ends a text file's data wherever it stands, within a line too:
// each input with one at any place gives what the input cut there gives,
// whatever follows it.
TEST(ConferencePassTest, EveryTextInputEndsAtACtrlZ) {
  // This board is never run; it only supplies the uncut text of each input.
  VirtualFileSystem board;
  AddTextInputBoard(&board);
  for (const char* name :
       {"KRO!VEVE.CFG", "C:\\PCB\\PCBOARD.DAT", "C:\\PCB\\CNAMES", "C:\\L\\GAMES"}) {
    const std::string whole = board.files.at(name).contents;
    // The end is included, so a file of n bytes is cut at n + 1 places: from a Ctrl-Z before
    // everything to one after the whole text.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      std::string after = whole.substr(cut);
      // The text after the Ctrl-Z is altered so that reading on would not simply restore the
      // original: flipping bit 0x20 swaps the case of letters, and a carriage return becomes a
      // line feed. Cutting "=== Games ===" at 6 gives "=== Ga", Ctrl-Z, then "MES" and so on,
      // which must act like "=== Ga" alone.
      for (char& c : after) c = c == '\r' ? '\n' : static_cast<char>(c ^ 0x20);
      const RunOutcome stopped = RunWithInput(name, whole.substr(0, cut) + '\x1A' + after + "\r\n");
      const RunOutcome cut_there = RunWithInput(name, whole.substr(0, cut));
      const std::string where = std::string(name) + " cut at " + std::to_string(cut);
      // Some cuts make the run fail, such as a conference list cut at 0, which holds no record.
      // The status is therefore compared between the two runs and not with 0.
      EXPECT_EQ(stopped.status, cut_there.status) << where;
      EXPECT_EQ(stopped.console, cut_there.console) << where;
      EXPECT_EQ(stopped.files, cut_there.files) << where;
    }
  }
}
