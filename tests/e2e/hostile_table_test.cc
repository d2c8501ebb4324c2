// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Broken and hostile boards through the real binary, on every host (on
// Windows under wine): each case asserts the exact console, exit status and
// output files, and that nothing outside the current directory changed.
#include <filesystem>
#include <string>
#include <vector>

#include "check_agrees.h"
#include "hostile_case.h"

namespace {

// Builds a table of boards, each with a setup step, the console text, the exit status and the
// output files expected of a run, and feeds it to two parameterised tests. The first test sets up
// a fresh board, runs the binary in its out directory and compares the results with the row. The
// second sets the board up again and hands it to the helper that holds --check against a run. The
// setup lambdas run long after this function has returned, so whatever they need from its locals
// has to be captured by value.
std::vector<HostileCase> Cases() {
  std::vector<HostileCase> cases;
  // A level A record for a directory that the cases sharing it never create, which is why their
  // root menus show Area with kNoFiles.
  const std::string one_area = DirRecord("", "C:\\FILES\\", "AArea");

  // Garbage settings do not stop the run: it still reports the conference, ends with status 0 and
  // writes a table with one blank line, as there is no DIR.LST to build from.
  cases.push_back({"garbage settings file",
                   [](Board* b) {
                     b->PutStartupFiles(ConferenceList({{"Main", ""}}));
                     b->Put("out/KRO!VEVE.CFG", Garbage(4096, 1, false));
                   },
                   ReportLine(0, "Main", "No DIR.LST file...\r\n"),
                   0,
                   {{"KRO!TBLE", "\r\n"}}});

  // The explicit length of 14 keeps the NUL and the name behind it; built from the bare literal,
  // the string would stop after 9 bytes.
  const std::string line31 = std::string("\xFF\x01garbage\0name", 14);
  cases.push_back({"garbage host data file",
                   [line31](Board* b) {
                     b->PutStartupFiles("");
                     std::string host;
                     // Thirty lines ended by a bare CR put line31 in place as the thirty-first.
                     // The expected message prints that line whole, NUL included, as the name that
                     // could not be opened.
                     for (int i = 0; i < 30; ++i) host += Garbage(50, 10 + i, true) + "\r";
                     b->Put("c/pcb/pcboard.dat", host + line31 + "\r\n" + Garbage(900, 2, false));
                   },
                   "\aError opening " + line31 + "\r\n" + kExiting,
                   1,
                   {}});

  // One line with line feeds in it: a file of LF line ends.
  cases.push_back({"host data file of one garbage line",
                   [](Board* b) {
                     b->PutStartupFiles("");
                     // With no thirty-first line to take a name from, the error names the host
                     // data file itself, unlike the case above.
                     b->Put("c/pcb/pcboard.dat", Garbage(5000, 3, true));
                   },
                   "\aError opening C:\\PCB\\PCBOARD.DAT\r\n" + kExiting,
                   1,
                   {}});

  const std::string garbage_list = Garbage(3000, 4, true);
  cases.push_back({"garbage conference list",
                   [garbage_list](Board* b) { b->PutStartupFiles(garbage_list); },
                   "\aError opening C:\\PCB\\CNAMES\r\n" + kExiting,
                   1,
                   {}});

  // The literal is split after \xFF because C is a hex digit and would be taken into the escape.
  // The six bytes are A, NUL, B, 0xFF, C and LF.
  const std::string odd_name = std::string(
      "A\0B\xFF"
      "C\n",
      6);
  cases.push_back(
      {"NUL, 0xFF and LF inside lines",
       [odd_name, one_area](Board* b) {
         // The path is 14 characters, then a NUL and an x, 16 bytes in all. The console shows all
         // 16, yet c/pcb/dir.lst is the file found, so the name that is opened ends at the NUL.
         b->PutStartupFiles(ConferenceList({{odd_name, std::string("C:\\PCB\\DIR.LST\0x", 16)}}));
         b->Put("c/pcb/dir.lst", one_area);
       },
       ReportLine(0, odd_name, std::string("C:\\PCB\\DIR.LST\0x", 16) + "\r\n"),
       0,
       {{"KRO!TBLE", "1\r\n"}, {"KRO!1.000", FlatRoot({{"Area", kNoFiles}})}}});

  // The output directory may be writable by others: a settings file shared
  // by hard links there is another file's bytes, and is not read.
  cases.push_back({"a settings file of two hard links",
                   [](Board* b) {
                     b->PutStartupFiles("");
                     // The link needs an existing target, so it is made after the startup files.
                     // It sits under c/, outside the output directory, which gives the settings
                     // file its second name.
                     std::filesystem::create_hard_link(b->scratch_ / "out/KRO!VEVE.CFG",
                                                       b->scratch_ / "c/other-name");
                   },
                   "\aError opening KRO!VEVE.CFG\r\n" + kExiting,
                   1,
                   {}});

  // DOS opens a device for these names, and Windows would too (CON is the
  // keyboard): they are never asked of the host.
  cases.push_back(
      {"DOS device names",
       [](Board* b) {
         b->PutStartupFiles(ConferenceList({{"Main", "C:\\PCB\\DIR.LST"}}));
         // The three names cover a bare device, a lower-case one with an extension and one used as
         // a directory. The first two are listing files and give a warning; AUX is an area's
         // directory and just counts as kNoFiles. Items keep their record numbers: the two Items
         // are 2 and 4, Area is 5, and All areas takes 6, one past the last. The root's count of 4
         // is its three entries plus All areas.
         b->Put("c/pcb/dir.lst", DirRecord("C:\\PCB\\CON", "", "AMenu") +
                                     DirRecord("", "C:\\NONE\\", "BItem") +
                                     DirRecord("C:\\PCB\\nul.txt", "", "AOther") +
                                     DirRecord("", "C:\\NONE\\", "BItem") +
                                     DirRecord("", "C:\\PCB\\AUX\\", "AArea"));
         b->Put("c/none/a.zip", "12345");
       },
       ReportLine(0, "Main", "C:\\PCB\\DIR.LST\r\n") + "WARNING : Cannot open C:\\PCB\\CON\r\n" +
           "WARNING : Cannot open C:\\PCB\\nul.txt\r\n",
       0,
       {{"KRO!TBLE", "1\r\n"},
        {"KRO!1.000", DosLines({"", "NOT", "0", "4", "Main menu", "Menu", "Other", "Area", "6",
                                "M001", "M002", "5", "All areas", "", "", kNoFiles})},
        {"KRO!1.001",
         DosLines({"Files in Menu", "000", "2", "1", "Item", "2", "1 Files, 5 bytes"})},
        {"KRO!1.002",
         DosLines({"Files in Other", "000", "3", "1", "Item", "4", "1 Files, 5 bytes"})}}});

  // A line is cut to 255 characters; its end is looked for 64 KiB further.
  cases.push_back(
      {"a 64 KiB line",
       [](Board* b) {
         std::vector<std::string> block = ConferenceBlock("", "");
         // 255 + 65,536 = 65,791 characters, which just fills that reach, so the line is still
         // accepted. In the expected report the 20 characters from offset 7 are the name column,
         // here filled with x.
         block[0] = std::string(255 + (64 << 10), 'x');
         b->PutStartupFiles(DosLines(block));
       },
       ReportLine(0, "x", "No DIR.LST file...\r\n").replace(7, 20, std::string(20, 'x')),
       0,
       {{"KRO!TBLE", "\r\n"}}});
  cases.push_back({"a 10 MB line",
                   [](Board* b) {
                     std::vector<std::string> block = ConferenceBlock("", "");
                     // 10,485,760 characters run far past the reach, so reading fails with error
                     // 13, which is also the exit status, before any output file exists.
                     block[0] = std::string(10 << 20, 'x');
                     b->PutStartupFiles(DosLines(block));
                   },
                   "Runtime error 013 at reading C:\\PCB\\CNAMES.\r\n",
                   13,
                   {}});

  {
    // 65,535 is the largest 16-bit unsigned value. The conferences all name one DIR.LST, so a
    // single menu tree serves the lot.
    std::vector<std::pair<std::string, std::string>> list(65535, {"Conf", "C:\\PCB\\DIR.LST"});
    std::string console = ReportLine(0, "Conf", "C:\\PCB\\DIR.LST\r\n");
    std::string table;
    // Starts at 1 because conference 0 is the one that does the work and reports the path; the
    // table loop below starts at 0, since the repeats get tree number 1 as well.
    for (unsigned i = 1; i < 65535; ++i) console += ReportLine(i, "Conf", "Already Done\r\n");
    for (unsigned i = 0; i < 65535; ++i) table += "1\r\n";
    cases.push_back({"65,535 conferences",
                     [list, one_area](Board* b) {
                       b->PutStartupFiles(ConferenceList(list));
                       b->Put("c/pcb/dir.lst", one_area);
                     },
                     console,
                     0,
                     {{"KRO!TBLE", table}, {"KRO!1.000", FlatRoot({{"Area", kNoFiles}})}}});
  }

  cases.push_back({"DIR.LST of 65,535 and of 70,000 records",
                   [](Board* b) {
                     b->PutStartupFiles(ConferenceList({{"A", "C:\\A.LST"}, {"B", "C:\\B.LST"}}));
                     b->Put("c/a.lst", "");
                     b->Put("c/b.lst", "");
                     // resize_file needs an existing file, hence the empty ones put first, and it
                     // fills the new length with zeros. At 96 bytes a record, 65,535 records make
                     // 6,291,360 bytes.
                     std::filesystem::resize_file(b->scratch_ / "c/a.lst", 65535ULL * 96);
                     // The 5 extra bytes leave a partial record at the end. Both lists are over
                     // the limit of 500, so each conference is aborted with a blank table line
                     // while the run itself still ends with status 0.
                     std::filesystem::resize_file(b->scratch_ / "c/b.lst", 70000ULL * 96 + 5);
                   },
                   ReportLine(0, "A", "C:\\A.LST\r\n") +
                       "     Too many entries (max : 500). Aborting this conference.\r\n" +
                       ReportLine(1, "B", "C:\\B.LST\r\n") +
                       "     Too many entries (max : 500). Aborting this conference.\r\n",
                   0,
                   {{"KRO!TBLE", "\r\n\r\n"}}});

  {
    // Only the first 79 characters name the file that is opened.
    const std::string long_path = "C:\\" + std::string(60, 'D') + "\\" + std::string(191, 'L');
    // Exactly 79 characters: 3 for the drive and root, then 76. long_path is 3 + 60 + 1 + 191 =
    // 255, the most that the console shows of it.
    const std::string host_name = "C:\\" + std::string(76, 'P');
    cases.push_back({"names of 255 characters are opened by their first 79",
                     [long_path, host_name, one_area](Board* b) {
                       b->PutStartupFiles(ConferenceList({{"Long", long_path + "tail past 255"}}));
                       // 229 characters in all; the Q part lies past the first 79 and must not
                       // take part in the opening.
                       b->environment_["PCBDAT"] = host_name + std::string(150, 'Q');
                       b->Put("c/" + std::string(76, 'p'), HostDataFile("C:\\PCB\\CNAMES"));
                       // The drive, the directory and its separator use 64 of the 79 characters,
                       // which leaves 15 for the file name.
                       b->Put("c/" + std::string(60, 'd') + "/" + std::string(15, 'l'), one_area);
                     },
                     ReportLine(0, "Long", long_path + "\r\n"),
                     0,
                     {{"KRO!TBLE", "1\r\n"}, {"KRO!1.000", FlatRoot({{"Area", kNoFiles}})}}});
  }

  cases.push_back({"dot dot, mixed separators and an unmapped drive",
                   [](Board* b) {
                     b->PutStartupFiles(ConferenceList(
                         {{"Dots", "C:\\PCB\\..\\PCB/DIR.LST"}, {"Nowhere", "Q:\\PCB\\DIR.LST"}}));
                     // Up and Mixed are two spellings of C:\FILES and both count the same 5-byte
                     // file. The unmapped drive is harmless as an area, giving kNoFiles, but as
                     // the DIR.LST path of Nowhere it aborts that conference.
                     b->Put("c/pcb/dir.lst", DirRecord("", "C:\\PCB\\..\\FILES/", "AUp") +
                                                 DirRecord("", "Q:\\FILES\\", "AUnmapped") +
                                                 DirRecord("", "C:/FILES\\", "AMixed"));
                     b->Put("c/files/a.zip", "12345");
                   },
                   ReportLine(0, "Dots", "C:\\PCB\\..\\PCB/DIR.LST\r\n") +
                       ReportLine(1, "Nowhere", "Q:\\PCB\\DIR.LST\r\n") +
                       "     Error opening dir file. Aborting this conference.\r\n",
                   0,
                   {{"KRO!TBLE", "1\r\n\r\n"},
                    {"KRO!1.000", FlatRoot({{"Up", "1 Files, 5 bytes"},
                                            {"Unmapped", kNoFiles},
                                            {"Mixed", "1 Files, 5 bytes"}})}}});

  cases.push_back(
      {"a listing file that is a directory",
       [](Board* b) {
         b->PutStartupFiles(ConferenceList({{"Main", "C:\\PCB\\DIR.LST"}}));
         // C:\PCB exists here as a directory, since dir.lst lies in it. It earns the same warning
         // as a file that cannot be opened, the submenu is still built, and the info line at the
         // end of the root stays empty.
         b->Put("c/pcb/dir.lst",
                DirRecord("C:\\PCB", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BItem"));
       },
       ReportLine(0, "Main", "C:\\PCB\\DIR.LST\r\nWARNING : Cannot open C:\\PCB\r\n"),
       0,
       {{"KRO!TBLE", "1\r\n"},
        {"KRO!1.000",
         DosLines({"", "NOT", "0", "2", "Main menu", "Menu", "3", "M001", "All areas", ""})},
        {"KRO!1.001", DosLines({"Files in Menu", "000", "2", "1", "Item", "2", kNoFiles})}}});

  cases.push_back({"KRO!TBLE that is a directory",
                   [](Board* b) {
                     b->PutStartupFiles(ConferenceList({{"Main", ""}}));
                     // The directory takes the name of the table, so creating the table fails with
                     // error 5. It has to survive the run, and is listed as <dir>.
                     std::filesystem::create_directories(b->scratch_ / "out/KRO!TBLE");
                   },
                   "Runtime error 005 at creating KRO!TBLE.\r\n",
                   5,
                   {{"KRO!TBLE", "<dir>"}}});
  // DOS stops .. at the root of a drive; a relative host path still climbs.
  cases.push_back(
      {"dot dot never leaves a drive",
       [](Board* b) {
         b->PutStartupFiles(ConferenceList({{"Dots", "C:\\DIR.LST"}}));
         // Placed beside c/ and out/, where a .. passed on to the host from the root of C: would
         // land. The text is distinctive so that a leak shows up in the root menu.
         b->Put("secret", "the first line of a file outside drive C:\r\n");
         b->Put("c/pcb/inside", "inside C:\r\n");
         // In C:\PCB\..\..\..\PCB\INSIDE the first .. reaches the root, the next two stay there,
         // and the file found is C:\PCB\INSIDE. ..\SECRET has no drive and starts from out/, so it
         // does reach the file beside it.
         b->Put("c/dir.lst",
                DirRecord("C:\\..\\SECRET", "", "AUp") + DirRecord("", "C:\\NONE\\", "BX") +
                    DirRecord("C:\\PCB\\..\\..\\..\\PCB\\INSIDE", "", "AIn") +
                    DirRecord("", "C:\\NONE\\", "BY") + DirRecord("..\\SECRET", "", "AHost") +
                    DirRecord("", "C:\\NONE\\", "BZ"));
       },
       ReportLine(0, "Dots", "C:\\DIR.LST\r\n") + "WARNING : Cannot open C:\\..\\SECRET\r\n",
       0,
       {{"KRO!TBLE", "1\r\n"},
        {"KRO!1.000", DosLines({"", "NOT", "0", "4", "Main menu", "Up", "In", "Host", "7", "M001",
                                "M002", "M003", "All areas", "",
                                "inside C:", "the first line of a file outside drive C:"})},
        {"KRO!1.001", DosLines({"Files in Up", "000", "2", "1", "X", "2", kNoFiles})},
        {"KRO!1.002", DosLines({"Files in In", "000", "3", "1", "Y", "4", kNoFiles})},
        {"KRO!1.003", DosLines({"Files in Host", "000", "4", "1", "Z", "6", kNoFiles})}}});

  // The root menu is being written when its item's info line is read: what
  // it holds so far is read, as on DOS, and never the earlier run's root.
  cases.push_back(
      {"listing file that is the root menu being written, over an earlier tree",
       [](Board* b) {
         b->PutStartupFiles(ConferenceList({{"Main", "C:\\PCB\\DIR.LST"}}));
         // KRO!1.000 without a drive is looked up in the current directory, out/, where the root
         // is written. The root begins with an empty line, so the info line read from it is empty.
         b->Put("c/pcb/dir.lst",
                DirRecord("KRO!1.000", "", "AOwn root") + DirRecord("", "C:\\NONE\\", "BLeaf"));
         b->Put("out/KRO!TBLE", "Earlier table\r\n");
         // Had this older file been read, its text would stand as the info line in the new root.
         b->Put("out/KRO!1.000", "Earlier root\r\n");
       },
       ReportLine(0, "Main", "C:\\PCB\\DIR.LST\r\n"),
       0,
       {{"KRO!TBLE", "1\r\n"},
        {"KRO!1.000",
         DosLines({"", "NOT", "0", "2", "Main menu", "Own root", "3", "M001", "All areas", ""})},
        {"KRO!1.001", DosLines({"Files in Own root", "000", "2", "1", "Leaf", "2", kNoFiles})}}});

  return cases;
}

}  // namespace

TEST_P(HostileBoardCaseTest, EndsCleanlyWithExactResults) {
  const HostileCase& c = GetParam();
  {
    Board board;
    c.setup(&board);
    // Taken after setup, or the board's own input files would count as changes made by the run.
    auto outside = board.OutsideSnapshot();
    // An input that never ends must not hang the test: a run that does is
    // killed and fails with 137.
    RunResult result = RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured,
                                  {}, {"/usr/bin/timeout", "-s", "KILL", "60"});
    EXPECT_EQ(result.status, c.status) << c.label;
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and the first 2,000
    // bytes, not a console of 65,535 lines. The banner is added here, so the rows hold only what
    // follows it.
    EXPECT_TRUE(result.console == kBannerLines + c.console)
        << c.label << ": console of " << result.console.size() << " bytes, expected "
        << kBannerLines.size() + c.console.size() << "\n"
        << result.console.substr(0, 2000);
    std::map<std::string, std::string> files = board.OutFiles();
    // The settings file is part of the board's input, so rows list only the other entries of the
    // output directory.
    files.erase("KRO!VEVE.CFG");
    EXPECT_TRUE(files == c.files) << c.label;
    if (files != c.files) {
      // Prints what the run left behind, cut to 2,000 bytes a file, with the file name, which the
      // bare comparison above does not tell.
      for (const auto& [name, contents] : files) {
        ADD_FAILURE() << c.label << ": " << name << " =\n" << contents.substr(0, 2000);
      }
    }
    EXPECT_TRUE(board.OutsideSnapshot() == outside) << c.label << ": wrote outside";
  }
}

// Each board of the tables (here and the POSIX ones) read by --check
// tells what a run on it tells.
TEST_P(HostileBoardCaseTest, CheckSaysWhatTheRunSays) {
  const HostileCase& c = GetParam();
  // A board of its own, so that nothing written by the run in the other test is there to be read.
  // Only the row's setup and label are used; its expected results play no part.
  Board board;
  c.setup(&board);
  ExpectCheckAgreesWithRun(&board, c.label, {"/usr/bin/timeout", "-s", "KILL", "60"});
}

namespace {

// Both tests above run for each row, so a case added to the table is also held to the --check
// comparison.
INSTANTIATE_TEST_SUITE_P(Boards, HostileBoardCaseTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
