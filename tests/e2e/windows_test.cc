// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Windows-only cases, run under wine: a board on drive D: (the wine prefix's
// dosdevices/d: link) named with backslash paths, the 8.3 names the
// directory search reports, the read-only attribute, and boards kept in a
// folder for a DOS emulator (KROVEVE_DRIVE_C) with accented names; a
// second run over a tree that has not changed, and one over a tree of
// other spellings and a read-only menu left over.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "board_fixture.h"
#include "publish/temp_name.h"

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

// Writes `contents` to the wide path `path`, making its folders.
void WriteWideFile(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path.string();
  DWORD written = 0;
  WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
  CloseHandle(file);
}

// The board wrote its names in code page 437 (0x82 is e acute, 0x9A U
// umlaut); Windows keeps them in UTF-16. Read in the ANSI code page, the
// bytes name other files, or none.
TEST(WindowsTest, AccentedNamesOnAMappedDrive) {
  Board board;
  board.PutStartupFiles(ConferenceList({{"Caf\x82", "C:\\PCB\\DIR.LST"}}));
  board.Put("c/pcb/dir.lst", DirRecord("C:\\PCB\\MEN\x9A", "", "AJeux") +
                                 DirRecord("", "C:\\FILES\\CAF\x82\\", "BCaf\x82s") +
                                 DirRecord("", "C:\\FILES\\NONE\\", "BAucun"));
  const std::filesystem::path c = std::filesystem::path(board.scratch_.path()) / "c";
  WriteWideFile(c / u8"pcb" / u8"MEN\u00dc", "=== Jeux \x82t\x82 ===\r\n");
  WriteWideFile(c / u8"files" / u8"caf\u00e9" / u8"r\u00e9sum\u00e9.zip", "12345");
  WriteWideFile(c / u8"files" / u8"caf\u00e9" / u8"b.zip", "12");
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.console, kBannerLines + ReportLine(0, "Caf\x82", "C:\\PCB\\DIR.LST\r\n"));
  std::map<std::string, std::string> files = board.OutFiles();
  EXPECT_EQ(files["KRO!TBLE"], "1\r\n");
  EXPECT_EQ(files["KRO!1.000"], DosLines({"", "NOT", "0", "2", "Main menu", "Jeux", "4", "M001",
                                          "All areas", "=== Jeux \x82t\x82 ==="}));
  EXPECT_EQ(files["KRO!1.001"], DosLines({"Files in Jeux", "000", "2", "2", "Caf\x82s", "Aucun",
                                          "2", "3", "2 Files, 7 bytes", "0 Files, 0 bytes"}));
  // The only complaint is the directory that is truly missing, shown under
  // drive C:'s folder.
  EXPECT_EQ(result.errors.find("MEN"), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find((board.scratch_ / "c") + "\\FILES\\NONE: no such directory"),
            std::string::npos)
      << result.errors;
}

// Run inside drive C:'s folder, a name from the root without a drive is on
// drive C:, as on the emulator; ".." never leaves the drive.
TEST(WindowsTest, TheMappedDriveHoldingTheWorkingFolderIsTheCurrentDrive) {
  Board board;
  board.PutStartupFiles(ConferenceList({{"Main", "\\PCB\\DIR.LST"}}));
  board.Put("c/pcb/dir.lst",
            DirRecord("..\\..\\..\\PCB\\DIR1", "", "AFiles") + DirRecord("", "\\FILES\\", "BArea"));
  board.Put("c/pcb/dir1", "=== Files ===\r\n");
  board.Put("c/files/a.zip", "1234");
  board.Put("c/lister/KRO!VEVE.CFG", ReadHostFile(board.scratch_ / "out/KRO!VEVE.CFG"));
  board.environment_["PCBDAT"] = "\\PCB\\PCBOARD.DAT";
  RunResult result = RunKroveve(board.scratch_ / "c/lister", board.environment_);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.console, kBannerLines + ReportLine(0, "Main", "\\PCB\\DIR.LST\r\n"));
  EXPECT_EQ(ReadHostFile(board.scratch_ / "c/lister/KRO!1.000"),
            DosLines({"", "NOT", "0", "2", "Main menu", "Files", "3", "M001", "All areas",
                      "=== Files ==="}));
  EXPECT_EQ(ReadHostFile(board.scratch_ / "c/lister/KRO!1.001"),
            DosLines({"Files in Files", "000", "2", "1", "Area", "2", "1 Files, 4 bytes"}));
  EXPECT_EQ(result.errors, "kroveve: 3 files: 3 new, 0 replaced, 0 unchanged; 0 removed\n");
}

