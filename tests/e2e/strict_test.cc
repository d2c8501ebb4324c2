// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// `kroveve --strict` on a board with last night's tree in place: a run that
// warns changes no file of it, and a run that does not is a plain run.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "hostile_output.h"

namespace {

// What must stay of each file of the output directory: its bytes, which
// file it is, and when it was last written.
struct Kept {
  std::string bytes;
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Kept&) const = default;
};

std::map<std::string, Kept> KeptOf(Board* board) {
  std::map<std::string, Kept> kept;
  for (auto& entry : std::filesystem::directory_iterator(board->scratch_ / "out")) {
    struct stat status;
    if (lstat(entry.path().c_str(), &status) != 0) continue;
    kept[entry.path().filename().string()] = {
        ReadHostFile(entry.path()), status.st_ino,
        std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec};
  }
  return kept;
}

// Last night's tree of a menu and its sub-menu, and a board that has
// changed since: the sub-menu is gone, so a plain run would replace the
// root, remove KRO!1.001 and rewrite the table; `warned` gives it a missing
// download directory and a download path without its closing separator.
void LastNightThenChanged(Board* board, const std::string& jobs, bool warned) {
  board->environment_["KROVEVE_JOBS"] = jobs;  // empty: the default
  SmallBoard(board);
  ASSERT_EQ(board->RunHere().status, 0);
  ASSERT_EQ(board->OutFiles().count("KRO!1.001"), 1u);
  board->Put("c/dir.lst",
             warned ? DirRecord("", "C:\\GONE\\", "AArea") + DirRecord("", "C:\\NONE", "AOther")
                    : DirRecord("", "C:\\NONE\\", "AArea"));
  board->Put("c/pcb/cnames", ConferenceList({{"Main", "C:\\DIR.LST"}, {"Chat", ""}}));
}

const char* const kJobs[] = {"1", ""};

// A warned board keeps every earlier file whole (bytes, inode, time), even
// one a plain run would remove, leaves no temporary, and says why last.
TEST(StrictTest, AWarnedRunChangesNoFile) {
  for (const char* jobs : kJobs) {
    SCOPED_TRACE(std::string("KROVEVE_JOBS=") + jobs);
    Board board;
    LastNightThenChanged(&board, jobs, true);
    const auto before = KeptOf(&board);
    RunResult refused =
        RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--strict"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(KeptOf(&board), before);
    EXPECT_EQ(Temporaries(&board), std::vector<std::string>{});

    // Then run plainly, on the board as it was: the console is the same, and
    // standard error the same warnings, which then replace the tree.
    RunResult run = board.RunHere();
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(KeptOf(&board), before) << "a plain run changes nothing either";
    EXPECT_EQ(refused.console, run.console);
    const std::string removed =
        "kroveve: removed 1 file left of an earlier tree (table 1)\n"
        "kroveve: 2 files: 0 new, 2 replaced, 0 unchanged; 1 removed\n";
    ASSERT_GE(run.errors.size(), removed.size());
    ASSERT_EQ(run.errors.substr(run.errors.size() - removed.size()), removed) << run.errors;
    const std::string warnings = run.errors.substr(0, run.errors.size() - removed.size());
    ASSERT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 2) << warnings;
    EXPECT_EQ(refused.errors, warnings + "kroveve: --strict: 2 warnings, so no file was changed\n");
  }
}

// With nothing to warn about, --strict is a plain run: the same status,
// console, standard error and files; an ignored argument is no warning.
TEST(StrictTest, ACleanRunIsAPlainRun) {
  const struct {
    std::vector<std::string> strict;
    std::vector<std::string> plain;
  } kArguments[] = {
      {{"--strict"}, {}},
      {{"NODE1", "--strict"}, {"NODE1"}},
  };
  for (const char* jobs : kJobs) {
    for (const auto& arguments : kArguments) {
      SCOPED_TRACE(std::string("KROVEVE_JOBS=") + jobs + " " + arguments.strict[0]);
      Board strict;
      Board plain;
      LastNightThenChanged(&strict, jobs, false);
      LastNightThenChanged(&plain, jobs, false);
      const auto before = strict.OutFiles();
      RunResult strict_run = RunKroveve(strict.scratch_ / "out", strict.environment_, "",
                                        Output::kCaptured, arguments.strict);
      RunResult plain_run = RunKroveve(plain.scratch_ / "out", plain.environment_, "",
                                       Output::kCaptured, arguments.plain);
      EXPECT_EQ(strict_run.status, 0) << strict_run.errors;
      EXPECT_EQ(strict_run.status, plain_run.status);
      EXPECT_EQ(strict_run.console, plain_run.console);
      EXPECT_EQ(strict_run.errors, plain_run.errors);
      EXPECT_EQ(strict.OutFiles(), plain.OutFiles());
      EXPECT_NE(strict.OutFiles(), before) << "the tree was not replaced";
      EXPECT_EQ(Temporaries(&strict), std::vector<std::string>{});
    }
  }
}

}  // namespace
