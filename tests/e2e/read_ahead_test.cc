// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The directories read ahead by threads: every byte the same as a run on
// one thread, for any number of threads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "board_fixture.h"
#include "tree/menu_format.h"

namespace {

struct Results {
  RunResult run;
  std::map<std::string, std::string> files;
};

// Runs the board afresh (an empty output folder but for the settings and
// `earlier` files) with KROVEVE_JOBS set to `jobs`.
Results RunWithJobs(Board* board, const std::string& jobs,
                    const std::vector<std::string>& wrapper = {},
                    const std::map<std::string, std::string>& earlier = {}) {
  const std::string settings = ReadHostFile(board->scratch_ / "out/KRO!VEVE.CFG");
  std::filesystem::remove_all(board->scratch_ / "out");
  board->Put("out/KRO!VEVE.CFG", settings);
  for (const auto& [name, contents] : earlier) board->Put("out/" + name, contents);
  std::map<std::string, std::string> environment = board->environment_;
  environment["KROVEVE_JOBS"] = jobs;
  Results results;
  results.run =
      RunKroveve(board->scratch_ / "out", environment, "", Output::kCaptured, {}, wrapper);
  results.files = board->OutFiles();
  return results;
}

void ExpectSame(const Results& a, const Results& b) {
  EXPECT_EQ(a.run.status, b.run.status);
  EXPECT_EQ(a.run.console, b.run.console);
  // The counts of the last line depend on the tree a run finds.
  EXPECT_EQ(WithoutRunDone(a.run.errors), WithoutRunDone(b.run.errors));
  EXPECT_EQ(a.files, b.files);
}

TEST(ReadAheadTest, AnyNumberOfThreadsWritesWhatOneThreadWrites) {
  Board board;
  MakeLargeBoard(&board, 6, 200, 40, 12, "Main menu");
  // Add the areas that stay at their turn: the output folder under its own
  // name, through a link and as the current directory, changing as the run
  // writes in it; a missing directory; names in other letter cases.
  std::string list = ReadHostFile(board.scratch_ / "c/pcb/l1.lst");
  list += DirRecord("", "", "AHere") + DirRecord("", "C:\\OUTLINK\\", "ALinked") +
          DirRecord("", "C:\\GONE\\", "AGone") + DirRecord("", "C:\\f\\D3\\", "ALower");
  board.Put("c/pcb/l1.lst", list);
  std::filesystem::create_directory_symlink(board.scratch_ / "out", board.scratch_ / "c/OUTLINK");

  const Results one = RunWithJobs(&board, "1");
  ASSERT_EQ(one.run.status, 0);
  ASSERT_NE(one.run.errors.find("C:\\GONE\\"), std::string::npos);
  for (const char* jobs : {"2", "7", "32", "200"}) {
    SCOPED_TRACE(jobs);
    ExpectSame(RunWithJobs(&board, jobs), one);
  }
  // The default number of threads, twice in a row.
  ExpectSame(RunWithJobs(&board, ""), one);
  ExpectSame(RunWithJobs(&board, ""), one);
}

TEST(ReadAheadTest, ListsOfMoreReadsThanTheWindowGiveWhatOneThreadGives) {
  // Lists of 500 records, the most there are, read more than a window's
  // worth ahead; the other tests' trees never filled one.
  Board board;
  MakeLargeBoard(&board, 2, 500, 150, 3, "Main menu");
  const Results one = RunWithJobs(&board, "1");
  ASSERT_EQ(one.run.status, 0) << one.run.errors;
  ASSERT_EQ(one.files.count("KRO!2.000"), 1u);
  for (const char* jobs : {"2", "32", "2", "32"}) {
    SCOPED_TRACE(jobs);
    // A run stuck at the window's edge is killed, and the test ends there.
    const Results threads = RunWithJobs(&board, jobs, {"/usr/bin/timeout", "-s", "KILL", "60"});
    ASSERT_NE(threads.run.status, 128 + 9) << "the run was stuck for 60 s";
    ExpectSame(threads, one);
  }
}

TEST(ReadAheadTest, ATightHandleLimitKeepsTheRunWhole) {
  // With few handles to spare the searches stay on one thread rather than
  // take the handles of the tree's menu files.
  Board board;
  MakeLargeBoard(&board, 2, 100, 10, 3, "Main menu");
  const Results one = RunWithJobs(&board, "1");
  ASSERT_EQ(one.run.status, 0);
  ExpectSame(RunWithJobs(&board, "32", {"/usr/bin/prlimit", "--nofile=64", "--"}), one);
  ExpectSame(RunWithJobs(&board, "32", {"/usr/bin/prlimit", "--nofile=400", "--"}), one);
}

}  // namespace