// Each file of the output folder with what a rewrite would change: its
// bytes, its file index on the volume and its last write time.
std::map<std::string, std::string> Stamps(Board* board) {
  std::map<std::string, std::string> stamps;
  for (const auto& entry : std::filesystem::directory_iterator(board->scratch_ / "out")) {
    std::string stamp = ReadHostFile(entry.path().string());
    HANDLE file = CreateFileW(entry.path().c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION information;
    if (file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &information)) {
      stamp += " @" + std::to_string(information.dwVolumeSerialNumber) + ":" +
               std::to_string(information.nFileIndexHigh) + ":" +
               std::to_string(information.nFileIndexLow) + " written " +
               std::to_string(information.ftLastWriteTime.dwHighDateTime) + ":" +
               std::to_string(information.ftLastWriteTime.dwLowDateTime) + " attributes " +
               std::to_string(information.dwFileAttributes);
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    stamps[entry.path().filename().string()] = stamp;
  }
  return stamps;
}

// A nightly run over a board that has not changed replaces nothing: every
// file keeps its identity and write time, as --check foresees. One changed
// listing rewrites only the menu that shows it; a hidden menu is replaced
// (it would keep an attribute a new file lacks), as --check foresees too.
TEST(WindowsTest, ASecondRunOverAnUnchangedBoardLeavesEveryFileAsItWas) {
  Board board;
  board.PutStartupFiles(ConferenceList({{"Main", "C:\\PCB\\DIR.LST"}}));
  board.Put("c/pcb/dir.lst",
            DirRecord("C:\\PCB\\DIR1", "", "AGames") + DirRecord("", "C:\\FILES\\", "BAll files"));
  board.Put("c/pcb/dir1", "=== Games ===\r\n");
  board.Put("c/files/a.zip", "12345");
  const RunResult first = board.RunHere();
  ASSERT_EQ(first.status, 0) << first.errors;
  const auto written = Stamps(&board);
  ASSERT_EQ(written.size(), 4u);  // KRO!VEVE.CFG, KRO!1.000, KRO!1.001, KRO!TBLE

  const RunResult check =
      RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(check.errors,
            "kroveve: --check: nothing to warn about; a run would write 3 files (0 new, 0 "
            "replaced, 3 unchanged)\n");
  const RunResult second = board.RunHere();
  EXPECT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(second.console, first.console);
  EXPECT_EQ(second.errors, "kroveve: 3 files: 0 new, 0 replaced, 3 unchanged; 0 removed\n");
  EXPECT_EQ(Stamps(&board), written);

  // The listing shows in the root menu alone.
  board.Put("c/pcb/dir1", "=== More games ===\r\n");
  const RunResult third = board.RunHere();
  EXPECT_EQ(third.status, 0) << third.errors;
  auto rewritten = Stamps(&board);
  EXPECT_NE(rewritten["KRO!1.000"], written.at("KRO!1.000"));
  EXPECT_NE(rewritten["KRO!1.000"].find("=== More games ==="), std::string::npos);
  for (const char* kept : {"KRO!VEVE.CFG", "KRO!1.001", "KRO!TBLE"}) {
    EXPECT_EQ(rewritten[kept], written.at(kept)) << kept;
  }

  const std::filesystem::path menu = std::filesystem::path(board.scratch_ / "out") / "KRO!1.001";
  ASSERT_TRUE(SetFileAttributesW(menu.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const RunResult hidden_check =
      RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(hidden_check.errors,
            "kroveve: --check: nothing to warn about; a run would write 3 files (0 new, 1 "
            "replaced, 2 unchanged)\n");
  const auto before_hidden = Stamps(&board);
  const std::string menu_bytes = ReadHostFile(menu.string());
  const RunResult fourth = board.RunHere();
  EXPECT_EQ(fourth.status, 0) << fourth.errors;
  EXPECT_EQ(fourth.errors, "kroveve: 3 files: 0 new, 1 replaced, 2 unchanged; 0 removed\n");
  const auto after_hidden = Stamps(&board);
  EXPECT_NE(after_hidden.at("KRO!1.001"), before_hidden.at("KRO!1.001"));
  EXPECT_EQ(ReadHostFile(menu.string()), menu_bytes);
  EXPECT_EQ(GetFileAttributesW(menu.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  for (const char* kept : {"KRO!VEVE.CFG", "KRO!1.000", "KRO!TBLE"}) {
    EXPECT_EQ(after_hidden.at(kept), before_hidden.at(kept)) << kept;
  }
}

// An earlier tree taken as the POSIX host and DOS take it: the table and
// the root menu, spelled in other letter cases, keep their names with the
// new bytes, and a menu no table reaches goes, read-only as it is; --check
// says so first.
TEST(WindowsTest, AnEarlierTreeKeepsItsSpellingsAndLosesAReadOnlyMenuLeftOver) {
  Board board;
  board.PutStartupFiles(ConferenceList({{"Main", "C:\\PCB\\DIR.LST"}}));
  board.Put("c/pcb/dir.lst",
            DirRecord("C:\\PCB\\DIR1", "", "AGames") + DirRecord("", "C:\\FILES\\", "BAll files"));
  board.Put("c/pcb/dir1", "=== Games ===\r\n");
  board.Put("c/files/a.zip", "12345");
  const RunResult first = board.RunHere();
  ASSERT_EQ(first.status, 0) << first.errors;
  std::map<std::string, std::string> expected = board.OutFiles();
  ASSERT_EQ(expected.size(), 4u);  // KRO!VEVE.CFG, KRO!1.000, KRO!1.001, KRO!TBLE
  const std::filesystem::path out = std::filesystem::path(board.scratch_ / "out");
  for (const auto& [written, earlier] :
       std::map<std::string, std::string>{{"KRO!TBLE", "kro!tble"}, {"KRO!1.000", "Kro!1.000"}}) {
    ASSERT_TRUE(std::filesystem::remove(out / written));
    board.Put("out/" + earlier, "earlier\r\n");
    expected[earlier] = expected[written];
    expected.erase(written);
  }
  board.Put("out/KRO!1.009", "a menu no table reaches\r\n");
  ASSERT_TRUE(SetFileAttributesW((out / "KRO!1.009").c_str(), FILE_ATTRIBUTE_READONLY));

  const RunResult check =
      RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(check.errors,
            "kroveve: --check: nothing to warn about; a run would write 3 files (0 new, 2 "
            "replaced, 1 unchanged) and remove 1 file left of an earlier tree (table 1)\n");
  const RunResult run = board.RunHere();
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.console, first.console);
  EXPECT_EQ(run.errors,
            "kroveve: removed 1 file left of an earlier tree (table 1)\n"
            "kroveve: 3 files: 0 new, 2 replaced, 1 unchanged; 1 removed\n");
  EXPECT_EQ(board.OutFiles(), expected);
  SetFileAttributesW((out / "KRO!1.009").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The board of a killed step: `changed` renames every area, so that every
// menu is replaced, and adds two menus; `warned` adds a download directory
// that is missing.
void StepBoard(Board* board, bool changed, bool warned = false) {
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\PCB\\DIR.LST"}}));
  std::string records;
  for (int i = 0; i < (changed ? 5 : 3); ++i) {
    records += DirRecord("", "", "AMenu " + std::to_string(i)) +
               DirRecord("", "C:\\F\\", (changed ? "BZone " : "BArea ") + std::to_string(i));
  }
  if (warned) records += DirRecord("", "C:\\GONE\\", "AGone");
  board->Put("c/pcb/dir.lst", records);
  board->Put("c/f/a.zip", "aaaa");
}

using Files = std::map<std::string, std::string>;

// `files` but the temporaries and the journal.
Files Outputs(const Files& files) {
  Files outputs;
  for (const auto& [name, bytes] : files) {
    if (!IsTemporaryName(name)) outputs[name] = bytes;
  }
  return outputs;
}

bool HoldsJournal(const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (name.rfind("KRO!TBLE.kroveve-step", 0) == 0) return true;
  }
  return false;
}

// A final step ended outright after any of its moves (an earlier file
// aside, a new file in place, the journal's removal, an earlier file's)
// is settled by the next run of any kind before anything else: --check
// says so and changes nothing (kroveve-show cannot: a DOS search shows the
// journal by its 8.3 name), --strict puts back the earlier tree, a plain
// run the new one; nothing of the killed run is left at a temporary's name.
TEST(WindowsTest, AStepKilledAtAnyMoveIsSettledByTheNextRunOfAnyKind) {
  Board board;
  const std::string out = board.scratch_ / "out";
  StepBoard(&board, false);
  ASSERT_EQ(board.RunHere().status, 0);
  const Files earlier = board.OutFiles();
  StepBoard(&board, true);
  const RunResult clean = board.RunHere();
  ASSERT_EQ(clean.status, 0) << clean.errors;
  const Files fresh = board.OutFiles();
  int files = 0, made = 0, replaced = 0;
  ASSERT_EQ(std::sscanf(clean.errors.c_str(), "kroveve: %d files: %d new, %d replaced", &files,
                        &made, &replaced),
            3)
      << clean.errors;
  ASSERT_GE(replaced, 3) << clean.errors;
  ASSERT_GE(made, 2) << clean.errors;
  // Each swap in three renames (the new file to a spare name, the earlier
  // file to the temporary's, the new file in place), each new name placed;
  // then the journal goes, and the earlier files.
  const int swaps = 3 * replaced + made;
  const int moves = swaps + 1 + replaced;
  auto restore = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
      std::filesystem::remove(entry.path());
    }
    for (const auto& [name, bytes] : earlier) WriteHostFile(out + "\\" + name, bytes);
    StepBoard(&board, true);
  };
  auto killed = [&](int after) {
    restore();
    std::map<std::string, std::string> environment = board.environment_;
    environment["KROVEVE_KILL_AFTER_MOVE"] = std::to_string(after);
    return RunBinary(KROVEVE_KILLED_STEP_BINARY, out, environment);
  };
  for (int after = 1; after <= moves; ++after) {
    SCOPED_TRACE("killed after move " + std::to_string(after) + " of " + std::to_string(moves));
    const bool committed = after > swaps;  // the journal is gone: the new tree is whole
    ASSERT_EQ(killed(after).status, 137);
    const Files mixed = board.OutFiles();
    ASSERT_EQ(HoldsJournal(mixed), !committed);
    // Killed with only a new file at a spare name, the step changed no
    // name of the tree: its journal goes unsaid, the new file with it.
    const bool began = committed || Outputs(mixed) != Outputs(earlier);

    const RunResult check = RunKroveve(out, board.environment_, "", Output::kCaptured, {"--check"});
    EXPECT_EQ(board.OutFiles(), mixed);
    if (began && !committed) {
      EXPECT_EQ(check.status, 1) << check.errors;
      EXPECT_NE(check.errors.find(" holds a final step cut short (a run killed outright, or a "
                                  "power cut): a run first undoes it: "),
                std::string::npos)
          << check.errors;
    }

    StepBoard(&board, true, true);
    const RunResult strict =
        RunKroveve(out, board.environment_, "", Output::kCaptured, {"--strict"});
    EXPECT_EQ(strict.status, 1) << strict.errors;
    EXPECT_EQ(Outputs(board.OutFiles()), Outputs(committed ? fresh : earlier));
    EXPECT_EQ(strict.errors.find("was undone in ") != std::string::npos, began && !committed)
        << strict.errors;
    EXPECT_FALSE(HoldsJournal(board.OutFiles()));

    ASSERT_EQ(killed(after).status, 137);
    const RunResult plain = board.RunHere();
    EXPECT_EQ(plain.status, 0) << plain.errors;
    const Files now = board.OutFiles();
    EXPECT_EQ(Outputs(now), fresh);
    EXPECT_EQ(plain.errors.find("was undone in ") != std::string::npos, began && !committed)
        << plain.errors;
    // The new files the kill left waiting go with the step; the Windows
    // host removes no other leftovers (after the commit, earlier files).
    if (!committed) {
      EXPECT_EQ(now, fresh);
    }
  }
}

// A crash in the final step, after any move before the commit, is taken
// back by the run's own handler: the earlier tree whole, and neither a
// temporary nor the journal left (exit status 3).
TEST(WindowsTest, ACrashInTheFinalStepLeavesTheEarlierTreeAndNoJournal) {
  Board board;
  const std::string out = board.scratch_ / "out";
  StepBoard(&board, false);
  ASSERT_EQ(board.RunHere().status, 0);
  const Files earlier = board.OutFiles();
  StepBoard(&board, true);
  std::map<std::string, std::string> environment = board.environment_;
  // The first, a new file at a spare name; the first earlier file aside;
  // two midway.
  for (const int after : {1, 2, 4, 7}) {
    SCOPED_TRACE("crashed after move " + std::to_string(after));
    environment["KROVEVE_CRASH_AFTER_MOVE"] = std::to_string(after);
    const RunResult crashed = RunBinary(KROVEVE_KILLED_STEP_BINARY, out, environment);
    EXPECT_EQ(crashed.status, 3) << crashed.errors;
    EXPECT_EQ(board.OutFiles(), earlier);
  }
}

}  // namespace
