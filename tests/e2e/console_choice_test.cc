// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// KROVEVE_CONSOLE: the report and the messages as a Linux log reads them
// (utf-8), the DOS bytes even on a terminal (dos), and as connected when
// unset; byte for byte, redirected and on a pseudo-terminal.
#include <unistd.h>

#include "board_fixture.h"

namespace {

// A board with a CP437 letter in a conference's name and in a missing
// list's name: the report and a warning both carry board text.
void ConsoleBoard(Board* board) {
  // Byte 84 is the CP437 letter that UTF-8 writes as U+00E4. No file is put for the second list,
  // so each run over this board has one list it cannot open.
  board->PutStartupFiles(
      ConferenceList({{"Main \x84", "C:\\DIR.LST"}, {"Gone", "C:\\GONE\x84.LST"}}));
  board->Put("c/dir.lst", DirRecord("", "C:\\F\\", "AArea"));
  std::filesystem::create_directories(board->scratch_ / "c/f");
}

RunResult RunWith(Board* board, const char* binary, const char* console,
                  const std::vector<std::string>& arguments = {}) {
  // Works on a copy, so a value set for one run does not carry over to the next on the same board.
  // A null `console` leaves the variable out, while an empty string sets it to nothing.
  std::map<std::string, std::string> environment = board->environment_;
  if (console != nullptr) environment["KROVEVE_CONSOLE"] = console;
  return RunBinary(binary, board->scratch_ / "out", environment, "", Output::kCaptured, arguments);
}

// The DOS report of ConsoleBoard.
std::string DosReport() {
  return kBannerLines + ReportLine(0, "Main \x84", "C:\\DIR.LST\r\n") +
         ReportLine(1, "Gone", "C:\\GONE\x84.LST\r\n") +
         "     Error opening dir file. Aborting this conference.\r\n";
}

// The same report as UTF-8 with LF line ends.
std::string Utf8Report() {
  // The name column is filled by characters, not bytes: U+00E4 takes two bytes here, yet as many
  // spaces follow it as follow the single DOS byte.
  return std::string(kBanner) + "\n\n" + "   0 \u2219 Main \u00e4               : C:\\DIR.LST\n" +
         "   1 \u2219 Gone                 : C:\\GONE\u00e4.LST\n" +
         "     Error opening dir file. Aborting this conference.\n";
}

// The warning of the missing list, its letter as `gone`, on drive C: `c`.
std::string GoneWarning(const std::string& gone, const std::string& c) {
  // The record number counts from 1 and the report's from 0, so conference 1 of the report is
  // record 2 here. The letter comes in as `gone` because its bytes depend on the console's form.
  return "kroveve: cannot open the DIR.LST C:\\GONE" + gone +
         ".LST (record 2 of C:\\PCB\\CNAMES): " + c + "/GONE" + gone + ".LST: no such file" +
         Explained(c + " has no GONE" + gone + ".LST in any letter case") + "\n";
}

TEST(ConsoleChoiceTest, EachValueGivesItsBytes) {
  Board board;
  ConsoleBoard(&board);
  // The path turns into a string by itself because POSIX paths are stored as std::string.
  const std::string c = board.scratch_ / "c";
  const std::string dos_warning = GoneWarning("\x84", c);
  const std::string utf8_warning = GoneWarning("\u00e4", c);
  // An unknown value costs one warning, ahead of those about the board, and the output is then the
  // same as with the variable unset.
  const std::string unknown =
      "kroveve: KROVEVE_CONSOLE=latin1 is neither utf-8 nor dos: each standard handle is written "
      "as what it is connected to\n";
  const struct {
    const char* value;  // null: unset
    std::string console;
    std::string errors;
  } kValues[] = {
      {nullptr, DosReport(), dos_warning},
      {"", DosReport(), dos_warning},
      {"dos", DosReport(), dos_warning},
      {"DOS", DosReport(), dos_warning},
      {"utf-8", Utf8Report(), utf8_warning},
      {"UTF8", Utf8Report(), utf8_warning},
      {"latin1", DosReport(), unknown + dos_warning},
  };
  for (const auto& value : kValues) {
    const char* label = value.value == nullptr ? "(unset)" : value.value;
    RunResult run = RunWith(&board, KROVEVE_BINARY, value.value);
    EXPECT_EQ(run.status, 0) << label;
    EXPECT_EQ(run.console, value.console) << label;
    // Only the start is compared, since a run that succeeds still adds its closing line after the
    // warnings.
    EXPECT_EQ(run.errors.substr(0, value.errors.size()), value.errors) << label;
  }
  // The unknown value is a warning as any other: --strict keeps the tree.
  board.Put("c/pcb/cnames", ConferenceList({{"Main \x84", "C:\\DIR.LST"}}));
  // The new conference list leaves out Gone, so the unknown value is the only warning left and the
  // count must be 1. The same value without --strict ended with status 0 in the loop above.
  RunResult strict = RunWith(&board, KROVEVE_BINARY, "latin1", {"--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.errors, unknown + "kroveve: --strict: 1 warning, so no file was changed\n");
  EXPECT_EQ(RunWith(&board, KROVEVE_BINARY, "utf-8", {"--check"}).status, 0);
}

TEST(ConsoleChoiceTest, AStartUpFailureHasNoBellInALog) {
  Board board;
  // Neither a board nor its environment is set up, so the configuration file cannot be opened and
  // the run stops at start-up.
  std::map<std::string, std::string> environment = {{"KROVEVE_CONSOLE", "utf-8"}};
  RunResult log = RunBinary(KROVEVE_BINARY, board.scratch_ / "out", environment);
  EXPECT_EQ(log.status, 1);
  EXPECT_EQ(log.console, std::string(kBanner) +
                             "\n\nError opening KRO!VEVE.CFG\nExiting... Arborescence files "
                             "haven't been changed.\n\n");
  environment.clear();
  RunResult dos = RunBinary(KROVEVE_BINARY, board.scratch_ / "out", environment);
  // With the variable unset the DOS form returns, with its CR LF line ends and the bell before the
  // message.
  EXPECT_EQ(dos.console, kBannerLines + "\aError opening KRO!VEVE.CFG\r\n" + kExiting);
}

TEST(ConsoleChoiceTest, TheViewerAndTheLevelsToolFollowIt) {
  Board board;
  ConsoleBoard(&board);
  board.Put("c/l", "Games \x84\r\n");
  board.Put("c/dir.lst", DirRecord("C:\\L", "", "AGames") + DirRecord("", "C:\\F\\", "BArcade"));
  // The viewer shows the tree this run writes, so nothing below means anything if it fails.
  ASSERT_EQ(board.RunHere().status, 0);
  const RunResult dos = RunWith(&board, KROVEVE_SHOW_BINARY, nullptr);
  const RunResult utf8 = RunWith(&board, KROVEVE_SHOW_BINARY, "utf-8");
  EXPECT_NE(dos.console.find("Games - Games \x84  [KRO!1.001"), std::string::npos) << dos.console;
  EXPECT_NE(utf8.console.find("\u2514\u2500\u2500 Games \u2014 Games \u00e4  [KRO!1.001"),
            std::string::npos)
      << utf8.console;
  // Output is captured here, not a terminal, so an unset variable and `dos` must give the same
  // bytes.
  EXPECT_EQ(RunWith(&board, KROVEVE_SHOW_BINARY, "dos").console, dos.console);
  EXPECT_EQ(RunWith(&board, KROVEVE_SHOW_BINARY, "x").errors,
            "kroveve-show: KROVEVE_CONSOLE=x is neither utf-8 nor dos: each standard handle is "
            "written as what it is connected to\n");

  const RunResult levels = RunWith(&board, KROVEVE_LEVELS_BINARY, "utf-8", {"export", "\x84.LST"});
  EXPECT_EQ(levels.status, 1);
  // rfind() from position 0 tests only the start of the text; the reason that follows the colon is
  // left open.
  EXPECT_EQ(levels.errors.rfind("kroveve-levels: cannot open \u00e4.LST: ", 0), 0u)
      << levels.errors;
  const RunResult raw = RunWith(&board, KROVEVE_LEVELS_BINARY, nullptr, {"export", "\x84.LST"});
  EXPECT_EQ(raw.errors.rfind("kroveve-levels: cannot open \x84.LST: ", 0), 0u) << raw.errors;
}

// Runs kroveve under a pseudo-terminal of a UTF-8 locale.
RunResult OnUtf8Terminal(Board* board, const char* console) {
  std::map<std::string, std::string> environment = board->environment_;
  environment["TERM"] = "xterm";
  environment["LANG"] = "C.UTF-8";
  // script(1) starts its command through $SHELL, so the shell is fixed here.
  environment["SHELL"] = "/bin/sh";
  if (console != nullptr) environment["KROVEVE_CONSOLE"] = console;
  // `-q` leaves out script's own messages, `-e` passes on the status of the command and `-c` names
  // it; the typescript goes to /dev/null. What the terminal shows arrives as the captured console.
  return RunBinary("/usr/bin/script", board->scratch_ / "out", environment, "", Output::kCaptured,
                   {"-qec", KROVEVE_BINARY, "/dev/null"});
}

TEST(ConsoleChoiceTest, OnATerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) for a pseudo-terminal";
  Board board;
  ConsoleBoard(&board);
  board.Put("c/pcb/cnames", ConferenceList({{"Main \x84", "C:\\DIR.LST"}}));
  // The terminal turns each LF into CR LF.
  const std::string clear = "\x1b[H\x1b[2J";
  // A DOS line already ends in CR LF, so on the terminal it ends in CR CR LF; a line of the utf-8
  // form, ending in LF alone, comes out as CR LF.
  const std::string dos_line = "   0 \xF9 Main \x84               : C:\\DIR.LST\r\r\n";
  const std::string glyph_line = "   0 \u2219 Main \u00e4               : C:\\DIR.LST";
  // Unset on a UTF-8 terminal mixes the two forms: the screen is cleared and lines end as in DOS,
  // but letters are shown as UTF-8.
  RunResult unset = OnUtf8Terminal(&board, nullptr);
  EXPECT_EQ(unset.console.rfind(clear + kBanner + "\r\r\n", 0), 0u) << unset.console;
  EXPECT_NE(unset.console.find(glyph_line + "\r\r\n"), std::string::npos) << unset.console;
  RunResult dos = OnUtf8Terminal(&board, "dos");
  EXPECT_EQ(dos.console.rfind(clear + kBanner + "\r\r\n", 0), 0u) << dos.console;
  EXPECT_NE(dos.console.find(dos_line), std::string::npos) << dos.console;
  // The banner must stand at the very start: with utf-8 no clearing sequence is sent, even to a
  // terminal.
  RunResult log = OnUtf8Terminal(&board, "utf-8");
  EXPECT_EQ(log.console.rfind(std::string(kBanner) + "\r\n\r\n" + glyph_line + "\r\n", 0), 0u)
      << log.console;
}

}  // namespace
