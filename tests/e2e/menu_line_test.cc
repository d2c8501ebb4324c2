// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Line ends that the board's data holds where a menu line is made: listing
// files of LF line ends or without a line end, and DIR.LST names with CR
// or LF in them. Each run replaces an earlier tree and is compared byte for
// byte, on one thread, two and the default number.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include "board_fixture.h"
#include "check_agrees.h"

namespace {

const std::string kMainList = ReportLine(0, "Main", "C:\\DIR.LST\r\n");

// What stands in the output folder before every run.
const std::map<std::string, std::string> kEarlierTree = {
    {"KRO!TBLE", "earlier table\r\n"},
    {"KRO!1.000", "earlier root\r\n"},
    {"KRO!1.001", "earlier menu\r\n"},
};

// A root with one sub-menu whose info line is `info`, holding the file area
// "Arcade" of one file of 3 bytes.
std::map<std::string, std::string> OneMenuTree(const std::string& info) {
  return {{"KRO!TBLE", "1\r\n"},
          {"KRO!1.000",
           DosLines({"", "NOT", "0", "2", "Main menu", "Games", "3", "M001", "All areas", info})},
          {"KRO!1.001",
           DosLines({"Files in Games", "000", "2", "1", "Arcade", "2", "1 Files, 3 bytes"})}};
}

// The board of OneMenuTree, its sub-menu's listing file C:\PCB\GAMES.TXT
// holding `listing`.
void OneMenuBoard(Board* board, const std::string& listing) {
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  board->Put("c/dir.lst", DirRecord("C:\\PCB\\GAMES.TXT", "", "AGames") +
                              DirRecord("", "C:\\FILES\\", "BArcade"));
  board->Put("c/pcb/games.txt", listing);
  board->Put("c/files/a.zip", "123");
}

const std::string kLineFeedWarning =
    "kroveve: the listing file C:\\PCB\\GAMES.TXT (record 1 of C:\\DIR.LST) ends its first line "
    "with a line feed and no carriage return, so its info line is taken up to that line feed: "
    "convert it to DOS text with CR LF line ends (unix2dos, or an editor's DOS format)\n";
const std::string kNoEndWarning =
    "kroveve: the listing file C:\\PCB\\GAMES.TXT (record 1 of C:\\DIR.LST) has a first line with "
    "no end within 64 KiB: the rest of it is not read, and its first 255 characters are the info "
    "line\n";

// `count` characters of a text that does not repeat within 255.
std::string Counting(std::size_t count) {
  std::string text;
  for (int n = 0; text.size() < count; ++n) text += std::to_string(n) + ' ';
  text.resize(count);
  return text;
}

struct LineCase {
  const char* label;
  std::function<void(Board*)> lay_out;
  std::string console;                       // after the banner
  std::string errors;                        // all of standard error; <C> is the drive's folder
  std::map<std::string, std::string> files;  // besides KRO!VEVE.CFG
};

std::vector<LineCase> LineCases() {
  std::vector<LineCase> cases;
  cases.push_back({"an LF-only listing file of 20 bytes",
                   [](Board* b) { OneMenuBoard(b, "Games and puzzles\nA\n"); }, kMainList,
                   kLineFeedWarning, OneMenuTree("Games and puzzles")});

  // A files list written on a POSIX host: no CR in 90 KB, which DOS reads
  // as one line with no end.
  std::string ninety_kb = "=====[  Games  ]=====\n";
  for (int n = 0; ninety_kb.size() < 90000; ++n) {
    ninety_kb += "GAME" + std::to_string(n) + ".ZIP  a game of the board, number " +
                 std::to_string(n) + "\n";
  }
  cases.push_back({"an LF-only listing file of 90 KB",
                   [ninety_kb](Board* b) { OneMenuBoard(b, ninety_kb); }, kMainList,
                   kLineFeedWarning, OneMenuTree("=====[  Games  ]=====")});

  const std::string long_line = Counting(70000);
  cases.push_back({"a first line of 70,000 characters",
                   [long_line](Board* b) { OneMenuBoard(b, long_line + "\r\nsecond\r\n"); },
                   kMainList, kNoEndWarning, OneMenuTree(long_line.substr(0, 255))});
  cases.push_back({"a first line of 70,000 characters and LF line ends",
                   [long_line](Board* b) { OneMenuBoard(b, long_line + "\nsecond\n"); }, kMainList,
                   kNoEndWarning, OneMenuTree(long_line.substr(0, 255))});

  // An editor that saved the list as text wrapped two descriptions and
  // a listing path; a listing file of CR LF lines gives no warning.
  cases.push_back(
      {"a DIR.LST with CR LF inside records",
       [](Board* b) {
         b->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
         b->Put("c/dir.lst", DirRecord("C:\\PCB\\GAMES.TXT", "", "AGames\r\nArcade") +
                                 DirRecord("", "C:\\FILES\\", "BPuzzle\nBoards") +
                                 DirRecord("C:\\PCB\\NEW\r\n.TXT", "", "ANew") +
                                 DirRecord("", "C:\\FILES\\", "BLatest"));
         b->Put("c/pcb/games.txt", "Games\r\n");
         b->Put("c/files/a.zip", "123");
       },
       kMainList + "WARNING : Cannot open C:\\PCB\\NEW\r\n.TXT\r\n",
       "kroveve: the name \"Games  Arcade\" (record 1 of C:\\DIR.LST) holds a carriage return and "
       "a line feed, which a menu line cannot: each is written as a space; an editor that saves a "
       "DIR.LST as text puts CR LF in, which shifts every later record (records are fixed-width: "
       "overwrite the padding spaces, never insert)\n"
       "kroveve: the name \"Puzzle Boards\" (record 2 of C:\\DIR.LST) holds a line feed, which a "
       "menu line cannot: each is written as a space; an editor that saves a DIR.LST as text "
       "puts CR LF in, which shifts every later record (records are fixed-width: overwrite the "
       "padding spaces, never insert)\n"
       "kroveve: cannot open the listing file C:\\PCB\\NEW??.TXT (record 3 of C:\\DIR.LST): "
       "<C>/PCB/NEW??.TXT: no such file (<C>/pcb has no NEW??.TXT in any letter case)\n",
       {{"KRO!TBLE", "1\r\n"},
        {"KRO!1.000", DosLines({"", "NOT", "0", "3", "Main menu", "Games  Arcade", "New", "5",
                                "M001", "M002", "All areas", "Games", ""})},
        {"KRO!1.001", DosLines({"Files in Games  Arcade", "000", "2", "1", "Puzzle Boards", "2",
                                "1 Files, 3 bytes"})},
        {"KRO!1.002",
         DosLines({"Files in New", "000", "3", "1", "Latest", "4", "1 Files, 3 bytes"})}}});
  return cases;
}

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.label; }

