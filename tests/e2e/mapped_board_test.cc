// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Boards whose drive C: is a folder named by KROVEVE_DRIVE_C, run by the
// real binary on every host (on Windows under wine): the console, standard
// error and every output file byte for byte; the dry run and the warnings.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/version.h"
#include "board_fixture.h"

namespace {

// Two start-up cases share this text, PCBDAT absent and PCBDAT set to an empty string, which pins
// that the program treats both the same way.
const char kNoPcbdat[] =
    "kroveve: PCBDAT is not set: set it to the DOS name of the board's data file, such as "
    "PCBDAT='C:\\PCB\\PCBOARD.DAT'\n";

// One way for a start to fail, with the board it is tried on and the exact text expected on both
// output streams.
struct StartupCase {
  const char* label;
  // False leaves KRO!VEVE.CFG out of the output folder, so that folder starts empty and has to end
  // empty.
  bool settings;
  std::map<std::string, std::string> environment;  // replaces PCBDAT
  // False leaves out the conference list c/pcb/cnames. The host data file pcboard.dat is written
  // in either case.
  bool host_data;
  // What follows the banner lines on the console. The banner is expected even when the start
  // fails, and the loop puts it in front.
  std::string console;
  std::string errors;  // "<C>" stands for drive C's host directory
};

// Each case gets a scratch directory of its own, runs the program once in its out folder, and
// expects status 1, the exact console and standard error, and an out folder holding no more than
// it did before. A new case needs a label of its own, since the label is what a failed expectation
// prints.
TEST_F(EndToEndTest, StartupFailuresWriteNothing) {
  const std::string opening = "\aError opening ";
  const std::vector<StartupCase> cases = {
      {"no settings",
       false,
       {{"PCBDAT", "C:\\PCB\\PCBOARD.DAT"}},
       true,
       opening + "KRO!VEVE.CFG\r\n" + kExiting,
       "kroveve: cannot open KRO!VEVE.CFG: KRO!VEVE.CFG: no such file" +
           Explained("<OUT> has no KRO!VEVE.CFG in any letter case") + "; " + SampleSettingsHint() +
           "\n"},
      {"PCBDAT absent",
       true,
       {},
       true,
       "\aPCBDAT environment is missing. Exiting.\n\r\n",
       kNoPcbdat},
      {"PCBDAT empty",
       true,
       {{"PCBDAT", ""}},
       true,
       "\aPCBDAT environment is missing. Exiting.\n\r\n",
       kNoPcbdat},
      {"host data missing via PCBDRIVE",
       true,
       {{"PCBDAT", "\\PCB\\NONE.DAT"}, {"PCBDRIVE", "C:"}},
       true,
       opening + "C:\\PCB\\NONE.DAT\r\n" + kExiting,
       "kroveve: cannot open C:\\PCB\\NONE.DAT (named by PCBDRIVE and PCBDAT): <C>" +
           HostPath("/PCB/NONE.DAT") + ": no such file" +
           Explained("<C>/pcb has no NONE.DAT in any letter case") + "\n"},
      {"unmapped drive",
       true,
       {{"PCBDAT", "D:\\PCB\\PCBOARD.DAT"}},
       true,
       opening + "D:\\PCB\\PCBOARD.DAT\r\n" + kExiting,
       "kroveve: cannot open D:\\PCB\\PCBOARD.DAT (named by PCBDAT): drive D: is not mapped: set "
       "KROVEVE_DRIVE_D to the directory that holds drive D\n"},
      {"conference list missing",
       true,
       {{"PCBDAT", "C:\\PCB\\PCBOARD.DAT"}},
       false,
       opening + "C:\\PCB\\CNAMES\r\n" + kExiting,
       "kroveve: cannot open C:\\PCB\\CNAMES (named on line 31 of C:\\PCB\\PCBOARD.DAT): <C>" +
           HostPath("/PCB/CNAMES") + ": no such file" +
           Explained("<C>/pcb has no CNAMES in any letter case") + "\n"},
  };
  for (const StartupCase& c : cases) {
    // On Windows a drive without a variable is the OS's own.
    if (!kUnmappedDrivesAreInvalid && std::string(c.label) == "unmapped drive") continue;
    // Made anew for each case and gone at the end of the loop body, so nothing one case lays out
    // can hide the failure the next one is after.
    ScratchDirectory scratch;
    std::filesystem::create_directories(scratch / "out");
    if (c.settings) WriteHostFile(scratch / "out/KRO!VEVE.CFG", "");
    // Written even for the cases whose PCBDAT points elsewhere or is missing, so that those fail
    // because of the environment and not for want of a host data file. It names C:\PCB\CNAMES as
    // the conference list, the path that the last case then finds missing.
    WriteHostFile(scratch / "c/pcb/pcboard.dat", HostDataFile("C:\\PCB\\CNAMES"));
    if (c.host_data) WriteHostFile(scratch / "c/pcb/cnames", "");
    std::map<std::string, std::string> environment = c.environment;
    // The case's map replaces PCBDAT but says nothing of drive C, because the scratch path is
    // known only at run time. Without this line the cases on C: would fail on the drive and not on
    // the file they are about.
    environment["KROVEVE_DRIVE_C"] = scratch / "c";
    RunResult result = RunKroveve(scratch / "out", environment);
    EXPECT_EQ(result.status, 1) << c.label;
    EXPECT_EQ(result.console, kBannerLines + c.console) << c.label;
    std::string errors = c.errors;
    for (auto [mark, path] :
         {std::pair<std::string, std::string>{"<C>", scratch / "c"}, {"<OUT>", scratch / "out"}}) {
      // The search starts again from the front after each replacement, so the loop ends only as
      // long as the path put in does not itself contain the mark. Doing it this way handles a mark
      // that occurs twice, as <C> does in the case of the missing host data file.
      for (std::size_t at; (at = errors.find(mark)) != std::string::npos;) {
        errors.replace(at, mark.size(), path);
      }
    }
    EXPECT_EQ(result.errors, errors) << c.label;
    // Counts the entries of the out folder: 1 is the settings file laid out above, 0 is the case
    // without it. One more would mean that the failed start had left something behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch / "out"),
                            std::filesystem::directory_iterator()),
              c.settings ? 1 : 0)
        << c.label;
  }
}

