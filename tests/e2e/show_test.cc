// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// kroveve-show on trees kroveve wrote and on hand-broken ones, and kroveve's
// console on a pseudo-terminal.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "base/version.h"
#include "board_fixture.h"

namespace {

// Runs the real kroveve and kroveve-show binaries as child processes on scratch boards and
// compares exit status, standard output and standard error with literal text. Show starts the
// viewer inside the board's out directory, where kroveve writes its tree, so a test first calls
// RunHere or puts menu files there by hand. Damage cases change those files between the run and
// the viewer, and their expected outlines are edited copies of the one for WorkedExample. The
// terminal tests start the same binaries through script(1), and the last test puts shell limits on
// the viewer.
RunResult Show(Board* board, const std::vector<std::string>& arguments = {}) {
  return RunBinary(KROVEVE_SHOW_BINARY, board->scratch_ / "out", {}, "", Output::kCaptured,
                   arguments);
}

#ifndef _WIN32  // boards on a mapped drive C: are POSIX-only
// The worked example's board: letter levels three deep, listing files.
void WorkedExample(Board* b) {
  // "Main menu" and "All areas" come back as the name and info of the extra first item, "Files in
  // " begins each sub-menu's title, and " / " joins the levels in it, as in "Files in Utilities /
  // Disk".
  b->Put("out/KRO!VEVE.CFG",
         SettingsFile("Main menu", "All areas", " / ", "A", "Files in ", "", "BBS"));
  b->Put("c/pcb/pcboard.dat", HostDataFile("C:\\PCB\\CNAMES"));
  // Both conferences name the same list, so the run makes a single table for them and the outline
  // begins with "conferences 0 and 1".
  b->Put("c/pcb/cnames", ConferenceList({{"Main Board", "C:\\DIR.LST"}, {"Games", "C:\\DIR.LST"}}));
  // The first letter of a description is its level: BDisk lies under AUtilities and CDefrag under
  // BDisk. A record with a listing path opens a sub-menu here, one with a directory is a file
  // area. Entries count from 1, so Arcade is entry 2 and Text entry 8, and the root's extra item
  // refers to 9, one past the list. The damage cases rely on these numbers.
  b->Put("c/dir.lst", DirRecord("C:\\L1", "", "AGames") + DirRecord("", "C:\\F\\", "BArcade") +
                          DirRecord("", "C:\\F\\", "BPuzzle") +
                          DirRecord("C:\\L4", "", "AUtilities") + DirRecord("C:\\L5", "", "BDisk") +
                          DirRecord("", "C:\\F\\", "CDefrag") +
                          DirRecord("", "C:\\F\\", "CBackup") + DirRecord("", "C:\\F\\", "AText"));
  // A listing's first line becomes the info text of its item. The byte 0x84 lies outside ASCII, so
  // it shows whether text is passed on raw or converted for a terminal.
  b->Put("c/l1", "=== Games \x84 ===\r\n");
  b->Put("c/l4", "Utilities\r\n");
  b->Put("c/l5", "Disk\r\n");
  // All five file areas share this directory, hence the same "1 Files, 4 bytes" on each of them.
  b->Put("c/f/a.zip", "1234");
}

// Sub-menu files are numbered in record order: Games 001, Utilities 002, Disk 003. Other tests cut
// and replace parts of this text, one of them by byte offset, so an edit here has to be carried
// into them.
const char kOutline[] =
    "Table 1, conferences 0 and 1: KRO!1.000\n"
    "|-- Main menu - All areas\n"
    "|-- Games - === Games \x84 ===  [KRO!1.001: Files in Games]\n"
    "|   |-- Arcade - 1 Files, 4 bytes\n"
    "|   `-- Puzzle - 1 Files, 4 bytes\n"
    "|-- Utilities - Utilities  [KRO!1.002: Files in Utilities]\n"
    "|   `-- Disk - Disk  [KRO!1.003: Files in Utilities / Disk]\n"
    "|       |-- Defrag - 1 Files, 4 bytes\n"
    "|       `-- Backup - 1 Files, 4 bytes\n"
    "`-- Text - 1 Files, 4 bytes\n";

TEST(ShowTest, OutlineOfTheWorkedExample) {
  Board board;
  WorkedExample(&board);
  ASSERT_EQ(board.RunHere().status, 0);
  RunResult result = Show(&board);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, kOutline);  // raw CP437 when not on a terminal
  EXPECT_EQ(result.errors, "");

