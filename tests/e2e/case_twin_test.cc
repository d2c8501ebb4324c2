// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Names that differ only in letter case: each reaches the file DOS would
// give it, whatever the number of threads and however the run's own
// directory is spelled.
#include <filesystem>
#include <map>
#include <string>

#include "board_fixture.h"
#include "check_agrees.h"
#include "hostile_output.h"

namespace {

// The board of one conference whose three sub-menus take their info lines
// from `listings` in turn, and whose last item counts the files of `area`.
void TwinBoard(Board* board, const std::string (&listings)[3], const std::string& area) {
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  std::string records;
  for (int i = 0; i < 3; ++i) {
    records += DirRecord(listings[i], "", "AMenu " + std::to_string(i)) +
               DirRecord("", "C:\\NONE\\", "BArea");
  }
  board->Put("c/dir.lst", records + DirRecord("", area, "AThe lister's own"));
  std::filesystem::create_directories(board->scratch_ / "c/none");
  // Drive E: holds the board and the lister's directory, for names that
  // lead into the output directory in another letter case.
  board->environment_["KROVEVE_DRIVE_E"] = board->scratch_.path();
}

// The files of the output directory after a run of `listings` and `area`,
// with `jobs` threads (empty: the default), over an earlier tree that has
// a menu and its twin in another letter case.
std::map<std::string, std::string> RunTwins(const std::string (&listings)[3],
                                            const std::string& area, const std::string& jobs,
                                            bool twin = true) {
  Board board;
  TwinBoard(&board, listings, area);
  if (!jobs.empty()) board.environment_["KROVEVE_JOBS"] = jobs;
  board.Put("c/l/a.txt", "the lower-case listing\r\n");
  board.Put("c/l/A.TXT", "THE UPPER-CASE LISTING\r\n");
  board.Put("out/KRO!1.003", "the earlier menu 3\r\n");
  if (twin) board.Put("out/kro!1.003", "its twin in lower case\r\n");
  RunResult run = CheckThenRun(board.scratch_ / "out", board.environment_);
  EXPECT_EQ(run.status, 0) << run.errors;
  std::map<std::string, std::string> files = board.OutFiles();
  files["<console>"] = run.console;
  return files;
}

struct TwinCase {
  const char* label;
  std::string listings[3];
  std::string area;
};

void PrintTo(const TwinCase& c, std::ostream* out) { *out << c.label; }

class CaseTwinTest : public ::testing::TestWithParam<TwinCase> {};

const TwinCase kTwinCases[] = {
    {"twin_listing_files", {"C:\\L\\a.txt", "C:\\L\\A.TXT", "C:\\L\\a.txt"}, "C:\\NONE\\"},
    {"twin_outputs_in_the_run_s_directory",
     {"E:\\out\\kro!1.003", "E:\\OUT\\kro!1.003", "KRO!1.003"},
     "E:\\out\\"},
    {"the_run_s_directory_spelled_otherwise",
     {"E:\\OUT\\KRO!1.003", "e:\\out\\.\\kro!1.003", "E:/Out/kro!1.003"},
     "E:\\OUT\\"},
};

// Every thread count gives the bytes of one thread.
TEST_P(CaseTwinTest, AnyNumberOfThreadsGivesTheBytesOfOne) {
  const TwinCase& c = GetParam();
  const std::map<std::string, std::string> one = RunTwins(c.listings, c.area, "1");
  EXPECT_EQ(RunTwins(c.listings, c.area, "2"), one);
  EXPECT_EQ(RunTwins(c.listings, c.area, ""), one);
  // A twin of an output is no file of the new tree: it is not counted, and
  // the run removes it.
  EXPECT_EQ(one.count("kro!1.003"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseTwinTest, ::testing::ValuesIn(kTwinCases),
                         [](const ::testing::TestParamInfo<TwinCase>& param) {
                           return param.param.label;
                         });

// Two listing files whose names differ in letter case are two files: each
// menu shows its own's first line.
TEST(CaseTwinTest, TwinListingFilesAreTwoFiles) {
  const std::string listings[3] = {"C:\\L\\a.txt", "C:\\L\\A.TXT", "C:\\L\\a.txt"};
  const std::map<std::string, std::string> files = RunTwins(listings, "C:\\NONE\\", "4");
  EXPECT_NE(files.at("KRO!1.000").find("the lower-case listing"), std::string::npos);
  EXPECT_NE(files.at("KRO!1.000").find("THE UPPER-CASE LISTING"), std::string::npos);
}

// The summary of the run's own directory counts an output once, not once
// more for its earlier twin.
TEST(CaseTwinTest, AnOutputsTwinIsNotCountedBesideIt) {
  const std::string listings[3] = {"C:\\L\\a.txt", "C:\\L\\a.txt", "C:\\L\\a.txt"};
  EXPECT_EQ(RunTwins(listings, "E:\\out\\", "1", true),
            RunTwins(listings, "E:\\out\\", "1", false));
}

}  // namespace

namespace {

// The exact name wins in the run's own directory however the directory is
// spelled: both names reach the earlier kro!1.003, not the new KRO!1.003.
TEST(CaseTwinTest, TheExactNameWinsThroughAnotherSpellingOfTheDirectory) {
  const std::string listings[3] = {"E:\\out\\kro!1.003", "E:\\OUT\\kro!1.003", "C:\\L\\a.txt"};
  const std::string root = RunTwins(listings, "C:\\NONE\\", "1").at("KRO!1.000");
  std::size_t count = 0;
  for (std::size_t at = root.find("its twin in lower case"); at != std::string::npos;
       at = root.find("its twin in lower case", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 2u) << root;
}

}  // namespace

namespace {

// A listing named as an output's twin is written (`kro!1.001`, no drive,
// no directory): with both twins on disk the name as written wins, on one
// thread as on many; it is never the new KRO!1.001, which stands at the
// other name by then.
TEST(CaseTwinTest, AListingNamedAsAnOutputsTwinOnDiskIsThatTwin) {
  const std::string listings[3] = {"C:\\L\\a.txt", "C:\\L\\a.txt", "kro!1.001"};
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("KROVEVE_JOBS=") + jobs);
    Board board;
    TwinBoard(&board, listings, "C:\\NONE\\");
    board.environment_["KROVEVE_JOBS"] = jobs;
    board.Put("c/l/a.txt", "the listing\r\n");
    board.Put("out/KRO!1.001", "the earlier menu 1\r\n");
    board.Put("out/kro!1.001", "the twin as written\r\n");
    RunResult run = CheckThenRun(board.scratch_ / "out", board.environment_);
    EXPECT_EQ(run.status, 0) << run.errors;
    std::map<std::string, std::string> files = board.OutFiles();
    EXPECT_EQ(files["KRO!1.000"],
              DosLines({"", "NOT", "0", "5", "Main menu", "Menu 0", "Menu 1", "Menu 2",
                        "The lister's own", "8", "M001", "M002", "M003", "7", "All areas",
                        "the listing", "the listing", "the twin as written", "0 Files, 0 bytes"}));
    EXPECT_EQ(files.count("kro!1.001"), 0u);  // read, then removed as an earlier twin
  }
}

}  // namespace