// Follows one board from its conference list to the bytes of the tree. The names on disk are in
// lower or mixed case, such as Dir4, while the DOS paths that lead to them are in upper case, so
// the run succeeds only if names are matched without regard to case.
TEST_F(EndToEndTest, WorkedExampleOnMixedCaseDosPaths) {
  // Five conferences, numbered from 0 on the console: one with a list, one that shares that list,
  // one with no list, one with no name, and one whose list does not exist. Warnings count records
  // from 1 instead, so Broken is number 4 on the console and record 5 on standard error.
  PutStartupFiles(ConferenceList({{"Main Board", "C:\\PCB\\MAIN\\DIR.LST"},
                                  {"Games", "C:\\PCB\\MAIN\\DIR.LST"},
                                  {"Chat", ""},
                                  {"", "C:\\PCB\\OTHER.LST"},
                                  {"Broken", "C:\\PCB\\NONE.LST"}}));
  // The first letter of a description is its level and the rest its name. Arcade and Puzzle at
  // level B therefore fall under Games at level A, and Defrag and Backup at level C under Disk at
  // level B. The order of the records matters twice: it decides the parent, and the record's
  // number from 1 to 8 is written into the tree.
  Put("c/pcb/main/dir.lst", DirRecord("C:\\PCB\\MAIN\\DIR1", "C:\\FILES\\GAMES\\", "AGames") +
                                DirRecord("", "C:\\FILES\\ARCADE\\", "BArcade") +
                                DirRecord("", "C:\\FILES\\PUZZLE\\", "BPuzzle") +
                                DirRecord("C:\\PCB\\MAIN\\DIR4", "", "AUtilities") +
                                DirRecord("C:\\PCB\\MAIN\\GONE", "", "BDisk") +
                                DirRecord("", "C:\\FILES\\DEFRAG\\", "CDefrag") +
                                DirRecord("", "C:\\FILES\\BACKUP", "CBackup") +
                                DirRecord("", "C:\\FILES\\TEXT\\", "AText"));
  Put("c/pcb/main/dir1", "=====[  Games  ]=====\r\nfiles\r\n");
  Put("c/pcb/main/Dir4", "Utilities\r\n");
  // Two files are laid out here, but the expected summary is 1 Files, 1,500 bytes, so FILES.BBS
  // counts neither as a file nor by its 4 bytes.
  Put("c/files/arcade/pacman.zip", std::string(1500, 'p'));
  Put("c/files/arcade/files.bbs", "list");
  Put("c/files/puzzle/readme", "r");
  // A directory holding nothing but another directory: the expected 0 Files, 0 bytes shows that
  // sub is not counted as a file.
  std::filesystem::create_directories(scratch_ / "c/files/defrag/sub");
  // These two lie beside each other in c/files and not in a folder named backup. The path
  // C:\FILES\BACKUP has no closing backslash and so works as the start of a name: both files
  // match, and 1000 + 24 gives the 1,024 bytes expected.
  Put("c/files/backup.zip", std::string(1000, 'b'));
  Put("c/files/backup1.arj", std::string(24, 'b'));
  Put("c/files/text/a.txt", std::string(999, 't'));
  // Left of an earlier tree: the lister must not find it beside this one.
  Put("out/KRO!1.009", "stale\r\n");

  RunResult result = RunHere();
  EXPECT_EQ(result.status, 0);
  // The nameless conference, number 3, gets no line here, though its number is used up: the list
  // goes from 2 to 4. Neither the missing listing file nor the missing DIR.LST changes the exit
  // status, which stays 0.
  EXPECT_EQ(result.console, kBannerLines +
                                "   0 \xF9 Main Board           : C:\\PCB\\MAIN\\DIR.LST\r\n"
                                "WARNING : Cannot open C:\\PCB\\MAIN\\GONE\r\n"
                                "   1 \xF9 Games                : Already Done\r\n"
                                "   2 \xF9 Chat                 : No DIR.LST file...\r\n"
                                "   4 \xF9 Broken               : C:\\PCB\\NONE.LST\r\n"
                                "     Error opening dir file. Aborting this conference.\r\n");
  std::map<std::string, std::string> expected = {
      {"KRO!VEVE.CFG", ReadHostFile(scratch_ / "out/KRO!VEVE.CFG")},
      {"KRO!TBLE", DosLines({"1", "1", "", "", ""})},
      {"KRO!1.000", DosLines({"", "NOT", "0", "4", "Main menu", "Games", "Utilities", "Text", "9",
                              "M001", "M002", "8", "All areas",
                              "=====[  Games  ]=====", "Utilities", "1 Files, 999 bytes"})},
      {"KRO!1.001", DosLines({"Files in Games", "000", "2", "2", "Arcade", "Puzzle", "2", "3",
                              "1 Files, 1,500 bytes", "1 Files, 1 bytes"})},
      {"KRO!1.002", DosLines({"Files in Utilities", "000", "3", "1", "Disk", "M003", ""})},
      {"KRO!1.003", DosLines({"Files in Utilities / Disk", "002", "1", "2", "Defrag", "Backup", "6",
                              "7", "0 Files, 0 bytes", "2 Files, 1,024 bytes"})},
  };
  // The whole map is compared, so a file too many fails as well as a wrong one; the stale
  // KRO!1.009 must be gone. An entry that opens a sub-menu takes the first line of its listing
  // file as its summary, which is why Disk, whose file GONE is missing, ends with an empty line.
  EXPECT_EQ(OutFiles(), expected);
  // What to fix goes to standard error, naming the files.
  const std::string c = scratch_ / "c";
  // The order of the lines is part of what is expected: the warnings as the records and
  // conferences are met, then the removal, then the totals. The 5 new files are KRO!TBLE and the
  // four menus; the settings file is not among them.
  EXPECT_EQ(
      result.errors,
      "kroveve: cannot open the listing file C:\\PCB\\MAIN\\GONE (record 5 of "
      "C:\\PCB\\MAIN\\DIR.LST): " +
          c + HostPath("/PCB/MAIN/GONE") + ": no such file" +
          Explained(c + "/pcb/main has no GONE in any letter case") +
          "\n"
          "kroveve: the download path C:\\FILES\\BACKUP (record 7 of C:\\PCB\\MAIN\\DIR.LST) "
          "does not end with \\: its summary counts the files whose names begin with "
          "C:\\FILES\\BACKUP\n"
          "kroveve: cannot open the DIR.LST C:\\PCB\\NONE.LST (record 5 of C:\\PCB\\CNAMES): " +
          c + HostPath("/PCB/NONE.LST") + ": no such file" +
          Explained(c + "/pcb has no NONE.LST in any letter case") + "\n" +
          "kroveve: removed 1 file left of an earlier tree (table 1)\n"
          "kroveve: 5 files: 5 new, 0 replaced, 0 unchanged; 1 removed\n");
}