  // The number is the sub-menu file's: 2 makes KRO!1.002 the top line, with only its own branch
  // below and no table line.
  result = Show(&board, {"--menu", "2"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console,
            "KRO!1.002: Files in Utilities\n"
            "`-- Disk - Disk  [KRO!1.003: Files in Utilities / Disk]\n"
            "    |-- Defrag - 1 Files, 4 bytes\n"
            "    `-- Backup - 1 Files, 4 bytes\n");
  // There is one table, so asking for the second is a usage error with status 2, as distinct from
  // status 1 for a problem found in the tree.
  EXPECT_EQ(Show(&board, {"--table", "2"}).status, 2);
}

TEST(ShowTest, TableOptionShowsOneOfSeveralTables) {
  Board board;
  WorkedExample(&board);
  // Two different lists give two tables, one conference each, where the worked example shares one.
  board.Put("c/pcb/cnames",
            ConferenceList({{"Main Board", "C:\\DIR.LST"}, {"Other", "C:\\OTHER.LST"}}));
  board.Put("c/other.lst", DirRecord("", "C:\\F\\", "AOnly"));
  ASSERT_EQ(board.RunHere().status, 0);
  const std::string table2 =
      "Table 2, conference 1: KRO!2.000\n"
      "|-- Main menu - All areas\n"
      "`-- Only - 1 Files, 4 bytes\n";
  RunResult all = Show(&board);
  EXPECT_EQ(all.status, 0);
  // The first 39 bytes of kOutline are its first line without the line feed, "Table 1, conferences
  // 0 and 1: KRO!1.000". Only the conference text differs now, and a blank line parts the two
  // tables.
  EXPECT_EQ(all.console, std::string(kOutline).replace(0, 39, "Table 1, conference 0: KRO!1.000") +
                             "\n" + table2);
  RunResult one = Show(&board, {"--table", "2"});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.console, table2);
}

TEST(ShowTest, RefusedMenuAndStaleFileAreReported) {
  Board board;
  WorkedExample(&board);
  std::string records = DirRecord("", "", "AMenu");
  // With 254 items below AMenu the run writes no KRO!1.001, yet it still succeeds and leaves M001
  // in the root, which is the dangling reference the viewer has to report.
  for (int i = 0; i < 254; ++i) records += DirRecord("", "", "BItem");
  board.Put("c/dir.lst", records + DirRecord("", "", "AOther"));
  ASSERT_EQ(board.RunHere().status, 0);
  // A run removes what an earlier tree left: this one came after it.
  board.Put("out/KRO!1.007", "put there by hand\r\n");
  RunResult result = Show(&board);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "KRO!1.000:9: M001 names KRO!1.001, which does not exist\n"
            "KRO!1.007:1: no menu of table 1 points to it\n");
}

// The lines of output file `name`, to damage and put back.
std::string OutFile(Board* board, const std::string& name) {
  return ReadHostFile(board->scratch_ / ("out/" + name));
}

// `text` with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // ASSERT_NE cannot be used in a function that returns a value, so a missing `from` is recorded
  // as a failure and the text goes back unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The worked example's outline with `from` replaced by `to`.
std::string OutlineWith(const std::string& from, const std::string& to) {
  return Replaced(kOutline, from, to);
}

// Both strings are compared whole, so a second message for the same fault fails a case just as a
// missing one does.
struct DamageCase {
  const char* label;
  std::function<void(Board*)> damage;  // done to the tree the real run wrote
  std::string errors;
  std::string outline;
};

