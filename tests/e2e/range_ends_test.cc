// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The ends of each documented range of the three programs: the last value
// in the range is taken as any other in it, the first past it is refused.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "board_fixture.h"
#include "start_posix.h"

namespace {

// A tree as kroveve writes it, by hand: the root counts 3 records and names
// entry 2 and sub-menu 1; the sub-menu's one item is entry `entry`.
void HandTree(Board* board, const std::string& entry) {
  board->Put("out/KRO!TBLE", DosLines({"1"}));
  board->Put("out/KRO!1.000", DosLines({"Top", "NOT", "0", "3", "Root", "A", "B", "4", "M001", "2",
                                        "Info", "", "0 Files, 0 bytes"}));
  board->Put("out/KRO!1.001", DosLines({"A", "000", "2", "1", "X", entry, "0 Files, 0 bytes"}));
}

// The outline of HandTree below its table's line.
const std::string kHandItems =
    "|-- Root - Info\n"
    "|-- A -   [KRO!1.001: A]\n"
    "|   `-- X - 0 Files, 0 bytes\n"
    "`-- B - 0 Files, 0 bytes\n";
const std::string kHandOutline = "Table 1, conference 0: KRO!1.000\n" + kHandItems;

// The one conference of a board, for kroveve --check.
void OneConference(Board* board) {
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  board->Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BArea"));
  std::filesystem::create_directories(board->scratch_ / "c/none");
}

const std::string kList = DirRecord("", "C:\\NONE\\", "AArea");

// A text for kroveve-levels import of `refused` lines that are no records
// after one good line; the list it would replace is kList.
void RefusedLines(Board* board, int refused) {
  board->Put("c/pcb/main/DIR.LST", kList);
  std::string text = "- Good" + std::string(31, ' ') + "| " + std::string(30, ' ') + " | " +
                     std::string(30, ' ') + " | 00\n";
  for (int i = 0; i < refused; ++i) text += "no record " + std::to_string(i) + "\n";
  board->Put("c/pcb/main/T.TXT", text);
}

// What kroveve-levels says of a text of `refused` lines that are no
// records, of which it shows the first `shown`.
std::string RefusedLinesTold(int refused, int shown) {
  std::string told;
  for (int i = 0; i < shown; ++i) {
    told += "kroveve-levels: T.TXT:" + std::to_string(i + 2) +
            ": not a record: a line holds the mark and name, the listing file, the download "
            "directory and the last byte, between \" | \" (a note begins with #)\n";
  }
  if (refused > shown) {
    told += "kroveve-levels: T.TXT: " + std::to_string(refused - shown) +
            " more lines cannot be records\n";
  }
  return told + "kroveve-levels: DIR.LST is left as it was\n";
}

struct RangeEndCase {
  const char* label;
  const char* binary;
  const char* directory;  // of the board, where the binary runs
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;  // beside the board's
  std::function<void(Board*)> setup;
  int status;
  std::string console;
  std::string errors;
};

void PrintTo(const RangeEndCase& c, std::ostream* out) { *out << c.label; }

class RangeEndTest : public ::testing::TestWithParam<RangeEndCase> {};

// Each end of a range gives what the documentation says of it, byte for
// byte, and changes nothing of the board.
TEST_P(RangeEndTest, GivesWhatTheDocumentationSays) {
  const RangeEndCase& c = GetParam();
  Board board;
  c.setup(&board);
  std::map<std::string, std::string> environment = board.environment_;
  for (const auto& [name, value] : c.environment) environment[name] = value;
  const std::map<std::string, std::string> before = board.OutFiles();
  const std::string list_before = ReadHostFile(board.scratch_ / "c/pcb/main/DIR.LST");
  RunResult result = RunBinary(c.binary, board.scratch_ / c.directory, environment, "",
                               Output::kCaptured, c.arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.console, c.console);
  EXPECT_EQ(result.errors, c.errors);
  EXPECT_EQ(board.OutFiles(), before);
  EXPECT_EQ(ReadHostFile(board.scratch_ / "c/pcb/main/DIR.LST"), list_before);
}

// The console of kroveve --check on OneConference, and the verdict it ends
// its standard error with.
const std::string kCheckConsole = kBannerLines + ReportLine(0, "Main", "C:\\DIR.LST\r\n");
const std::string kCheckVerdict = "a run would write 3 files (3 new, 0 replaced, 0 unchanged)\n";

const RangeEndCase kRangeEndCases[] = {
    // kroveve-show: menus and tables are numbered 0 to 999.
    {"menu_0_the_root",
     KROVEVE_SHOW_BINARY,
     "out",
     {"--menu", "0"},
     {},
     [](Board* b) { HandTree(b, "3"); },
     0,
     "KRO!1.000: Top\n" + kHandItems,
     ""},
    {"menu_999_is_a_number_of_no_menu",
     KROVEVE_SHOW_BINARY,
     "out",
     {"--menu=999"},
     {},
     [](Board* b) { HandTree(b, "3"); },
     2,
     "",
     "kroveve-show: no such menu 999 in table 1\n"},
    {"table_0_is_a_number_of_no_table",
     KROVEVE_SHOW_BINARY,
     "out",
     {"--table", "0"},
     {},
     [](Board* b) { HandTree(b, "3"); },
     2,
     "",
     "kroveve-show: no such table 0\n"},
    {"table_999_is_a_number_of_no_table",
     KROVEVE_SHOW_BINARY,
     "out",
     {"--table=999"},
     {},
     [](Board* b) { HandTree(b, "3"); },
     2,
     "",
     "kroveve-show: no such table 999\n"},
    // kroveve-show: a file area's entry is a record of the list, 1 to the
    // root's count less one.
    {"entry_001_the_first_record",
     KROVEVE_SHOW_BINARY,
     "out",
     {},
     {},
     [](Board* b) { HandTree(b, "001"); },
     0,
     kHandOutline,
     ""},
    {"entry_000_is_no_record",
     KROVEVE_SHOW_BINARY,
     "out",
     {},
     {},
     [](Board* b) { HandTree(b, "000"); },
     1,
     kHandOutline,
     "KRO!1.001:6: entry 000 is not a record of the list: the root says it has 3 records\n"},
    // kroveve: KROVEVE_LOCK_WAIT is 0 to 604800 seconds.
    {"lock_wait_0",
     KROVEVE_BINARY,
     "out",
     {"--check"},
     {{"KROVEVE_LOCK_WAIT", "0"}},
     OneConference,
     0,
     kCheckConsole,
     "kroveve: --check: nothing to warn about; " + kCheckVerdict},
    {"lock_wait_604800",
     KROVEVE_BINARY,
     "out",
     {"--check"},
     {{"KROVEVE_LOCK_WAIT", "604800"}},
     OneConference,
     0,
     kCheckConsole,
     "kroveve: --check: nothing to warn about; " + kCheckVerdict},
    {"lock_wait_604801",
     KROVEVE_BINARY,
     "out",
     {"--check"},
     {{"KROVEVE_LOCK_WAIT", "604801"}},
     OneConference,
     1,
     kCheckConsole,
     "kroveve: KROVEVE_LOCK_WAIT=604801 is not a number of seconds from 0 to 604800: a run "
     "would wait 300 s for another\n"
     "kroveve: --check: 1 problem; " +
         kCheckVerdict},
    // kroveve-levels: the first 20 refused lines are told, then how many more.
    {"20_refused_lines_all_told",
     KROVEVE_LEVELS_BINARY,
     "c/pcb/main",
     {"import", "T.TXT", "DIR.LST"},
     {},
     [](Board* b) { RefusedLines(b, 20); },
     1,
     "",
     RefusedLinesTold(20, 20)},
    {"21_refused_lines_1_more",
     KROVEVE_LEVELS_BINARY,
     "c/pcb/main",
     {"import", "T.TXT", "DIR.LST"},
     {},
     [](Board* b) { RefusedLines(b, 21); },
     1,
     "",
     RefusedLinesTold(21, 20)},
    {"25_refused_lines_5_more",
     KROVEVE_LEVELS_BINARY,
     "c/pcb/main",
     {"import", "T.TXT", "DIR.LST"},
     {},
     [](Board* b) { RefusedLines(b, 25); },
     1,
     "",
     RefusedLinesTold(25, 20)},
};

INSTANTIATE_TEST_SUITE_P(Ends, RangeEndTest, ::testing::ValuesIn(kRangeEndCases),
                         [](const ::testing::TestParamInfo<RangeEndCase>& param) {
                           return param.param.label;
                         });

// A run that meets another's lock waits KROVEVE_LOCK_WAIT seconds: the
// longest wait is taken as asked, one second more is told of and replaced
// by the default. Either way the run goes on once the lock is let go.
TEST(LockWaitEndTest, TheLongestWaitIsTakenWhileTheRunWaits) {
  Board clean;
  OneConference(&clean);
  const RunResult clean_run = clean.RunHere();
  ASSERT_EQ(clean_run.status, 0);
  const std::string kWaiting =
      "kroveve: another run is writing in this directory; waiting for it to end\n";
  const struct {
    const char* wait;
    std::string errors;
  } kCases[] = {
      {"604800", kWaiting},
      {"604801", kWaiting +
                     "kroveve: KROVEVE_LOCK_WAIT is not a number of seconds from 0 to 604800; "
                     "waiting 300 s\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("KROVEVE_LOCK_WAIT=") + c.wait);
    Board board;
    OneConference(&board);
    const int held = open((board.scratch_ / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    const std::string console_path = board.scratch_ / "console.out";
    const std::string errors_path = board.scratch_ / "errors.out";
    const int null = open("/dev/null", O_RDONLY);
    const pid_t child = StartKroveve(board.scratch_ / "out", board.scratch_ / "c", null,
                                     console_path, errors_path, {{"KROVEVE_LOCK_WAIT", c.wait}});
    close(null);
    // The lock is let go once the run says it waits, however late that is.
    int wait_status = 0;
    bool ended = false;
    while (!ended && ReadHostFile(errors_path).find(kWaiting) == std::string::npos) {
      ended = waitpid(child, &wait_status, WNOHANG) == child;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(held);
    if (!ended) {
      ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    }
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 0);
    EXPECT_EQ(ReadHostFile(console_path), clean_run.console);
    EXPECT_EQ(ReadHostFile(errors_path),
              c.errors + "kroveve: 3 files: 3 new, 0 replaced, 0 unchanged; 0 removed\n");
    std::filesystem::remove(console_path);
    std::filesystem::remove(errors_path);
    EXPECT_EQ(board.OutFiles(), clean.OutFiles());
  }
}

}  // namespace