TEST_F(EndToEndTest, ConferenceListFromStandardInput) {
  PutStartupFiles("");
  // Has to come after PutStartupFiles, since it replaces the host data file written there.
  Put("c/pcb/pcboard.dat", DosLines({"short host file"}));
  RunResult result = RunHere(ConferenceList({{"Typed", ""}}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console,
            kBannerLines + "   0 \xF9 Typed                : No DIR.LST file...\r\n");
  // A conference without a DIR.LST still takes a line of the table, an empty one. Were the file
  // missing, the lookup would give an empty string, which is not equal to a bare line end.
  EXPECT_EQ(OutFiles()["KRO!TBLE"], "\r\n");
}

// A mistyped option once did a real run and rewrote the tree: an argument
// of the options' form is an option as its usage allows, or the run does
// nothing.
TEST_F(EndToEndTest, OptionsAloneOrNothingIsDoneAndOtherArgumentsAreSaid) {
  // One conference without a list is enough: a real run would rewrite KRO!TBLE with an empty line,
  // so a run that should not have happened shows at once.
  PutStartupFiles(ConferenceList({{"Main", ""}}));
  const std::string usage = "; usage: kroveve [--strict | --check | --help | --version]\n";
  // In these rows the message is about the first argument from the left that breaks a rule: -v
  // before --help reports -v, while --check before -v reports --check. NODE1 breaks none itself,
  // but its presence is enough to refuse --help. The last three rows are not refused: they are
  // other spellings of the help option, with status 0 and nothing on standard error.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string errors;
  } kRefused[] = {
      {{"--chek"},
       2,
       "kroveve: unknown option '--chek'" + usage + "kroveve: did you mean --check?\n"},
      {{"--bogus"}, 2, "kroveve: unknown option '--bogus'" + usage},
      {{"--check", "-v"}, 2, "kroveve: --check must be the only argument" + usage},
      {{"-v", "--help"},
       2,
       "kroveve: unknown option '-v'" + usage + "kroveve: did you mean --version?\n"},
      {{"NODE1", "--help"}, 2, "kroveve: --help must be the only argument" + usage},
      {{"--strict", "--check"}, 2, "kroveve: --check must be the only argument" + usage},
      {{"--version", "--strict"}, 2, "kroveve: --version must be the only argument" + usage},
      {{"--strict", "NODE1", "--strict"}, 2, "kroveve: --strict may be given only once" + usage},
      {{"--strict", "--strickt"},
       2,
       "kroveve: unknown option '--strickt'" + usage + "kroveve: did you mean --strict?\n"},
      {{"-h"}, 0, ""},
      {{"-?"}, 0, ""},
      {{"/?"}, 0, ""},
  };
  for (const auto& c : kRefused) {
    // Put back before each row, so that every row is judged against the same earlier tree.
    Put("out/KRO!TBLE", "earlier\r\n");
    RunResult result =
        RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments[0];
    EXPECT_EQ(result.errors, c.errors) << c.arguments[0];
    // Help goes to the console and only its first line is pinned. A refusal leaves the console
    // empty, without even the banner, and speaks on standard error alone.
    if (c.status == 0) {
      EXPECT_EQ(
          result.console.rfind("Usage: kroveve [--strict | --check | --help | --version]\n", 0),
          0u);
    } else {
      EXPECT_EQ(result.console, "") << c.arguments[0];
    }
    EXPECT_EQ(OutFiles(), (std::map<std::string, std::string>{
                              {"KRO!VEVE.CFG", ReadHostFile(scratch_ / "out/KRO!VEVE.CFG")},
                              {"KRO!TBLE", "earlier\r\n"}}))
        << c.arguments[0];
  }
  // Anything else is ignored, as the board's batch files expect, and named.
  RunResult result =
      RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"NODE1", "/X\\Y", "x-h2"});
  // The three arguments come close to options without being any: /X\Y begins with a slash but is
  // not /?, and x-h2 has its dash in the middle. The run goes ahead and counts KRO!TBLE as
  // replaced, because the loop above left the earlier text in it.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console,
            kBannerLines + "   0 \xF9 Main                 : No DIR.LST file...\r\n");
  EXPECT_EQ(result.errors,
            "kroveve: arguments ignored: 'NODE1' '/X\\Y' 'x-h2'\n"
            "kroveve: 1 file: 0 new, 1 replaced, 0 unchanged; 0 removed\n");
  EXPECT_EQ(OutFiles()["KRO!TBLE"], "\r\n");
}