// Trees the real kroveve wrote, each damaged in one way, and what the viewer
// must make of each: one problem per fault, at the line that holds it, and
// an outline that tells a damaged or empty menu from a missing one.
TEST(ShowTest, EachDamageToAWrittenTreeIsToldOnceAtItsPlace) {
  // Each block leaves the outline as a unit when its menu file is damaged, because the viewer then
  // keeps the item's own line and lists nothing below it.
  const std::string games =
      "|-- Games - === Games \x84 ===  [KRO!1.001: Files in Games]\n"
      "|   |-- Arcade - 1 Files, 4 bytes\n"
      "|   `-- Puzzle - 1 Files, 4 bytes\n";
  const std::string utilities =
      "|-- Utilities - Utilities  [KRO!1.002: Files in Utilities]\n"
      "|   `-- Disk - Disk  [KRO!1.003: Files in Utilities / Disk]\n"
      "|       |-- Defrag - 1 Files, 4 bytes\n"
      "|       `-- Backup - 1 Files, 4 bytes\n";
  auto edit = [](const std::string& name, const std::string& from, const std::string& to) {
    // The inner lambda captures copies, since it is called long after the strings passed to `edit`
    // are gone.
    return [=](Board* b) { b->Put("out/" + name, Replaced(OutFile(b, name), from, to)); };
  };
  // Keeps `lines` whole lines of `name` and `chars` bytes of the next.
  auto cut = [](const std::string& name, std::size_t lines, std::size_t chars) {
    return [=](Board* b) {
      const std::string text = OutFile(b, name);
      std::size_t keep = 0;
      for (std::size_t k = 0; k < lines; ++k) keep = text.find("\r\n", keep) + 2;
      b->Put("out/" + name, text.substr(0, keep + chars));
    };
  };
  const std::vector<DamageCase> cases = {
      {"a bare CR inside an info line",
       edit("KRO!1.001", "1 Files, 4 bytes\r\n", "1 Files,\r 4 bytes\r\n"),
       "KRO!1.001:9: info line holds a carriage return: the lister shows it broken\n",
       OutlineWith("Arcade - 1 Files, 4 bytes", "Arcade - 1 Files,? 4 bytes")},
      {"an LF alone inside a title", edit("KRO!1.003", "Files in Utilities", "Files in\nUtilities"),
       "KRO!1.003:1: title holds a line feed: the lister shows it broken\n",
       OutlineWith("[KRO!1.003: Files in Utilities", "[KRO!1.003: Files in?Utilities")},
      {"an LF alone inside a reference", edit("KRO!1.000", "\r\n8\r\n", "\r\n8\n\r\n"),
       "KRO!1.000:12: reference holds a line feed: the lister shows it broken\n", kOutline},
      {"a sub-menu cut inside a line", cut("KRO!1.001", 8, 4),
       "KRO!1.001:9: the file ends inside this line, with no CR LF: it was cut short\n",
       OutlineWith(games, "|-- Games - === Games \x84 ===  [KRO!1.001: damaged]\n")},
      {"a sub-menu cut between its CR and LF",
       [](Board* b) {
         const std::string text = OutFile(b, "KRO!1.003");
         // Dropping one byte takes the final LF and leaves its CR, so all ten lines are present
         // but the last one does not end.
         b->Put("out/KRO!1.003", text.substr(0, text.size() - 1));
       },
       "KRO!1.003:10: the file ends inside this line, with no CR LF: it was cut short\n",
       OutlineWith("[KRO!1.003: Files in Utilities / Disk]\n"
                   "|       |-- Defrag - 1 Files, 4 bytes\n"
                   "|       `-- Backup - 1 Files, 4 bytes\n",
                   "[KRO!1.003: damaged]\n")},
      {"a sub-menu without its last line",
       [](Board* b) {
         std::string text = OutFile(b, "KRO!1.003");
         // The last match is Backup's info line. Erasing from there to the end leaves nine
         // complete lines, so the fault is in the line count and not in a line end.
         text.erase(text.rfind("1 Files, 4 bytes\r\n"));
         b->Put("out/KRO!1.003", text);
       },
       "KRO!1.003:9: 9 lines, but 2 items make 4 + 3n = 10\n",
       OutlineWith("[KRO!1.003: Files in Utilities / Disk]\n"
                   "|       |-- Defrag - 1 Files, 4 bytes\n"
                   "|       `-- Backup - 1 Files, 4 bytes\n",
                   "[KRO!1.003: damaged]\n")},
      {"a sub-menu of three lines", cut("KRO!1.002", 3, 0),
       "KRO!1.002:3: 3 lines, fewer than the 4 that begin a menu\n",
       OutlineWith(utilities, "|-- Utilities - Utilities  [KRO!1.002: damaged]\n")},
      {"a sub-menu with LF line ends",
       [](Board* b) {
         std::string text = OutFile(b, "KRO!1.002");
         std::erase(text, '\r');
         // The last LF goes too, so the file also stops without any line end. The one message
         // expected is still the one about LF line ends, not the one about a file cut short.
         b->Put("out/KRO!1.002", text.substr(0, text.size() - 1));
       },
       "KRO!1.002:1: lines end in LF alone, not CR LF: the lister reads the file as one line\n",
       OutlineWith(utilities, "|-- Utilities - Utilities  [KRO!1.002: damaged]\n")},
      {"an empty sub-menu", cut("KRO!1.002", 0, 0), "KRO!1.002:0: is empty\n",
       OutlineWith(utilities, "|-- Utilities - Utilities  [KRO!1.002: empty]\n")},
      {"a root cut inside a line", cut("KRO!1.000", 9, 2),
       "KRO!1.000:10: the file ends inside this line, with no CR LF: it was cut short\n",
       "Table 1, conferences 0 and 1: KRO!1.000  [damaged]\n"},
      {"an empty root", cut("KRO!1.000", 0, 0), "KRO!1.000:0: is empty\n",
       "Table 1, conferences 0 and 1: KRO!1.000  [empty]\n"},
      {"a deleted root", [](Board* b) { std::filesystem::remove(b->scratch_ / "out/KRO!1.000"); },
       "KRO!TBLE:1: table 1 names no root file KRO!1.000\n", ""},
      {"an entry count made smaller in the root",
       edit("KRO!1.000", "\r\n9\r\nM001", "\r\n7\r\nM001"),
       "KRO!1.000:9: entry count 7 is too small: the tree holds entries up to 8\n", kOutline},
      {"one entry past the list in a sub-menu",
       edit("KRO!1.001", "Puzzle\r\n2\r\n", "Puzzle\r\n12\r\n"),
       "KRO!1.001:7: entry 12 is not a record of the list: the root says it has 8 records\n",
       kOutline},
      {"a menu no table reaches",
       [](Board* b) { b->Put("out/KRO!5.000", OutFile(b, "KRO!1.002")); },
       "KRO!5.000:1: table 5 is not in KRO!TBLE\n", kOutline},
  };
  // Each case gets a new board and a real run, so no damage carries over to the next case.
  for (const DamageCase& c : cases) {
    Board board;
    WorkedExample(&board);
    ASSERT_EQ(board.RunHere().status, 0);
    c.damage(&board);
    RunResult result = Show(&board);
    EXPECT_EQ(result.status, 1) << c.label;
    // Errors and outline are checked apart because some faults are reported while the outline
    // stays as it was, for example a wrong entry number.
    EXPECT_EQ(result.errors, c.errors) << c.label;
    EXPECT_EQ(result.console, c.outline) << c.label;
  }
}

