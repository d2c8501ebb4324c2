// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// `kroveve --check` against the run, on boards of every kind the other
// end-to-end tests lay out (their tables compare the two where they stand):
// the dry run must tell what the run tells, and no more.
#include "check_agrees.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Lays out boards of many kinds and expects `--check` and the run to tell the same on each. A row
// pairs a label with the function that lays out its board and with whether the run should be
// silent. CheckSaysWhatTheRunSays leaves the comparison to ExpectCheckAgreesWithRun, then runs a
// second, fresh copy of the board to test the run itself against `quiet`. A last test, on POSIX
// only, plants stale outputs and compares the removals that --check foretells with those the run
// reports.
struct AgreementBoard {
  const char* label;
  std::function<void(Board*)> lay_out;
  bool quiet;  // the run warns of nothing
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in its
// messages; without it the parameter would show as raw bytes.
void PrintTo(const AgreementBoard& board, std::ostream* out) { *out << board.label; }

// One conference of `records`, with a listing file and a files area.
void OneList(Board* b, const std::string& records) {
  b->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  b->Put("c/dir.lst", records);
  b->Put("c/list.txt", "=== Listing ===\r\n");
  b->Put("c/files/a.zip", "zip");
}

// A flat list of `count` file areas.
std::string FlatList(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) {
    records += DirRecord("", "C:\\FILES\\", "AArea " + std::to_string(i));
  }
  return records;
}

// `count` records, menus and file areas in turn.
std::string TwoLevels(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) {
    // Even records are menus with a listing and no directory, odd ones areas with a directory and
    // no listing: 0 gives `AMenu 0`, 1 gives `BArea 1`. An odd count ends on a menu with no area
    // after it, as `AMenu 500` does for 501.
    records += DirRecord(i % 2 == 0 ? "C:\\LIST.TXT" : "", i % 2 == 0 ? "" : "C:\\FILES\\",
                         (i % 2 == 0 ? "AMenu " : "BArea ") + std::to_string(i));
  }
  return records;
}

// A board of one conference with a menu and a sub-menu; earlier outputs in
// place.
void SmallBoard(Board* b) {
  b->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  b->Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BArea"));
  b->Put("out/KRO!TBLE", "earlier table\r\n");
  b->Put("out/KRO!1.000", "earlier root\r\n");
  // No file is put under c/none, so the directory is created here: BArea's directory is there but
  // empty.
  std::filesystem::create_directories(b->scratch_ / "c/none");
}

std::vector<AgreementBoard> Boards() {
  return {
      {"a sub-menu whose download directory is there and empty",
       [](Board* b) {
         OneList(b, DirRecord("C:\\LIST.TXT", "C:\\EMPTY\\", "AMenu") +
                        DirRecord("", "C:\\FILES\\", "BArea"));
         std::filesystem::create_directories(b->scratch_ / "c/empty");
       },
       true},
      {"a sub-menu whose download directory holds files",
       [](Board* b) {
         OneList(b, DirRecord("C:\\LIST.TXT", "C:\\FILES\\", "AMenu") +
                        DirRecord("", "C:\\FILES\\", "BArea"));
       },
       false},
      {"a sub-menu whose download directory is missing",
       [](Board* b) {
         OneList(b, DirRecord("C:\\LIST.TXT", "C:\\GONE\\", "AMenu") +
                        DirRecord("", "C:\\FILES\\", "BArea"));
       },
       true},
      {"a small board over an earlier tree", [](Board* b) { SmallBoard(b); }, true},
      {"a board of three levels in two lists",
       [](Board* b) { MakeLargeBoard(b, 2, 40, 3, 4, "Main menu"); }, false},
      {"a missing listing file",
       [](Board* b) {
         OneList(b,
                 DirRecord("C:\\NOLIST.TXT", "", "AMenu") + DirRecord("", "C:\\FILES\\", "BArea"));
       },
       false},
      {"a menu of 253 items", [](Board* b) { OneList(b, FlatList(253)); }, true},
      {"a menu of 254 items", [](Board* b) { OneList(b, FlatList(254)); }, false},
      {"a list of 500 records", [](Board* b) { OneList(b, TwoLevels(500)); }, true},
      {"a list of 501 records", [](Board* b) { OneList(b, TwoLevels(501)); }, false},
      {"101 lists",
       [](Board* b) {
         std::vector<std::pair<std::string, std::string>> conferences;
         for (int l = 1; l <= 101; ++l) {
           // This name and the host file below must keep in step: list 7 is C:\L\7.LST here and
           // c/l/7.lst there.
           conferences.push_back(
               {"Conf " + std::to_string(l), "C:\\L\\" + std::to_string(l) + ".LST"});
           b->Put("c/l/" + std::to_string(l) + ".lst", FlatList(1));
         }
         b->PutStartupFiles(ConferenceList(conferences));
         b->Put("c/files/a.zip", "zip");
       },
       false},
      {"two conferences of one list and one of none",
       [](Board* b) {
         OneList(b, FlatList(3));
         // Replaces the one-conference list OneList wrote, so it has to come after that call. Main
         // and Twin share a list and None names none, and neither may cause a warning.
         b->Put("c/pcb/cnames",
                ConferenceList({{"Main", "C:\\DIR.LST"}, {"Twin", "C:\\DIR.LST"}, {"None", ""}}));
       },
       true},
      {"an earlier tree with menus this run does not write",
       [](Board* b) {
         SmallBoard(b);
         // What the run says of removing leftovers stands in a `kroveve: removed ` line, which
         // Warnings() drops, so `quiet` stays true.
         b->Put("out/KRO!1.077", "a menu no table reaches\r\n");
         b->Put("out/KRO!9.000", "an earlier table's root\r\n");
       },
       true},
      {"a conference list that ends before line 108 of the host data file says",
       [](Board* b) {
         OneList(b, FlatList(2));
         b->Put("c/pcb/cnames", ConferenceList({{"Main", "C:\\DIR.LST"}, {"Chat", ""}}));
         b->Put("c/pcb/pcboard.dat", HostDataFile("C:\\PCB\\CNAMES", "3"));
       },
       false},
      {"a conference list that holds every conference line 108 says",
       [](Board* b) {
         OneList(b, FlatList(2));
         b->Put("c/pcb/cnames", ConferenceList({{"Main", "C:\\DIR.LST"}, {"Chat", ""}}));
         // Conferences count from 0, so Main and Chat make 1 the highest number, where the row
         // above says 3 and expects a warning.
         b->Put("c/pcb/pcboard.dat", HostDataFile("C:\\PCB\\CNAMES", " 1"));
       },
       true},
      {"a tab typed over a space in a name",
       [](Board* b) { OneList(b, DirRecord("", "C:\\FILES\\", "AAll\tfiles")); }, false},
      {"an escape in a listing's first line",
       [](Board* b) {
         OneList(b, DirRecord("C:\\LIST.TXT", "", "AMenu") + DirRecord("", "C:\\FILES\\", "BArea"));
         b->Put("c/list.txt", "\x1b[1m=== Listing ===\r\n");
       },
       false},
      {"a start-up file missing",
       [](Board* b) {
         SmallBoard(b);
         // SmallBoard has to run first, since it writes the file taken away here.
         std::filesystem::remove(b->scratch_ / "c/pcb/cnames");
       },
       false},
  };
}