// Names, sizes, contents and modification times of the output folder.
std::map<std::string, std::string> Exactly(Board* board) {
  std::map<std::string, std::string> state;
  for (auto& entry : std::filesystem::directory_iterator(board->scratch_ / "out")) {
    // The time is part of the state so that a file rewritten with the very same bytes still shows
    // as a change. The clock's raw ticks are enough, as they are only compared for equality.
    const auto written = std::filesystem::last_write_time(entry.path()).time_since_epoch();
    state[entry.path().filename().string()] =
        ReadHostFile(entry.path().string()) + "@" + std::to_string(written.count());
  }
  return state;
}

// The order of the runs carries the test: a dry run over an old table, then the real run it
// foretold, then a dry run over the new tree, and last two dry runs on a board with something
// wrong.
TEST_F(EndToEndTest, CheckReportsWhatARunWouldAndWritesNothing) {
  PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BArea"));
  Put("out/KRO!TBLE", "earlier\r\n");
  // An empty directory is enough for record 2. Without it the dry run would warn that it cannot
  // search C:\NONE\, and the verdict would no longer be 0.
  std::filesystem::create_directories(scratch_ / "c/none");
  const auto before = Exactly(this);
  RunResult check = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(check.status, 0);
  // The 3 files are KRO!TBLE, the root menu and the sub-menu that Menu opens for Area. The table
  // exists with other contents, hence 1 replaced and 2 new.
  EXPECT_EQ(check.errors,
            "kroveve: --check: nothing to warn about; a run would write 3 files (2 new, 1 "
            "replaced, 0 unchanged)\n");
  // Must stand before the real run below, which does change the folder.
  EXPECT_EQ(Exactly(this), before);
  RunResult run = RunHere();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(check.console, run.console);

  // Over the tree just written, every file would stay as it is.
  RunResult again = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(again.errors,
            "kroveve: --check: nothing to warn about; a run would write 3 files (0 new, 0 "
            "replaced, 3 unchanged)\n");

  // Problems in the report make the verdict 1; a start-up failure 3, as a
  // run that would fail.
  Put("c/pcb/cnames", ConferenceList({{"Main", "C:\\DIR.LST"}, {"Gone", "C:\\NONE.LST"}}));
  // Taken after the real run and compared at the end, so it covers both of the dry runs that
  // follow.
  const auto written = Exactly(this);
  check = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.console.find("Error opening dir file"), std::string::npos);
  // Leaves PCBDAT out of the environment. A plain run ends with 1 on such a failure; under --check
  // that value already means warnings, so 3 keeps the two apart.
  check = RunKroveve(scratch_ / "out", {{"KROVEVE_DRIVE_C", scratch_ / "c"}}, "", Output::kCaptured,
                     {"--check"});
  EXPECT_EQ(check.status, 3);
  EXPECT_EQ(check.console, kBannerLines + "\aPCBDAT environment is missing. Exiting.\n\r\n");
  EXPECT_EQ(Exactly(this), written);
}