TEST(ShowTest, ARootWithOnlyTheExtraItemIsToldOfByItsTable) {
  // Descriptions without level letters put no record at the top level.
  Board board;
  WorkedExample(&board);
  board.Put("c/dir.lst", DirRecord("", "C:\\F\\", "Games") + DirRecord("", "C:\\F\\", "Tools"));
  ASSERT_EQ(board.RunHere().status, 0);
  RunResult result = Show(&board);
  // The run itself ended with status 0 on this board; it is the viewer that counts such a table as
  // a problem.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "KRO!1.000:4: table 1 has only the extra first item: the lister reaches no file "
            "area from it\n");
  EXPECT_EQ(result.console,
            "Table 1, conferences 0 and 1: KRO!1.000\n"
            "`-- Main menu - All areas\n");
}

// The run and the viewer share one rule for the bytes the lister shows
// broken: for every byte in a name and in a listing's first line, the run
// warns exactly where the viewer then finds a problem.
TEST(ShowTest, TheRunWarnsOfEveryByteTheViewerCallsBroken) {
  for (int byte = 1; byte < 0x100; ++byte) {
    // Only 0x01 to 0x1F, 0x7F, 0xA0 and 'A' get past this line, 34 values in all. Each costs a new
    // board and two child processes.
    if (byte >= 0x20 && byte != 0x7F && byte != 0xA0 && byte != 'A') continue;
    SCOPED_TRACE("byte " + std::to_string(byte));
    const std::string odd(1, static_cast<char>(byte));
    Board board;
    WorkedExample(&board);
    board.Put("c/dir.lst",
              DirRecord("C:\\L1", "", "AGa" + odd + "mes") + DirRecord("", "C:\\F\\", "BArcade"));
    board.Put("c/l1", "=== Games " + odd + " ===\r\n");
    const RunResult run = board.RunHere();
    ASSERT_EQ(run.status, 0);
    const RunResult show = Show(&board);
    std::vector<std::string> run_places;
    for (const char* place : {"(KRO!1.000 line 6)", "(KRO!1.000 line 10)"}) {
      if (run.errors.find(place) != std::string::npos) run_places.push_back(place);
    }
    std::vector<std::string> show_places;
    for (const char* place : {"KRO!1.000:6:", "KRO!1.000:10:"}) {
      if (show.errors.find(place) != std::string::npos) show_places.push_back(place);
    }
    // The viewer's status must agree as well: 0 when neither place is named, 1 otherwise. Both
    // programs' messages are printed on failure, to show which side differs.
    EXPECT_EQ(run_places.size(), show_places.size()) << run.errors << show.errors;
    EXPECT_EQ(show.status, show_places.empty() ? 0 : 1) << show.errors;
    // Agreement alone would also hold if neither program reported anything, so tab and escape are
    // required to be flagged in both places.
    if (byte == '\t' || byte == 0x1B) {
      EXPECT_EQ(show_places.size(), 2u) << show.errors;
    }
  }
}

#endif

// `file` is replaced by `lines` in an otherwise sound tree. An empty `file` leaves the tree alone,
// and empty `errors` means the viewer must end with status 0.
struct BrokenCase {
  const char* label;
  std::string file;
  std::vector<std::string> lines;
  std::string errors;
};