class MenuLineTest : public ::testing::TestWithParam<LineCase> {};

// Every output, the console and standard error are as one thread gives
// them, whatever the number of threads, over an earlier tree.
TEST_P(MenuLineTest, EveryOutputIsExactForAnyNumberOfThreads) {
  const LineCase& c = GetParam();
  for (const char* jobs : {"1", "2", ""}) {
    SCOPED_TRACE(std::string("KROVEVE_JOBS=") + jobs);
    Board board;
    c.lay_out(&board);
    for (const auto& [name, contents] : kEarlierTree) board.Put("out/" + name, contents);
    std::map<std::string, std::string> environment = board.environment_;
    environment["KROVEVE_JOBS"] = jobs;
    RunResult result = CheckThenRun(board.scratch_ / "out", environment);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, kBannerLines + c.console);
    std::string errors = c.errors;
    const std::string drive = board.scratch_ / "c";
    for (std::size_t at; (at = errors.find("<C>")) != std::string::npos;) {
      errors.replace(at, 3, drive);
    }
    EXPECT_EQ(WithoutRunDone(result.errors), errors);
    std::map<std::string, std::string> files = board.OutFiles();
    files.erase("KRO!VEVE.CFG");
    EXPECT_EQ(files, c.files);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, MenuLineTest, ::testing::ValuesIn(LineCases()),
                         [](const ::testing::TestParamInfo<LineCase>& param) {
                           std::string name;
                           for (const char* p = param.param.label; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// A conference list typed on standard input with no line end in sight ends
// the run as a start-up file does, and the reason names standard input, not
// a file of that name.
TEST(MenuLineTest, StandardInputWithoutALineEndIsError013OfStandardInput) {
  Board board;
  board.PutStartupFiles("");
  board.Put("c/pcb/pcboard.dat", DosLines({"short host file"}));
  for (const auto& [name, contents] : kEarlierTree) board.Put("out/" + name, contents);
  RunResult result = board.RunHere(Counting(70000));
  EXPECT_EQ(result.status, 13);
  EXPECT_EQ(result.console, kBannerLines + "Runtime error 013 at reading standard input.\r\n");
  EXPECT_EQ(result.errors,
            "kroveve: runtime error 013 at reading standard input: a line with no end within 64 "
            "KiB: not a text file\n");
  std::map<std::string, std::string> files = board.OutFiles();
  files.erase("KRO!VEVE.CFG");
  EXPECT_EQ(files, kEarlierTree);
}

}  // namespace