// One board that draws a warning. The two parameterized tests below both use it, so a row added to
// the list is tried with --check and with --strict.
struct WarningBoard {
  const char* label;
  std::function<void(Board*)> lay_out;  // on top of a board with one conference "Main"
  std::string console;                  // after the banner
  // Looked for anywhere in standard error, so a board may draw further warnings without failing.
  // The tests count or compare those as well, but do not spell them out.
  std::string warning;                  // a part of standard error
};

// Shown by the test runner in place of the case's bytes.
void PrintTo(const WarningBoard& board, std::ostream* out) { *out << board.label; }

// Each board a run warns about.
std::vector<WarningBoard> WarningBoards() {
  const std::string main_list = ReportLine(0, "Main", "C:\\DIR.LST\r\n");
  // 3 characters and 30 make 33, just the length the program remembers of a list's path. With
  // \A.LST added the path is 39 characters long and no longer fits.
  const std::string stem = "C:\\" + std::string(30, 'D');
  const std::vector<WarningBoard> boards = {
      {"descriptions without level letters",
       [](Board* b) { b->Put("c/dir.lst", DirRecord("", "C:\\", "Utilities")); }, main_list,
       "1 record appears in no menu (record 1): no record is at the top level"},
      {"a record two levels below its parent",
       [](Board* b) {
         // Level C directly after level A: nothing at level B lies between, so record 2 has no
         // parent to appear under.
         b->Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("", "", "CDeep"));
       },
       main_list, "1 record appears in no menu (record 2): each needs an entry one level above it"},
      {"missing download directory",
       [](Board* b) { b->Put("c/dir.lst", DirRecord("", "C:\\GONE\\", "AFiles")); }, main_list,
       "cannot search the download directory C:\\GONE\\ (record 1 of C:\\DIR.LST)"},
      {"download path without its separator",
       [](Board* b) { b->Put("c/dir.lst", DirRecord("", "C:\\PCB", "AFiles")); }, main_list,
       "the download path C:\\PCB (record 1 of C:\\DIR.LST) does not end with \\"},
      {"a DIR.LST with a part record",
       [](Board* b) {
         // Two records of 96 bytes and one byte more make the 193 bytes of the message; the last
         // byte is the part record.
         b->Put("c/dir.lst", DirRecord("", "", "AArea") + DirRecord("", "", "AOther") + "X");
       },
       main_list,
       "C:\\DIR.LST: 193 bytes, not a whole number of 96-byte records: the 1 bytes after record 2 "
       "are not read; a byte inserted or removed by an editor shifts every later record (records "
       "are fixed-width: overwrite the padding spaces, never insert); restore it from a backup, "
       "then mark its levels with kroveve-levels\n"},
      {"a sub-menu whose own download directory holds files",
       [](Board* b) {
         // Record 2 at level B makes record 1 a sub-menu, and the file laid out next makes its
         // directory one that holds something. The warning needs both.
         b->Put("c/dir.lst", DirRecord("", "C:\\DEMO\\", "ADemos") + DirRecord("", "", "BItem"));
         b->Put("c/demo/demo.zip", "123");
       },
       main_list,
       "the download directory C:\\DEMO\\ (record 1 of C:\\DIR.LST) holds files, but the record "
       "opens a sub-menu, so they appear in no menu"},
      {"a long path cut to an earlier one's",
       [stem](Board* b) {
         // One's path of 39 characters is remembered as its first 33, which are the whole of Two's
         // path, so Two counts as already done. This happens although One's list does not exist
         // and its conference was given up. The lambda copies stem because it is called after this
         // function has returned.
         b->Put("c/pcb/cnames", ConferenceList({{"One", stem + "\\A.LST"}, {"Two", stem}}));
       },
       ReportLine(0, "One", stem + "\\A.LST\r\n") +
           "     Error opening dir file. Aborting this conference.\r\n" +
           ReportLine(1, "Two", "Already Done\r\n"),
       "(conference 1) is taken as \"Already Done\" with table 1"},
      {"a long path named twice",
       [stem](Board* b) {
         // The reverse of the case before: Two's full 39 characters are compared with the 33
         // remembered and differ, so the same list is gone through again and not reported as
         // Already Done.
         b->Put("c/pcb/cnames",
                ConferenceList({{"One", stem + "\\A.LST"}, {"Two", stem + "\\A.LST"}}));
         b->Put("c/" + std::string(30, 'D') + "/A.LST", DirRecord("", "", "AItem"));
       },
       ReportLine(0, "One", stem + "\\A.LST\r\n") + ReportLine(1, "Two", stem + "\\A.LST\r\n"),
       "(conference 1) begins with the 33 characters remembered for table 1"},
      {"a listing file of LF line ends",
       [](Board* b) {
         // The record needs the sub-menu that BItem gives it, since it is for such a record that
         // the first line of the listing file becomes the summary.
         b->Put("c/dir.lst", DirRecord("C:\\LIST.TXT", "", "AMenu") + DirRecord("", "", "BItem"));
         b->Put("c/list.txt", "Menu\nmore\n");
       },
       main_list,
       "the listing file C:\\LIST.TXT (record 1 of C:\\DIR.LST) ends its first line with a line "
       "feed and no carriage return"},
      {"a listing file with no line end in 64 KiB",
       [](Board* b) {
         b->Put("c/dir.lst", DirRecord("C:\\LIST.TXT", "", "AMenu") + DirRecord("", "", "BItem"));
         // 64 KiB are 65,536 bytes, so 70,000 without a line end go past the limit.
         b->Put("c/list.txt", std::string(70000, 'x'));
       },
       main_list,
       "the listing file C:\\LIST.TXT (record 1 of C:\\DIR.LST) has a first line with no end "
       "within 64 KiB"},
      {"a name holding CR LF",
       [](Board* b) { b->Put("c/dir.lst", DirRecord("", "", "AWrapped\r\nname")); }, main_list,
       "the name \"Wrapped  name\" (record 1 of C:\\DIR.LST) holds a carriage return and a line "
       "feed"},
  };
  return boards;
}