TEST(ShowTest, EachInconsistencyOfAHandBrokenTree) {
  // Three items make 13 lines: names on 5 to 7, references on 8 to 10, infos on 11 to 13. The
  // extra item's reference 4 says that the list has 3 records.
  const std::vector<std::string> root = {
      "", "NOT", "0", "3", "Root", "A", "B", "4", "M001", "2", "Info", "", "0 Files, 0 bytes"};
  // This menu is opened by M001, item 2 of the root, hence parent 000 and position 2. Its entry 3
  // and the root's entry 2 are each used once, so the pair is free of faults.
  const std::vector<std::string> sub = {"A", "000", "2", "1", "X", "3", "0 Files, 0 bytes"};
  std::vector<BrokenCase> cases = {
      {"sound", "", {}, ""},
      {"line count",
       "KRO!1.001",
       {"A", "000", "2", "1", "X", "3"},
       "KRO!1.001:6: 6 lines, but 1 items make 4 + 3n = 7\n"},
      {"missing sub-menu",
       "KRO!1.000",
       {"", "NOT", "0", "3", "Root", "A", "B", "4", "M004", "2", "Info", "", ""},
       "KRO!1.000:9: M004 names KRO!1.004, which does not exist\n"
       "KRO!1.001:1: no menu of table 1 points to it\n"},
      {"wrong parent",
       "KRO!1.001",
       {"A", "005", "2", "1", "X", "3", ""},
       "KRO!1.001:2: parent \"005\" should be 000 (KRO!1.000 line 9 points here)\n"},
      {"wrong position",
       "KRO!1.001",
       {"A", "000", "1", "1", "X", "3", ""},
       "KRO!1.001:3: position \"1\" should be 2 (item 2 of KRO!1.000)\n"},
      {"bad reference",
       "KRO!1.001",
       {"A", "000", "2", "1", "X", "M12", ""},
       "KRO!1.001:6: reference \"M12\" is neither a number nor M and three digits\n"},
      {"table without root",
       "KRO!TBLE",
       {"1", "", "3"},
       "KRO!TBLE:3: table 3 names no root file KRO!3.000\n"},
      {"stale menu", "KRO!1.002", sub, "KRO!1.002:1: no menu of table 1 points to it\n"},
      {"entry past the list",
       "KRO!1.001",
       {"A", "000", "2", "1", "X", "9", ""},
       "KRO!1.001:6: entry 9 is not a record of the list: the root says it has 3 records\n"},
      {"entry one past the list",
       "KRO!1.001",
       {"A", "000", "2", "1", "X", "4", ""},
       "KRO!1.001:6: entry 4 is not a record of the list: the root says it has 3 records\n"},
      {"entry in two places",
       "KRO!1.001",
       {"A", "000", "2", "1", "X", "2", ""},
       "KRO!1.000:10: entry 2 is already at KRO!1.001 line 6\n"},
      {"name with a line feed",
       "KRO!1.001",
       {"A", "000", "2", "1", "Files\nAll areas", "3", ""},
       "KRO!1.001:5: name holds a line feed: the lister shows it broken\n"},
      {"name with an escape",
       "KRO!1.001",
       {"A", "000", "2", "1", "\x1b[31mX", "3", ""},
       "KRO!1.001:5: name holds the control byte 0x1B: the lister shows it broken\n"},
  };
  for (const BrokenCase& c : cases) {
    Board board;
    board.Put("out/KRO!TBLE", DosLines({"1"}));
    board.Put("out/KRO!1.000", DosLines(root));
    board.Put("out/KRO!1.001", DosLines(sub));
    // This comes after the sound files are in place, so a case can overwrite one of them or, like
    // the stale menu, add a file beside them.
    if (!c.file.empty()) board.Put("out/" + c.file, DosLines(c.lines));
    RunResult result = Show(&board);
    EXPECT_EQ(result.status, c.errors.empty() ? 0 : 1) << c.label;
    EXPECT_EQ(result.errors, c.errors) << c.label;
  }
}

