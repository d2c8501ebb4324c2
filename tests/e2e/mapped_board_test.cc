// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Boards whose drive C: is a folder named by KROVEVE_DRIVE_C, run by the
// real binary on every host (on Windows under wine): the console, standard
// error and every output file byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"

namespace {

const char kNoPcbdat[] =
    "kroveve: PCBDAT is not set: set it to the DOS name of the board's data file, such as "
    "PCBDAT='C:\\PCB\\PCBOARD.DAT'\n";

struct StartupCase {
  const char* label;
  bool settings;
  std::map<std::string, std::string> environment;  // replaces PCBDAT
  bool host_data;
  std::string console;
  std::string errors;  // "<C>" stands for drive C's host directory
};

TEST_F(EndToEndTest, StartupFailuresWriteNothing) {
  const std::string opening = "\aError opening ";
  const std::vector<StartupCase> cases = {
      {"no settings",
       false,
       {{"PCBDAT", "C:\\PCB\\PCBOARD.DAT"}},
       true,
       opening + "KRO!VEVE.CFG\r\n" + kExiting,
       "kroveve: cannot open KRO!VEVE.CFG: KRO!VEVE.CFG: no such file\n"},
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
       "kroveve: cannot open C:\\PCB\\NONE.DAT: <C>" + HostPath("/PCB/NONE.DAT") +
           ": no such file\n"},
      {"unmapped drive",
       true,
       {{"PCBDAT", "D:\\PCB\\PCBOARD.DAT"}},
       true,
       opening + "D:\\PCB\\PCBOARD.DAT\r\n" + kExiting,
       "kroveve: cannot open D:\\PCB\\PCBOARD.DAT: drive D: is not mapped: set KROVEVE_DRIVE_D "
       "to the directory that holds drive D\n"},
      {"conference list missing",
       true,
       {{"PCBDAT", "C:\\PCB\\PCBOARD.DAT"}},
       false,
       opening + "C:\\PCB\\CNAMES\r\n" + kExiting,
       "kroveve: cannot open C:\\PCB\\CNAMES: <C>" + HostPath("/PCB/CNAMES") + ": no such file\n"},
  };
  for (const StartupCase& c : cases) {
    // On Windows a drive without a variable is the OS's own.
    if (!kUnmappedDrivesAreInvalid && std::string(c.label) == "unmapped drive") continue;
    ScratchDirectory scratch;
    std::filesystem::create_directories(scratch / "out");
    if (c.settings) WriteHostFile(scratch / "out/KRO!VEVE.CFG", "");
    WriteHostFile(scratch / "c/pcb/pcboard.dat", HostDataFile("C:\\PCB\\CNAMES"));
    if (c.host_data) WriteHostFile(scratch / "c/pcb/cnames", "");
    std::map<std::string, std::string> environment = c.environment;
    environment["KROVEVE_DRIVE_C"] = scratch / "c";
    RunResult result = RunKroveve(scratch / "out", environment);
    EXPECT_EQ(result.status, 1) << c.label;
    EXPECT_EQ(result.console, kBannerLines + c.console) << c.label;
    std::string errors = c.errors;
    if (errors.find("<C>") != std::string::npos)
      errors.replace(errors.find("<C>"), 3, scratch / "c");
    EXPECT_EQ(result.errors, errors) << c.label;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch / "out"),
                            std::filesystem::directory_iterator()),
              c.settings ? 1 : 0)
        << c.label;
  }
}

TEST_F(EndToEndTest, WorkedExampleOnMixedCaseDosPaths) {
  PutStartupFiles(ConferenceList({{"Main Board", "C:\\PCB\\MAIN\\DIR.LST"},
                                  {"Games", "C:\\PCB\\MAIN\\DIR.LST"},
                                  {"Chat", ""},
                                  {"", "C:\\PCB\\OTHER.LST"},
                                  {"Broken", "C:\\PCB\\NONE.LST"}}));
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
  Put("c/files/arcade/pacman.zip", std::string(1500, 'p'));
  Put("c/files/arcade/files.bbs", "list");
  Put("c/files/puzzle/readme", "r");
  std::filesystem::create_directories(scratch_ / "c/files/defrag/sub");
  Put("c/files/backup.zip", std::string(1000, 'b'));
  Put("c/files/backup1.arj", std::string(24, 'b'));
  Put("c/files/text/a.txt", std::string(999, 't'));
  Put("out/KRO!1.009", "stale, left alone\r\n");

  RunResult result = RunHere();
  EXPECT_EQ(result.status, 0);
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
      {"KRO!1.009", "stale, left alone\r\n"},
      {"KRO!1.000", DosLines({"", "NOT", "0", "4", "Main menu", "Games", "Utilities", "Text", "9",
                              "M001", "M002", "8", "All areas",
                              "=====[  Games  ]=====", "Utilities", "1 Files, 999 bytes"})},
      {"KRO!1.001", DosLines({"Files in Games", "000", "2", "2", "Arcade", "Puzzle", "2", "3",
                              "1 Files, 1,500 bytes", "1 Files, 1 bytes"})},
      {"KRO!1.002", DosLines({"Files in Utilities", "000", "3", "1", "Disk", "M003", ""})},
      {"KRO!1.003", DosLines({"Files in Utilities / Disk", "002", "1", "2", "Defrag", "Backup", "6",
                              "7", "0 Files, 0 bytes", "2 Files, 1,024 bytes"})},
  };
  EXPECT_EQ(OutFiles(), expected);
  // What to fix goes to standard error, naming the files.
  const std::string c = scratch_ / "c";
  EXPECT_EQ(result.errors,
            "kroveve: cannot open the listing file C:\\PCB\\MAIN\\GONE (record 5 of "
            "C:\\PCB\\MAIN\\DIR.LST): " +
                c + HostPath("/PCB/MAIN/GONE") +
                ": no such file\n"
                "kroveve: the download path C:\\FILES\\BACKUP (record 7 of C:\\PCB\\MAIN\\DIR.LST) "
                "does not end with \\: its summary counts the files whose names begin with "
                "C:\\FILES\\BACKUP\n"
                "kroveve: cannot open the DIR.LST C:\\PCB\\NONE.LST: " +
                c + HostPath("/PCB/NONE.LST") + ": no such file\n");
}

}  // namespace