// Has no board of its own; each test builds one in its body, so the dry run and the real run of a
// test work on the same board.
class WarningBoardTest : public ::testing::TestWithParam<WarningBoard> {};

// The console stays what it always was, and the dry run says the same,
// warns the same and exits 1.
TEST_P(WarningBoardTest, CheckWarnsAsTheRunDoesAndKeepsItsConsole) {
  const WarningBoard& board = GetParam();
  {
    Board b;
    b.PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
    board.lay_out(&b);
    const auto before = Exactly(&b);
    // The dry run goes first, on the untouched board. After the real run it would be looking at a
    // tree already written.
    RunResult check =
        RunKroveve(b.scratch_ / "out", b.environment_, "", Output::kCaptured, {"--check"});
    EXPECT_EQ(Exactly(&b), before);
    RunResult run = b.RunHere();
    EXPECT_EQ(run.console, kBannerLines + board.console);
    EXPECT_NE(run.errors.find(board.warning), std::string::npos) << run.errors;
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.console, run.console);
    // The run's lines, then the verdict.
    const std::string warnings = WithoutRunDone(run.errors);
    // An ASSERT and not an EXPECT, because it leaves the test on failure: substr below throws if
    // the warnings are longer than the text they are cut from.
    ASSERT_EQ(check.errors.rfind(warnings, 0), 0u) << check.errors;
    const std::string verdict = check.errors.substr(warnings.size());
    EXPECT_EQ(verdict.rfind("kroveve: --check: ", 0), 0u) << verdict;
    // Exactly one line end: the verdict is a single line and nothing comes after it.
    EXPECT_EQ(std::count(verdict.begin(), verdict.end(), '\n'), 1) << verdict;
  }
}