TEST(ShowTest, ADamagedRootIsNamedSo) {
  // A table whose root cannot be taken apart is not "no such table 1": the
  // table is there, and stays in the outline, damaged.
  Board board;
  board.Put("out/KRO!TBLE", DosLines({"1"}));
  // The head announces 2 items, which need 4 + 3 * 2 = 10 lines, but the file ends after 5.
  board.Put("out/KRO!1.000", DosLines({"", "NOT", "0", "2", "Root"}));
  RunResult result = Show(&board, {"--table", "1"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "KRO!1.000:5: 5 lines, but 2 items make 4 + 3n = 10\n");
  EXPECT_EQ(result.console, "Table 1, conference 0: KRO!1.000  [damaged]\n");
  // The offset of the "no such table" message equals the length of the damage message, which
  // proves that the damage is reported first and that nothing stands between the two.
  EXPECT_EQ(Show(&board, {"--table", "4"}).errors.find("kroveve-show: no such table 4"),
            std::string("KRO!1.000:5: 5 lines, but 2 items make 4 + 3n = 10\n").size());
}

TEST(ShowTest, UsageInTheGnuForm) {
  Board board;
  RunResult help = Show(&board, {"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can only match at the start, so this tests a prefix and
  // leaves the rest of the help text free to change.
  EXPECT_EQ(help.console.rfind("Usage: kroveve-show [OPTION]... [DIRECTORY]\n", 0), 0u);
  RunResult version = Show(&board, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.console, std::string("kroveve-show (KRO!VEVE) ") + KROVEVE_VERSION + "\n" +
                                 KROVEVE_COPYRIGHT_LINES);
  // In turn: an unknown option, an option without its value, a value that is not a number, and two
  // directories where one is allowed.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--bogus"}, {"--table"}, {"--menu", "x"}, {"a", "b"}}) {
    RunResult result = Show(&board, bad);
    EXPECT_EQ(result.status, 2) << bad[0];
    EXPECT_NE(result.errors.find("Try 'kroveve-show --help'"), std::string::npos) << bad[0];
  }
  EXPECT_EQ(Show(&board, {"/no/such/directory"}).status, 2);
  // An option typed the DOS way, with one dash or none names the option
  // meant; a directory of such a name would still be shown.
  const std::string try_help = "Try 'kroveve-show --help' for more information.\n";
  // These messages are compared whole, unlike the ones above. A near miss gets a suggestion, while
  // --nosuch resembles no option and gets only the pointer to the help.
  const struct {
    std::vector<std::string> arguments;
    std::string errors;
  } kTypos[] = {
      {{"-t", "1"},
       "kroveve-show: unrecognized option '-t'\nkroveve-show: did you mean --table?\n" + try_help},
      {{"--Menu=2"},
       "kroveve-show: unrecognized option '--Menu'\nkroveve-show: did you mean --menu?\n" +
           try_help},
      {{"help"},
       "kroveve-show: cannot enter help, which spells an option\nkroveve-show: did you mean "
       "--help?\n" +
           try_help},
      {{"/version"},
       "kroveve-show: cannot enter /version, which spells an option\nkroveve-show: did you mean "
       "--version?\n" +
           try_help},
      {{"--tabel"},
       "kroveve-show: unrecognized option '--tabel'\nkroveve-show: did you mean --table?\n" +
           try_help},
      {{"--nosuch"}, "kroveve-show: unrecognized option '--nosuch'\n" + try_help},
  };
  for (const auto& typo : kTypos) {
    RunResult result = Show(&board, typo.arguments);
    EXPECT_EQ(result.status, 2) << typo.arguments[0];
    EXPECT_EQ(result.errors, typo.errors) << typo.arguments[0];
    // Nothing may reach standard output on a usage error, so that a caller who redirects it gets
    // no partial outline.
    EXPECT_EQ(result.console, "") << typo.arguments[0];
  }
  // The DOS form of asking for help is accepted outright and must print the same text as --help.
  RunResult dos_help = Show(&board, {"/?"});
  EXPECT_EQ(dos_help.status, 0);
  EXPECT_EQ(dos_help.console, help.console);
}

#ifndef _WIN32  // a pseudo-terminal through script(1)
// Runs `command` under a pseudo-terminal with `locale`.
RunResult OnTerminal(Board* board, const char* command, const std::string& locale) {
  // The variables are added to a copy, so a later RunHere on the same board is not affected by
  // them.
  std::map<std::string, std::string> environment = board->environment_;
  environment["TERM"] = "xterm";
  environment["LANG"] = locale;
  // script(1) runs its command through the shell named here; a fixed one keeps the result
  // independent of the user's login shell.
  environment["SHELL"] = "/bin/sh";
  // -q leaves out script's own start and end messages, -e passes on the command's exit status, and
  // /dev/null takes the typescript. The command's standard output and standard error both go to
  // the pseudo-terminal, so both arrive in `console`.
  return RunBinary("/usr/bin/script", board->scratch_ / "out", environment, "", Output::kCaptured,
                   {"-qec", command, "/dev/null"});
}

TEST(TerminalTest, ClearsTheScreenAndShowsCp437InUtf8) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) for a pseudo-terminal";
  Board board;
  WorkedExample(&board);
  RunResult utf8 = OnTerminal(&board, KROVEVE_BINARY, "C.UTF-8");
  EXPECT_EQ(utf8.status, 0);
  // The terminal turns each LF into CR LF, so a line ends in CR CR LF.
  EXPECT_EQ(utf8.console.rfind(std::string("\x1b[H\x1b[2J") + kBanner, 0), 0u) << utf8.console;
  // The separator is the CP437 byte 0xF9, which is U+2219 and so E2 88 99 in UTF-8. In the C
  // locale below, the same byte is expected unconverted.
  EXPECT_NE(utf8.console.find("   0 \xE2\x88\x99 Main Board           : C:\\DIR.LST\r\r\n"),
            std::string::npos)
      << utf8.console;
  RunResult latin = OnTerminal(&board, KROVEVE_BINARY, "C");
  EXPECT_NE(latin.console.find("   0 \xF9 Main Board"), std::string::npos) << latin.console;
  // Redirected, the bytes stay as they are and nothing clears.
  RunResult file = board.RunHere();
  // A match at position 0 means that no escape sequence comes before the banner.
  EXPECT_EQ(file.console.rfind(kBannerLines + "   0 \xF9 Main Board", 0), 0u);

  RunResult show = OnTerminal(&board, KROVEVE_SHOW_BINARY, "C.UTF-8");
  // On a UTF-8 terminal the viewer draws its branches with box characters and a long dash, where
  // redirected output has "|--" and "-". The listing's 0x84 becomes U+00E4, which is C3 A4.
  EXPECT_NE(show.console.find("\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 Games \xE2\x80\x94 === Games "
                              "\xC3\xA4 ==="),
            std::string::npos)
      << show.console;
}