// The plain TEST further down uses this suite name without the fixture. The two do not clash,
// because the parameterised suite is registered as `Boards/CheckAgreesTest`.
class CheckAgreesTest : public ::testing::TestWithParam<AgreementBoard> {};

TEST_P(CheckAgreesTest, CheckSaysWhatTheRunSays) {
  const AgreementBoard& board = GetParam();
  Board b;
  board.lay_out(&b);
  ExpectCheckAgreesWithRun(&b, board.label);
  // And what the run says is what the board calls for.
  Board again;
  // The run inside ExpectCheckAgreesWithRun has already changed the first board's output
  // directory, so `quiet` is tested on a board laid out anew.
  board.lay_out(&again);
  RunResult run = again.RunHere();
  EXPECT_EQ(Warnings(run.errors).empty(), board.quiet) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Boards, CheckAgreesTest, ::testing::ValuesIn(Boards()),
                         [](const ::testing::TestParamInfo<AgreementBoard>& param) {
                           // GoogleTest names take only letters, digits and underscores, so `a
                           // menu of 253 items` becomes `a_menu_of_253_items`. Labels must still
                           // differ after this, as duplicate names are rejected.
                           std::string name;
                           for (const char* c = param.param.label; *c != '\0'; ++c) {
                             // The cast keeps a negative char from std::isalnum, whose behaviour
                             // would be undefined for it.
                             name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c
                                                                                         : '_');
                           }
                           return name;
                         });

#ifndef _WIN32  // symbolic links in the output directory are POSIX-only
// The part of `errors` after `head` to the end of its line, or "".
std::string After(const std::string& errors, const std::string& head) {
  const std::size_t at = errors.find(head);
  if (at == std::string::npos) return "";
  const std::size_t start = at + head.size();
  // Without a line end, find() gives npos and the length becomes huge; substr() cuts it to what is
  // left.
  return errors.substr(start, errors.find('\n', start) - start);
}

TEST(CheckAgreesTest, CheckForeseesEveryRemovalTheRunMakes) {
  // A search of the run's own directory never shows a symbolic link, but
  // the final step removes one at a stale output's name: --check counted
  // one removal fewer.
  const struct {
    const char* label;
    std::function<void(const std::filesystem::path&)> plant;
  } kStale[] = {
      {"a file", [](const std::filesystem::path& at) { WriteHostFile(at.string(), "stale\r\n"); }},
      {"a link to a file",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("KRO!TBLE", at); }},
      {"a link to a directory",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("/", at); }},
      {"a link to nothing",
       [](const std::filesystem::path& at) { std::filesystem::create_symlink("nowhere", at); }},
  };
  for (const auto& stale : kStale) {
    Board b;
    SmallBoard(&b);
    // A plain stale file beside the planted one, so the count expected below is 2 for each kind of
    // plant.
    b.Put("out/KRO!1.077", "a menu no table reaches\r\n");
    stale.plant(b.scratch_ / "out/KRO!1.078");
    // The dry run has to go first: it leaves the stale names in place, and the run then removes
    // them.
    RunResult check =
        RunKroveve(b.scratch_ / "out", b.environment_, "", Output::kCaptured, {"--check"});
    RunResult run = b.RunHere();
    EXPECT_EQ(run.status, 0) << stale.label << "\n" << run.errors;
    const std::string removed = After(run.errors, "kroveve: removed ");
    EXPECT_NE(removed.find("2 files"), std::string::npos) << stale.label << "\n" << run.errors;
    EXPECT_EQ(After(check.errors, " and remove "), removed) << stale.label << "\n" << check.errors;
    // symlink_status() looks at the link itself. exists() on the bare path would follow it, and a
    // link to nothing would pass as removed even if still there.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(b.scratch_ / "out/KRO!1.078")))
        << stale.label;
  }
}
#endif

}  // namespace
