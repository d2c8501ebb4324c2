// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// kroveve-levels as a sysop uses it on the host's own layout: export, the
// marks edited, import, and kroveve's run on the list it wrote.
#include <sys/stat.h>

#include <filesystem>

#include "board_fixture.h"

namespace {

// Runs the kroveve-levels binary in the list's own folder, so that the tests can pass bare names
// such as DIR.LST. The tests lay out one sample board, export its list to text, change marks in
// that text and import it again. What an import did is then read from the list itself: its bytes,
// compared with the expected records, and the inode, mode and times that Status took beforehand. A
// changed text has to bring in a new file, while an equal or a refused one leaves the old file in
// place.
RunResult Levels(Board* board, const std::vector<std::string>& arguments,
                 const std::string& input = "") {
  return RunBinary(KROVEVE_LEVELS_BINARY, board->scratch_ / "c/pcb/main", {}, input,
                   Output::kCaptured, arguments);
}

// A failed call does not end the test: the struct starts zeroed, and that is what the caller then
// gets.
struct stat Status(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The host's sample lists carry no marks; one record of a converted board
// has NULs; the last bytes are sort types and 0xFF.
const std::string kSample = DirRecord("C:\\PCB\\MAIN\\DIR1", "C:\\DEMO\\", "General Files") +
                            DirRecord("C:\\PCB\\MAIN\\DIR2", "C:\\UTILS\\", "Utilities", '\x01') +
                            DirRecord("", "C:\\UTILS\\DISK\\", "Disk \x84 tools", '\xFF');

void SampleBoard(Board* board) {
  board->PutStartupFiles(ConferenceList({{"Main Board", "C:\\PCB\\MAIN\\DIR.LST"}}));
  board->Put("c/pcb/main/DIR.LST", kSample);
  board->Put("c/pcb/main/DIR1",
             "Filename       Size      Date    Description of File Contents\r\n");
  board->Put("c/pcb/main/DIR2", "=====[  Utilities  ]=====\r\n");
  std::filesystem::create_directories(board->scratch_ / "c/demo");
  std::filesystem::create_directories(board->scratch_ / "c/utils/disk");
}

// Every line of `text` whose start is `from`, starting with `to` instead.
std::string Remark(std::string text, const std::string& from, const std::string& to) {
  // The search includes the line feed before `from`, so a match on the very first line is not
  // replaced. The replacement starts one past that line feed, and ++at steps beyond it, so a line
  // is not found again even when `to` begins with `from`.
  for (std::size_t at = 0; (at = text.find("\n" + from, at)) != std::string::npos; ++at) {
    text.replace(at + 1, from.size(), to);
  }
  return text;
}

TEST(LevelsTest, MarkedInTheTextAndReadByKroveve) {
  Board board;
  SampleBoard(&board);
  const std::string list = board.scratch_ / "c/pcb/main/DIR.LST";
  // Set by hand so that the check after the import shows the new file taking over the old one's
  // mode.
  ASSERT_EQ(chmod(list.c_str(), 0640), 0);
  const struct stat before = Status(list);

  RunResult result = Levels(&board, {"export", "DIR.LST", "levels.txt"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.console + result.errors, "");
  const std::string text = ReadHostFile(board.scratch_ / "c/pcb/main/levels.txt");
  // Byte 0x84 is this letter in code page 437. The text carries the letter, and the import below
  // has to turn it back into the one byte.
  ASSERT_NE(text.find("\n- Disk \u00E4 tools "), std::string::npos) << text;
  std::string marked = Remark(text, "- General", "A General");
  marked = Remark(marked, "- Utilities", "A Utilities");
  marked = Remark(marked, "- Disk", "B Disk");
  board.Put("c/pcb/main/levels.txt", marked);

  result = Levels(&board, {"import", "levels.txt", "DIR.LST"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.console + result.errors, "");
  EXPECT_EQ(ReadHostFile(list),
            DirRecord("C:\\PCB\\MAIN\\DIR1", "C:\\DEMO\\", "AGeneral Files") +
                DirRecord("C:\\PCB\\MAIN\\DIR2", "C:\\UTILS\\", "AUtilities", '\x01') +
                DirRecord("", "C:\\UTILS\\DISK\\", "BDisk \x84 tools", '\xFF'));
  const struct stat after = Status(list);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced whole, never written in place
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // The four are DIR.LST, DIR1, DIR2 and the exported levels.txt.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(board.scratch_ / "c/pcb/main"),
                          std::filesystem::directory_iterator()),
            4);  // no temporary left beside it

  // kroveve finds the levels: no warning, a sub-menu for Utilities.
  result = board.RunHere();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(ReadHostFile(board.scratch_ / "out/KRO!1.000"),
            "\r\nNOT\r\n0\r\n3\r\nMain menu\r\nGeneral Files\r\nUtilities\r\n4\r\n1\r\nM001\r\n"
            "All areas\r\n0 Files, 0 bytes\r\n=====[  Utilities  ]=====\r\n");
  EXPECT_EQ(ReadHostFile(board.scratch_ / "out/KRO!1.001"),
            "Files in Utilities\r\n000\r\n3\r\n1\r\nDisk \x84 tools\r\n3\r\n0 Files, 0 bytes\r\n");
}

TEST(LevelsTest, AnUnchangedTextGivesTheSameBytes) {
  Board board;
  SampleBoard(&board);
  // The fields add up to one 96-byte record: 30 for the listing path, 30 NULs for the download
  // path, 35 for the description (10 of text, 20 spaces, 5 NULs) and 1 for the sort type.
  const std::string converted = std::string(30, ' ').replace(0, 11, "C:\\PCB\\DIR3") +
                                std::string(30, '\0') + "AOld Files" + std::string(20, ' ') +
                                std::string(5, '\0') + '\x00';
  board.Put("c/pcb/main/DIR.LST", kSample + converted);
  const std::string list = board.scratch_ / "c/pcb/main/DIR.LST";
  const struct stat before = Status(list);
  RunResult exported = Levels(&board, {"export", "DIR.LST"});
  ASSERT_EQ(exported.status, 0);
  // The exported line carries the sort byte and the NULs at the end of the three fields, 0, 30 and
  // 5. Spaces and NULs look alike in a text, so the import could not rebuild the padding without
  // these counts.
  EXPECT_NE(exported.console.find(" | 00 nul 0,30,5\n"), std::string::npos) << exported.console;
  RunResult result = Levels(&board, {"import", "-", "DIR.LST"}, exported.console);
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(ReadHostFile(list), kSample + converted);
  EXPECT_EQ(Status(list).st_ino, before.st_ino);  // the same bytes: the file stays as it was
}

TEST(LevelsTest, ARefusedTextLeavesTheListUntouched) {
  Board board;
  SampleBoard(&board);
  const std::string list = board.scratch_ / "c/pcb/main/DIR.LST";
  const struct stat before = Status(list);
  RunResult exported = Levels(&board, {"export", "DIR.LST"});
  ASSERT_EQ(exported.status, 0);
  // A 36-byte description: the mark and a name of 35.
  const std::string text =
      Remark(exported.console, "- Utilities", "A Utilities and more tools for all us");
  RunResult result = Levels(&board, {"import", "-", "DIR.LST"}, text);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors,
            "kroveve-levels: standard input:8: the description is 36 bytes (the mark and 35 of "
            "the name), over the 35 of a DIR.LST record: shorten the name\n"
            "kroveve-levels: DIR.LST is left as it was\n");
  const struct stat after = Status(list);
  // A new inode would betray a replacement, and a new time a rewrite in place with equal bytes.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(ReadHostFile(list), kSample);

  // A read-only list is not replaced either.
  ASSERT_EQ(chmod(list.c_str(), 0444), 0);
  // This text is a valid one, so only the mode can stop the import. Swapping a file needs write
  // permission on its folder, not on the file, so the mode 0444 has to be respected by the tool
  // itself.
  result = Levels(&board, {"import", "-", "DIR.LST"}, Remark(exported.console, "- ", "A "));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors.rfind("kroveve-levels: cannot create DIR.LST: ", 0), 0u) << result.errors;
  EXPECT_EQ(ReadHostFile(list), kSample);
}

}  // namespace