TEST(TerminalTest, TheBoardsTextCannotDriveTheTerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) for a pseudo-terminal";
  // A conference name that would set the window title and colour the
  // terminal red, and a listing line that would write the clipboard.
  Board board;
  const std::string name = "\x1b]0;owned\x07\x1b[31mRed";
  board.PutStartupFiles(ConferenceList({{name, "C:\\DIR.LST"}}));
  board.Put("c/dir.lst", DirRecord("C:\\L", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BItem"));
  board.Put("c/l", "\x1b]52;c;ZXZpbA==\x07\r\n");
  RunResult utf8 = OnTerminal(&board, KROVEVE_BINARY, "C.UTF-8");
  EXPECT_EQ(utf8.status, 0);
  const std::string banner_end = std::string(kBanner) + "\r\r\n";
  // kroveve's own clear sequence contains escapes, so the search for stray ones starts at the
  // banner. If the banner is missing, substr throws and the test fails.
  const std::string after_clear = utf8.console.substr(utf8.console.find(banner_end));
  EXPECT_EQ(after_clear.find('\x1b'), std::string::npos) << utf8.console;
  // An escape byte is shown as the CP437 glyph for 0x1B, the left arrow U+2190. The BEL is
  // expected to pass unchanged; without the escape before it, the text is no longer a control
  // sequence.
  EXPECT_NE(utf8.console.find("\u2190]0;owned\x07\u2190[31mRed"), std::string::npos)
      << utf8.console;
  RunResult latin = OnTerminal(&board, KROVEVE_BINARY, "C");
  // Outside UTF-8 there is no arrow to send, so a question mark takes the place of the escape
  // byte.
  EXPECT_NE(latin.console.find("?]0;owned\x07?[31mRed"), std::string::npos) << latin.console;
  RunResult show = OnTerminal(&board, KROVEVE_SHOW_BINARY, "C.UTF-8");
  // The viewer does not clear the screen, so its whole output can be searched.
  EXPECT_EQ(show.console.find('\x1b'), std::string::npos) << show.console;
  EXPECT_NE(show.console.find("\u2190]52;c;ZXZpbA=="), std::string::npos) << show.console;
  // Redirected, the bytes stay exactly as they are.
  RunResult file = board.RunHere();
  EXPECT_NE(file.console.find(ReportLine(0, name, "C:\\DIR.LST")), std::string::npos);
}

// A table id in KRO!TBLE that would set the window title and colour the
// terminal reaches it only as glyphs, in the outline and in the messages.
TEST(TerminalTest, TheTablesIdsCannotDriveTheTerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) for a pseudo-terminal";
  Board board;
  const std::string id = "\x1b]2;owned\x07\x1b[31m";
  board.Put("out/KRO!TBLE", DosLines({id}));
  RunResult show = OnTerminal(&board, KROVEVE_SHOW_BINARY, "C.UTF-8");
  // The viewer's messages go to the same pseudo-terminal as its outline, so this search covers
  // both.
  EXPECT_EQ(show.console.find('\x1b'), std::string::npos) << show.console;
  EXPECT_EQ(show.errors.find('\x1b'), std::string::npos) << show.errors;
  EXPECT_NE(show.console.find("\u2190]2;owned"), std::string::npos) << show.console;
}

TEST(TerminalTest, StandardErrorAndTheViewersMessagesAreMadeSafeToo) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) for a pseudo-terminal";
  // Neither the board's paths in the standard-error lines, nor the menu
  // files' text in the viewer's messages, nor the 8-bit CSI and OSC reach a
  // terminal that is not UTF-8 raw.
  Board board;
  // The literal is split because a \x escape takes in every hex digit that follows: joined,
  // "\x9b31" would be read as a single escape, and so would "\x9d0".
  const std::string name =
      "\x9b"
      "31mRed\x9d"
      "0;owned";
  board.PutStartupFiles(ConferenceList({{name, "C:\\DIR.LST"}}));
  // The listing file does not exist, so kroveve names its path, escape included, in a message on
  // standard error.
  board.Put("c/dir.lst",
            DirRecord("C:\\\x1b]0;owned\x07", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BItem"));
  RunResult utf8 = OnTerminal(&board, KROVEVE_BINARY, "C.UTF-8");
  EXPECT_EQ(utf8.status, 0);
  const std::string banner_end = std::string(kBanner) + "\r\r\n";
  const std::string after_clear = utf8.console.substr(utf8.console.find(banner_end));
  EXPECT_EQ(after_clear.find('\x1b'), std::string::npos) << after_clear;
  EXPECT_NE(after_clear.find("kroveve: cannot open the listing file C:\\\u2190]0;owned\x07"),
            std::string::npos)
      << after_clear;
  RunResult latin = OnTerminal(&board, KROVEVE_BINARY, "C");
  const std::string latin_text = latin.console.substr(latin.console.find(banner_end));
  // In this locale the single bytes 0x9B and 0x9D could act as CSI and OSC by themselves, so they
  // are searched for along with the escape.
  for (char control : {'\x1b', '\x9b', '\x9d'}) {
    EXPECT_EQ(latin_text.find(control), std::string::npos) << static_cast<int>(control);
  }
  EXPECT_NE(latin_text.find("?31mRed?0;owned"), std::string::npos) << latin_text;

  // A menu file whose reference would retitle the window.
  board.Put("out/KRO!1.000", DosLines({"", "NOT", "0", "1", "Item", "\x1b]0;owned\x07", "Info"}));
  RunResult show = OnTerminal(&board, KROVEVE_SHOW_BINARY, "C.UTF-8");
  EXPECT_EQ(show.console.find('\x1b'), std::string::npos) << show.console;
  // The reference is neither a number nor M and three digits, so the viewer quotes it in a
  // message, which puts the file's own bytes on the terminal.
  EXPECT_NE(show.console.find("reference \"\u2190]0;owned\x07\" is neither"), std::string::npos)
      << show.console;
  // Redirected, standard error keeps the bytes.
  RunResult file = board.RunHere();
  EXPECT_NE(file.errors.find("C:\\\x1b]0;owned\x07"), std::string::npos) << file.errors;
}

#endif

}  // namespace