// A board whose listing files and download paths name the run's own
// directory ("out") and the menu files it writes, in other letter cases
// and through a link. Each read is made when the writer reaches it, as on
// DOS: a menu written earlier in the run is there with its new first line.
struct OwnDirectoryCase {
  const char* label;
  std::string listing;   // the third menu's listing file
  std::string download;  // a file area at the root
  std::string info;      // what the third menu's info line must be
};

// Shown by the test runner in place of the case's bytes.
void PrintTo(const OwnDirectoryCase& c, std::ostream* out) { *out << c.label; }

class OwnDirectoryTest : public ::testing::TestWithParam<OwnDirectoryCase> {};

TEST_P(OwnDirectoryTest, EveryNumberOfThreadsSeesTheFilesWrittenBeforeItsTurn) {
  const OwnDirectoryCase& c = GetParam();
  Board board;
  board.PutStartupFiles(ConferenceList({{"Main", "C:\\PCB\\DIR.LST"}}));
  std::filesystem::create_directory_symlink(board.scratch_ / "out", board.scratch_ / "c/OUTLINK");
  board.Put("c/f/a.zip", "zip");
  // Menus 1 and 2 are written, whole, before the third's info line is read.
  // The first two menus' listings are looked up in the output folder, in
  // another letter case and through a link, before any menu is there.
  board.Put("c/pcb/dir.lst",
            DirRecord("..\\out\\kro!veve.cfg", "", "AOne") + DirRecord("", "C:\\F\\", "BLeaf one") +
                DirRecord("C:\\OUTLINK\\kro!veve.cfg", "", "ATwo") +
                DirRecord("", "C:\\F\\", "BLeaf two") + DirRecord(c.listing, "", "AThree") +
                DirRecord("", "C:\\F\\", "BLeaf three") + DirRecord("", c.download, "AHere"));
  const Results one = RunWithJobs(&board, "1");
  ASSERT_EQ(one.run.status, 0) << one.run.errors;
  ASSERT_EQ(one.files.count("KRO!1.000"), 1u);
  const std::vector<std::string> root = SplitDosLines(one.files.at("KRO!1.000"));
  ASSERT_EQ(root.size(), MenuLineCount(5));
  EXPECT_EQ(root[4 + 10 + 1], "Main menu");
  EXPECT_EQ(root[4 + 10 + 2], "Main menu");
  EXPECT_EQ(root[4 + 10 + 3], c.info);
  for (const char* jobs : {"2", "32", "2", "32"}) {
    SCOPED_TRACE(jobs);
    ExpectSame(RunWithJobs(&board, jobs), one);
  }
  // Over an earlier tree, whose menus a listing read ahead of its turn would
  // give instead of the new ones.
  const std::map<std::string, std::string> earlier = {{"KRO!1.000", "Earlier root\r\n"},
                                                      {"KRO!1.001", "Earlier one\r\n"},
                                                      {"KRO!1.002", "Earlier two\r\n"}};
  for (const char* jobs : {"1", "2", "32"}) {
    SCOPED_TRACE(std::string("over an earlier tree, ") + jobs);
    ExpectSame(RunWithJobs(&board, jobs, {}, earlier), one);
  }
  // The dry run sees the same: the same console, the same lines on
  // standard error before its verdict, and nothing written.
  const std::string settings = ReadHostFile(board.scratch_ / "out/KRO!VEVE.CFG");
  std::filesystem::remove_all(board.scratch_ / "out");
  board.Put("out/KRO!VEVE.CFG", settings);
  RunResult check =
      RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(check.console, one.run.console);
  const std::string warnings = WithoutRunDone(one.run.errors);
  EXPECT_EQ(check.errors.substr(0, warnings.size()), warnings);
  EXPECT_EQ(board.OutFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, OwnDirectoryTest,
    ::testing::Values(
        OwnDirectoryCase{"exact", "..\\OUT\\KRO!1.002", "..\\OUT\\", "Files in Two"},
        OwnDirectoryCase{"directory_and_file_in_mixed_case", "..\\oUt\\KrO!1.002", "..\\oUt\\",
                         "Files in Two"},
        OwnDirectoryCase{"lower_directory", "..\\out\\krO!1.001", "..\\out\\KRO!1.0",
                         "Files in One"},
        OwnDirectoryCase{"forward_slash", "..\\ouT/KRO!1.001", "..\\ouT/", "Files in One"},
        OwnDirectoryCase{"the_current_directory", "KRO!1.002", "", "Files in Two"},
        OwnDirectoryCase{"through_a_link", "C:\\OUTLINK\\kro!1.002", "C:\\outlink\\",
                         "Files in Two"},
        OwnDirectoryCase{"the_root_still_being_written", "..\\OUT\\KRO!1.000", "..\\Out\\", ""}),
    [](const ::testing::TestParamInfo<OwnDirectoryCase>& param) { return param.param.label; });
