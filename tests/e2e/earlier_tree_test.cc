// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The output directory holds the tree of the last run and nothing left of an
// earlier one: the lister must never open a menu that this run did not
// write.
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "board_fixture.h"
#include "check_agrees.h"
#include "hostile_output.h"

namespace {

struct EarlierTreeCase {
  const char* label;
  // Lays out the board of the earlier run, which then runs.
  std::function<void(Board*)> earlier;
  // Changes the board and the directory for the run under test.
  std::function<void(Board*)> now;
  // The names the run must remove; every other file stays as it was.
  std::set<std::string> removed;
  std::string tables;  // as the removal line gives them
  int status = 0;
};

void PrintTo(const EarlierTreeCase& c, std::ostream* out) { *out << c.label; }

// True for a name of the program's outputs as written: KRO!TBLE or
// KRO!<table>.<three digits>, the table 1 to 100 without a leading zero.
bool IsOutput(const std::string& name) {
  if (name == "KRO!TBLE") return true;
  const std::size_t dot = name.find('.');
  if (name.rfind("KRO!", 0) != 0 || dot == std::string::npos || dot == 4 || dot > 7 ||
      name[4] == '0' || name.size() != dot + 4) {
    return false;
  }
  for (std::size_t i = 4; i < name.size(); ++i) {
    if (i != dot && !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return std::stoi(name.substr(4, dot - 4)) <= 100;
}

std::string Records(int items) {
  std::string records = DirRecord("", "", "AMenu");
  for (int i = 0; i < items; ++i) records += DirRecord("", "C:\\NONE\\", "BItem");
  return records;
}

void TwoConferences(Board* board) {
  SmallBoard(board);
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}, {"Other", "C:\\OTHER.LST"}}));
  board->Put("c/other.lst", DirRecord("", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BArea"));
}

const EarlierTreeCase kCases[] = {
    {"a_conference_removed",
     TwoConferences,
     [](Board* board) {
       board->Put("c/pcb/cnames", ConferenceList({{"Main", "C:\\DIR.LST"}}));
     },
     {"KRO!2.000", "KRO!2.001"},
     "table 2"},
    {"a_list_cut_short",
     [](Board* board) { SmallBoard(board); },
     [](Board* board) { board->Put("c/dir.lst", DirRecord("", "C:\\NONE\\", "AArea")); },
     {"KRO!1.001"},
     "table 1"},
    {"a_refused_sub_menu_over_the_menu_it_had",
     [](Board* board) {
       SmallBoard(board);
       board->Put("c/dir.lst", Records(3));
     },
     [](Board* board) { board->Put("c/dir.lst", Records(254)); },
     {"KRO!1.001"},
     "table 1"},
    {"case_twins_and_look_alikes",
     [](Board* board) { SmallBoard(board); },
     [](Board* board) {
       board->Put("out/kro!1.001", "a twin the lister takes for KRO!1.001\r\n");
       board->Put("out/KRO!1.077", "a menu no table reaches\r\n");
       board->Put("out/kro!tble", "a twin of the table\r\n");
       // Not the program's names: the sysop's own.
       for (const char* name :
            {"KRO!A.000", "KRO!1.0001", "KRO!1.00", "KRO!TBLE.BAK", "notes.txt", "KRO!1.000.bak"}) {
         board->Put(std::string("out/") + name, "the sysop's\r\n");
       }
       std::filesystem::create_directories(board->scratch_ / "out/KRO!1.005");
     },
     {"kro!1.001", "KRO!1.077", "kro!tble"},
     "table 1 and KRO!TBLE"},
    {"table_numbers_no_run_writes",
     [](Board* board) { SmallBoard(board); },
     [](Board* board) {
       // Tables 1 to 100, any letter case: what a run could have written.
       for (const char* name : {"KRO!100.000", "kro!10.004", "KRO!2.000", "Kro!99.001"}) {
         board->Put(std::string("out/") + name, "an earlier run's\r\n");
       }
       // Decimal text of no table: the sysop's, though they look alike.
       for (const char* name : {"KRO!0.000", "KRO!01.000", "KRO!007.000", "KRO!101.000",
                                "KRO!1000.000", "kro!01.001", "KRO!00.000"}) {
         board->Put(std::string("out/") + name, "the sysop's\r\n");
       }
     },
     {"KRO!100.000", "kro!10.004", "KRO!2.000", "Kro!99.001"},
     "tables 2, 10, 99 and 100"},
    {"a_failed_run_removes_nothing",
     [](Board* board) { SmallBoard(board); },
     [](Board* board) {
       board->Put("out/KRO!1.077", "a menu no table reaches\r\n");
       chmod((board->scratch_ / "out/KRO!TBLE").c_str(), 0444);
     },
     {},
     "",
     5},
};

class EarlierTreeTest : public ::testing::TestWithParam<EarlierTreeCase> {};

// Runs the case on a board of its own with `jobs` threads (empty: the
// default); the files of the output directory afterwards.
std::map<std::string, std::string> RunCase(const EarlierTreeCase& c, const std::string& jobs) {
  Board board;
  if (!jobs.empty()) board.environment_["KROVEVE_JOBS"] = jobs;
  c.earlier(&board);
  EXPECT_EQ(board.RunHere().status, 0);
  c.now(&board);
  const std::map<std::string, std::string> before = board.OutFiles();

  RunResult check =
      RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(board.OutFiles(), before) << "--check changed a file";
  const std::string removal = std::to_string(c.removed.size()) +
                              (c.removed.size() == 1 ? " file" : " files") +
                              " left of an earlier tree (" + c.tables + ")";
  if (!c.removed.empty()) {
    EXPECT_NE(check.errors.find("and remove " + removal + "\n"), std::string::npos) << check.errors;
  }

  RunResult run = board.RunHere();
  EXPECT_EQ(run.status, c.status) << run.errors;
  ExpectAgreement(check, run);
  EXPECT_EQ(run.errors.find("kroveve: removed ") == std::string::npos, c.removed.empty())
      << run.errors;
  if (!c.removed.empty()) {
    EXPECT_NE(run.errors.find("kroveve: removed " + removal + "\n"), std::string::npos)
        << run.errors;
  }
  std::map<std::string, std::string> after = board.OutFiles();
  for (const auto& [name, contents] : before) {
    if (c.removed.count(name)) {
      EXPECT_EQ(after.count(name), 0u) << name << " stayed";
    } else if (!IsOutput(name) && name != "KRO!VEVE.CFG") {
      EXPECT_EQ(after[name], contents) << name;
    } else {
      EXPECT_EQ(after.count(name), 1u) << name << " went";
    }
  }
  EXPECT_EQ(Temporaries(&board), std::vector<std::string>{});
  if (c.status == 0) {
    // kroveve-show finds no file that no table reaches.
    RunResult show = RunBinary(KROVEVE_SHOW_BINARY, board.scratch_ / "out", {});
    EXPECT_EQ(show.errors.find("points to it"), std::string::npos) << show.errors;
  }
  return after;
}

TEST_P(EarlierTreeTest, TheDirectoryHoldsOnlyThisRunsTree) {
  const std::map<std::string, std::string> threads = RunCase(GetParam(), "");
  EXPECT_EQ(RunCase(GetParam(), "1"), threads);
  EXPECT_EQ(RunCase(GetParam(), "2"), threads);
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlierTreeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EarlierTreeCase>& param) {
                           return param.param.label;
                         });

}  // namespace