#ifndef _WIN32  // limits set through the shell
namespace {

// A menu's number as its file's extension and an M reference give it.
[[maybe_unused]] std::string MenuNumber(unsigned number) {
  char digits[8];
  // Numbers are padded to three digits, 5 to "005", which is the form that file names, parent
  // lines and M references share.
  std::snprintf(digits, sizeof digits, "%03u", number);
  return digits;
}

// A menu of `items` items that all open menu `child` (none when negative),
// itself item `position` of menu `parent`.
[[maybe_unused]] std::string MenuOpening(unsigned parent, unsigned position, int items, int child) {
  // A parent of 1000 marks the root and is written as NOT. No menu can have that number, since
  // three digits end at 999.
  std::vector<std::string> lines = {"Menu", parent == 1000 ? "NOT" : MenuNumber(parent),
                                    std::to_string(position), std::to_string(items)};
  for (int i = 0; i < items; ++i) lines.push_back("Item " + std::to_string(i));
  for (int i = 0; i < items; ++i) {
    // Without a child the items refer to entries 1, 2, 3 and so on, so the last menu of a chain
    // opens no other.
    lines.push_back(child < 0 ? std::to_string(i + 1) : "M" + MenuNumber(child));
  }
  for (int i = 0; i < items; ++i) lines.push_back("");
  return DosLines(lines);
}

[[maybe_unused]] RunResult ShowLimited(Board* board, const std::string& limits) {
  // The shell sets the limits and then replaces itself with the viewer, whose path it receives as
  // $0. The limits thus apply to the viewer, and the status that comes back is its own.
  return RunBinary(KROVEVE_SHOW_BINARY, board->scratch_ / "out", {}, "", Output::kCaptured, {},
                   {"/bin/sh", "-c", limits + "; exec \"$0\""});
}

}  // namespace

// The outline is bounded by the menus there are, not by the paths to them:
// menus that each open the next from every item are shown once each, and a
// chain of a thousand menus needs no deep stack.
TEST(ShowTest, AnOutlineIsBoundedByTheTreeNotByItsPaths) {
#if defined(KROVEVE_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own memory and stack use are not the program's";
#else
  Board fan;
  fan.Put("out/KRO!TBLE", DosLines({"1"}));
  // Each of the 100 items of a menu opens the next menu, so 100 * 100 * 100 * 100 = 100,000,000
  // paths lead to the fifth. Printing every path would go far beyond the limit; the menus
  // themselves hold only 500 items.
  for (unsigned m = 0; m < 5; ++m) {
    fan.Put("out/KRO!1." + MenuNumber(m),
            MenuOpening(m == 0 ? 1000 : m - 1, 1, 100, m + 1 < 5 ? static_cast<int>(m + 1) : -1));
  }
  // ulimit -v counts in units of 1024 bytes, so the viewer has roughly 200 MB of address space.
  RunResult fanned = ShowLimited(&fan, "ulimit -v 200000");
  EXPECT_EQ(fanned.status, 1) << fanned.errors.substr(0, 500);  // the positions do not match
  EXPECT_LT(std::count(fanned.console.begin(), fanned.console.end(), '\n'), 1000);
  // A menu that is reached again gets this mark in place of its items, which keeps the outline
  // below the 1000 lines checked above.
  EXPECT_NE(fanned.console.find("[KRO!1.002: shown above]"), std::string::npos);

  Board chain;
  chain.Put("out/KRO!TBLE", DosLines({"1"}));
  // One thousand menus, 000 to 999, are as many as three digits can number, and each is nested in
  // the one before.
  for (unsigned m = 0; m < 1000; ++m) {
    chain.Put(
        "out/KRO!1." + MenuNumber(m),
        MenuOpening(m == 0 ? 1000 : m - 1, 1, 1, m + 1 < 1000 ? static_cast<int>(m + 1) : -1));
  }
  // 256 KiB of stack for a thousand levels leaves about 262 bytes a level, too little for ordinary
  // recursion.
  RunResult chained = ShowLimited(&chain, "ulimit -s 256");
  EXPECT_NE(chained.status, 134);
  // By the shell's convention a status from 128 up means death by a signal, such as 139 = 128 + 11
  // for the segmentation fault a stack overflow causes. Statuses below that pass, as this test is
  // not about the messages.
  EXPECT_LT(chained.status, 128) << chained.errors.substr(0, 500);
  // The deepest menu must appear, so stopping early to save stack would fail the test.
  EXPECT_NE(chained.console.find("KRO!1.999"), std::string::npos);
#endif
}
#endif
