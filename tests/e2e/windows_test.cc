// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Windows-only cases, run under wine: a board on drive D: (the wine prefix's
// dosdevices/d: link) named with backslash paths, the 8.3 names the
// directory search reports, and the read-only attribute.
#include <windows.h>

#include "board_fixture.h"

namespace {

// Drive D: emptied for a board; false when the prefix has no drive D:.
bool FreshDriveD() {
  std::error_code error;
  if (!std::filesystem::is_directory("D:\\", error)) return false;
  for (auto& entry : std::filesystem::directory_iterator("D:\\", error)) {
    std::filesystem::remove_all(entry.path(), error);
  }
  return true;
}

void PutBoard(Board* board) {
  WriteHostFile("D:\\PCB\\PCBOARD.DAT", HostDataFile("D:\\PCB\\CNAMES"));
  WriteHostFile("D:\\PCB\\CNAMES", ConferenceList({{"Main", "D:\\PCB\\DIR.LST"}}));
  WriteHostFile("D:\\PCB\\DIR.LST", DirRecord("D:\\PCB\\DIR1", "", "AGames") +
                                        DirRecord("", "D:\\FILES\\LONG\\", "BLong names") +
                                        DirRecord("", "d:\\files\\long\\", "AAgain"));
  WriteHostFile("D:\\PCB\\DIR1", "=== Games ===\r\n");
  WriteHostFile("D:\\FILES\\LONG\\a_long_name.html5x", "12345");
  WriteHostFile("D:\\FILES\\LONG\\SHORT.ZIP", "123");
  // The long name's first 8 characters would match; its 8.3 form does not.
  board->Put("out/KRO!VEVE.CFG",
             SettingsFile("Root", "Info", " / ", "A", "Files: ", "A_LONG_N", ""));
}

RunResult RunOnD(Board* board) {
  return RunKroveve(board->scratch_ / "out", {{"PCBDAT", "D:\\PCB\\PCBOARD.DAT"}});
}

TEST(WindowsTest, BoardOnDriveDWithBackslashPathsAndShortNames) {
  if (!FreshDriveD()) GTEST_SKIP() << "the wine prefix has no drive D:";
  Board board;
  PutBoard(&board);
  RunResult result = RunOnD(&board);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, kBannerLines + ReportLine(0, "Main", "D:\\PCB\\DIR.LST\r\n"));
  std::map<std::string, std::string> files = board.OutFiles();
  EXPECT_EQ(files["KRO!TBLE"], "1\r\n");
  // Both files count: the search reports the long one by its 8.3 name.
  EXPECT_EQ(files["KRO!1.000"],
            DosLines({"", "NOT", "0", "3", "Root", "Games", "Again", "4", "M001", "3", "Info",
                      "=== Games ===", "2 Files, 8 bytes"}));
  EXPECT_EQ(files["KRO!1.001"],
            DosLines({"Files: Games", "000", "2", "1", "Long names", "2", "2 Files, 8 bytes"}));
  EXPECT_EQ(files.size(), 4u);  // with KRO!VEVE.CFG; no temporary file
}

TEST(WindowsTest, ReadOnlyAttributeRefusesTheTable) {
  if (!FreshDriveD()) GTEST_SKIP() << "the wine prefix has no drive D:";
  Board board;
  PutBoard(&board);
  board.Put("out/KRO!TBLE", "earlier\r\n");
  std::string table = board.scratch_ / "out/KRO!TBLE";
  ASSERT_TRUE(SetFileAttributesA(table.c_str(), FILE_ATTRIBUTE_READONLY));
  RunResult result = RunOnD(&board);
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.console, kBannerLines + "Runtime error 005 at creating KRO!TBLE.\r\n");
  EXPECT_EQ(ReadHostFile(table), "earlier\r\n");
  SetFileAttributesA(table.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsTest, StartupFailuresWriteNothing) {
  if (!FreshDriveD()) GTEST_SKIP() << "the wine prefix has no drive D:";
  Board board;
  PutBoard(&board);
  RunResult missing = RunKroveve(board.scratch_ / "out", {});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.console, kBannerLines + "\aPCBDAT environment is missing. Exiting.\n\r\n");
  RunResult unopenable = RunKroveve(board.scratch_ / "out", {{"PCBDAT", "D:\\NONE.DAT"}});
  EXPECT_EQ(unopenable.status, 1);
  EXPECT_EQ(unopenable.console, kBannerLines + "\aError opening D:\\NONE.DAT\r\n" + kExiting);
  EXPECT_EQ(board.OutFiles().size(), 1u);
}

}  // namespace