// Whatever the warning, --strict keeps the earlier tree as it was and says
// why after the run's own lines.
TEST_P(WarningBoardTest, StrictKeepsTheEarlierTree) {
  const WarningBoard& board = GetParam();
  Board b;
  b.PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  board.lay_out(&b);
  b.Put("out/KRO!TBLE", "earlier\r\n");
  const auto before = Exactly(&b);
  // Goes before the plain run, for the same board must first be left alone and then be changed.
  RunResult strict =
      RunKroveve(b.scratch_ / "out", b.environment_, "", Output::kCaptured, {"--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(Exactly(&b), before);
  RunResult run = b.RunHere();
  // Shows that the tree was there to be changed: without this, a board on which a run writes
  // nothing would pass the strict half for the wrong reason.
  EXPECT_NE(Exactly(&b), before);
  EXPECT_EQ(strict.console, run.console);
  const std::string lines = WithoutRunDone(run.errors);
  // Works because a warning takes one line of standard error, however long. A warning spread over
  // two lines would be counted twice here and the expected total would be off.
  const auto warnings = std::count(lines.begin(), lines.end(), '\n');
  EXPECT_EQ(strict.errors, lines + "kroveve: --strict: " + std::to_string(warnings) +
                               (warnings == 1 ? " warning" : " warnings") +
                               ", so no file was changed\n");
}

// The test runner accepts only letters, digits and underscores in a name, and no name twice. "a
// DIR.LST with a part record" becomes a_DIR_LST_with_a_part_record, so two labels that differ in
// punctuation alone would clash.
INSTANTIATE_TEST_SUITE_P(Boards, WarningBoardTest, ::testing::ValuesIn(WarningBoards()),
                         [](const ::testing::TestParamInfo<WarningBoard>& param) {
                           std::string name = param.param.label;
                           for (char& c : name) {
                             // The cast matters where char is signed: isalnum is undefined for
                             // negative values other than EOF.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The environment is empty and no start-up files are laid out, so both options have to answer
// before the program looks for PCBDAT, a drive or its settings.
TEST_F(EndToEndTest, HelpAndVersionAsTheSoleArgument) {
  RunResult help = RunKroveve(scratch_ / "out", {}, "", Output::kCaptured, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.console.rfind("Usage: kroveve [--strict | --check | --help | --version]\n", 0),
            0u);
  RunResult version = RunKroveve(scratch_ / "out", {}, "", Output::kCaptured, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.console,
            std::string("kroveve (KRO!VEVE) ") + KROVEVE_VERSION + "\n" + KROVEVE_COPYRIGHT_LINES);
  EXPECT_TRUE(OutFiles().empty());
}

// A start-up file that cannot be what the board meant ends the run before
// anything is written, as a missing one does: files of LF line ends read as
// one line (an empty line 31, a root item named after the whole settings
// file), and a conference list that names no conference would replace
// every tree with an empty KRO!TBLE.
TEST_F(EndToEndTest, AStartupFileThatCannotBeMeantLeavesTheTreeAsItWas) {
  // Takes its text by value and drops each carriage return from the copy, so a DOS file turns into
  // the same lines ended by line feeds alone.
  auto lf_only = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  // A conference takes 33 lines. Cut to 31, the block still holds the name and the DIR.LST path,
  // the two lines the program names in its message, and is refused all the same because the record
  // is not whole.
  std::vector<std::string> cut = ConferenceBlock("Main", "C:\\DIR.LST");
  cut.resize(31);
  const std::string lf_reason =
      " has line feeds but no carriage returns, so it reads as one line: convert it to DOS text "
      "with CR LF line ends (unix2dos, or an editor's DOS format); nothing was written\n";
  const std::string record_reason =
      " holds no whole conference record (33 lines a conference: its name on line 1, its DIR.LST "
      "on line 31), so it names no conference: nothing was written\n";
  // The lambdas that capture by reference use cut and lf_only, which is sound because they are
  // called further down in this same function.
  const struct {
    const char* label;
    std::function<void(Board*)> lay_out;
    std::string input;  // standard input
    std::string name;   // the start-up file named on the console
    std::string errors;
  } kCases[] = {
      {"settings file of LF line ends",
       [&](Board* b) {
         b->Put("out/KRO!VEVE.CFG", lf_only(SettingsFile("M", "A", "/", "A", "F", "", "B")));
       },
       "", "KRO!VEVE.CFG", "kroveve: KRO!VEVE.CFG" + lf_reason},
      {"host data file of LF line ends",
       [&](Board* b) { b->Put("c/pcb/pcboard.dat", lf_only(HostDataFile("C:\\PCB\\CNAMES"))); }, "",
       "C:\\PCB\\PCBOARD.DAT", "kroveve: C:\\PCB\\PCBOARD.DAT (named by PCBDAT)" + lf_reason},
      {"conference list of LF line ends",
       [&](Board* b) {
         b->Put("c/pcb/cnames", lf_only(ConferenceList({{"Main", "C:\\DIR.LST"}})));
       },
       "", "C:\\PCB\\CNAMES", "kroveve: C:\\PCB\\CNAMES" + lf_reason},
      {"empty conference list", [](Board* b) { b->Put("c/pcb/cnames", ""); }, "", "C:\\PCB\\CNAMES",
       "kroveve: C:\\PCB\\CNAMES" + record_reason},
      {"conference list cut after line 31",
       [&](Board* b) { b->Put("c/pcb/cnames", DosLines(cut)); }, "", "C:\\PCB\\CNAMES",
       "kroveve: C:\\PCB\\CNAMES" + record_reason},
      {"empty standard input",
       [](Board* b) { b->Put("c/pcb/pcboard.dat", DosLines({"short host file"})); }, "",
       "standard input", "kroveve: standard input" + record_reason},
      {"standard input of LF line ends",
       [](Board* b) { b->Put("c/pcb/pcboard.dat", DosLines({"short host file"})); },
       "Main\n\n\nC:\\DIR.LST\n", "standard input", "kroveve: standard input" + lf_reason},
  };
  for (const auto& c : kCases) {
    // A new board for each case, as every layout spoils one of the start-up files.
    Board board;
    board.PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
    board.Put("c/dir.lst", DirRecord("", "", "AMenu"));
    board.Put("out/KRO!TBLE", "earlier table\r\n");
    board.Put("out/KRO!1.000", "earlier root\r\n");
    // Comes after the sound files, so that it replaces just the one the case is about.
    c.lay_out(&board);
    // Taken after the layout, since the first case changes KRO!VEVE.CFG in the out folder itself.
    std::map<std::string, std::string> before = board.OutFiles();
    RunResult result = board.RunHere(c.input);
    EXPECT_EQ(result.status, 1) << c.label;
    EXPECT_EQ(result.console, kBannerLines + "\aError opening " + c.name + "\r\n" + kExiting)
        << c.label;
    EXPECT_EQ(result.errors, c.errors) << c.label;
    EXPECT_EQ(board.OutFiles(), before) << c.label;
    // The input is given again because this is a second process with a standard input of its own.
    // It has to fail with the same console, but with 3 where the plain run gives 1.
    RunResult check = RunKroveve(board.scratch_ / "out", board.environment_, c.input,
                                 Output::kCaptured, {"--check"});
    EXPECT_EQ(check.status, 3) << c.label;
    EXPECT_EQ(check.console, result.console) << c.label;
  }
}

TEST_F(EndToEndTest, AnUnpreparedBoardIsExplainedOnStandardError) {
  // A list as the host's own tools leave it: upper-case paths padded with
  // spaces, column-header listing files, descriptions without level letters.
  PutStartupFiles(ConferenceList({{"Main Board", "C:\\PCB\\MAIN\\DIR.LST"}}));
  // Without level letters the first letter of each word is taken as the level: R, U and G. None of
  // them is A, so no record reaches the root menu.
  Put("c/pcb/main/dir.lst",
      DirRecord("C:\\PCB\\MAIN\\DIR1", "C:\\PCB\\MAIN\\UPLOAD\\", "Recent Uploads") +
          DirRecord("C:\\PCB\\MAIN\\DIR2", "C:\\PCB\\MAIN\\UTILS\\", "Utilities") +
          DirRecord("C:\\PCB\\MAIN\\DIR3", "C:\\PCB\\MAIN\\GAMES\\", "Games"));
  Put("c/pcb/main/dir1",
      "Filename       Size      Date    Description of File Contents\r\n"
      "============ ========  ========  ============================\r\n");
  RunResult result = RunHere();
  EXPECT_EQ(result.status, 0);
  // The console is the DOS one, as before; what to do goes to standard error.
  EXPECT_EQ(result.console,
            kBannerLines + ReportLine(0, "Main Board", "C:\\PCB\\MAIN\\DIR.LST\r\n"));
  EXPECT_EQ(result.errors,
            "kroveve: C:\\PCB\\MAIN\\DIR.LST: 3 descriptions begin with a word, not a level "
            "letter (records 1, 2, 3): \"Recent Uploads\" is read as level R, named \"ecent "
            "Uploads\"; an unmarked description needs its level letter in front (\"ARecent "
            "Uploads\" for the top level)\n"
            "kroveve: C:\\PCB\\MAIN\\DIR.LST: 3 records appear in no menu (records 1, 2, 3): no "
            "record is at the top level; descriptions need a level letter first: A for the top "
            "level, B one below, and so on; or, for one flat menu of every record, set line 4 of "
            "KRO!VEVE.CFG to 1 (levels by leading spaces: an unmarked description is at the top "
            "level)\n"
            "kroveve: 2 files: 2 new, 0 replaced, 0 unchanged; 0 removed\n");
  // One entry is left, the one for all areas. Its target is 4, one past the 3 records, as 9 is for
  // 8 records in the worked example.
  EXPECT_EQ(OutFiles()["KRO!1.000"],
            DosLines({"", "NOT", "0", "1", "Main menu", "4", "All areas"}));
  // The plain run ends with 0 in spite of its warnings; the dry run on the same board turns them
  // into status 1.
  RunResult check = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.console, result.console);

  // The one step the hint names: one flat menu, every name whole.
  Put("out/KRO!VEVE.CFG",
      SettingsFile("Main menu", "All areas", " / ", "1", "Files in ", "", "BBS"));
  // The download directories are laid out now because the records are about to appear in a menu,
  // where a missing one would draw a warning and spoil the single line expected below.
  Put("c/pcb/main/upload/new.zip", "12345");
  std::filesystem::create_directories(scratch_ / "c/pcb/main/utils");
  std::filesystem::create_directories(scratch_ / "c/pcb/main/games");
  result = RunHere();
  EXPECT_EQ(result.status, 0);
  // The root menu is replaced; KRO!TBLE stays as it was, since the conference still has table 1.
  EXPECT_EQ(result.errors, "kroveve: 2 files: 0 new, 1 replaced, 1 unchanged; 0 removed\n");
  // Recent Uploads has a listing file, but opens no sub-menu, so its summary is the count of its
  // directory, 1 Files, 5 bytes, and not the column header in that file.
  EXPECT_EQ(OutFiles()["KRO!1.000"],
            DosLines({"", "NOT", "0", "4", "Main menu", "Recent Uploads", "Utilities", "Games", "4",
                      "1", "2", "3", "All areas", "1 Files, 5 bytes", "0 Files, 0 bytes",
                      "0 Files, 0 bytes"}));
}

}  // namespace
