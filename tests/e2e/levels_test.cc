// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// kroveve-levels as a sysop uses it on the host's own layout: export, the
// marks edited, import, and kroveve's run on the list it wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
  ASSERT_EQ(chmod(list.c_str(), 0640), 0);
  const struct stat before = Status(list);

  RunResult result = Levels(&board, {"export", "DIR.LST", "levels.txt"});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.console + result.errors, "");
  const std::string text = ReadHostFile(board.scratch_ / "c/pcb/main/levels.txt");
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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(board.scratch_ / "c/pcb/main"),
                          std::filesystem::directory_iterator()),
            4);  // no temporary left beside it

  // kroveve finds the levels: no warning, a sub-menu for Utilities.
  result = board.RunHere();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "kroveve: 3 files: 3 new, 0 replaced, 0 unchanged; 0 removed\n");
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

// The text may not be the list under another spelling or a path through a
// directory and back: writing it would replace the list. A link to the list
// is replaced itself, the list left whole.
TEST(LevelsTest, TheTextIsNeverTheListByAnotherName) {
  Board board;
  SampleBoard(&board);
  const std::filesystem::path main = board.scratch_ / "c/pcb/main";
  std::filesystem::create_directories(main / "sub");
  std::filesystem::create_symlink("DIR.LST", main / "link.lst");
  const std::vector<std::vector<std::string>> cases = {
      {"export", "DIR.LST", "./DIR.LST"},
      {"export", "DIR.LST", "sub/../DIR.LST"},
      {"import", "./DIR.LST", "DIR.LST"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments[2]);
    const struct stat before = Status(main / "DIR.LST");
    RunResult result = Levels(&board, arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find(" are one file\n"), std::string::npos) << result.errors;
    EXPECT_EQ(ReadHostFile(main / "DIR.LST"), kSample);
    EXPECT_EQ(Status(main / "DIR.LST").st_ino, before.st_ino);
  }
  RunResult linked = Levels(&board, {"export", "DIR.LST", "link.lst"});
  EXPECT_EQ(linked.status, 0);
  EXPECT_EQ(ReadHostFile(main / "DIR.LST"), kSample);
  // The host's notice of it is kroveve-levels' own.
  EXPECT_EQ(linked.errors.rfind("kroveve-levels: link.lst was not a plain file: ", 0), 0u)
      << linked.errors;
}

// `kroveve-levels edit DIR.LST` in the sample's directory with `editor` as
// $VISUAL (a script the test writes) and the text kept under the test's
// own TMPDIR; `wrapper` runs it, as script(1) does on a terminal.
RunResult Edit(Board* board, const std::string& editor, const std::string& input = "",
               const std::vector<std::string>& wrapper = {},
               std::filesystem::perms tmp_mode = std::filesystem::perms::owner_all) {
  const std::filesystem::path tmp = board->scratch_ / "tmp";
  std::filesystem::create_directories(tmp);
  std::filesystem::permissions(tmp, tmp_mode);
  const std::map<std::string, std::string> environment = {
      {"PATH", "/usr/bin:/bin"}, {"TMPDIR", tmp.string()}, {"VISUAL", editor},
      {"EDITOR", "false"},       {"TERM", "xterm"},        {"SHELL", "/bin/sh"}};
  if (wrapper.empty()) {
    return RunBinary(KROVEVE_LEVELS_BINARY, board->scratch_ / "c/pcb/main", environment, input,
                     Output::kCaptured, {"edit", "DIR.LST"});
  }
  std::vector<std::string> arguments = wrapper;
  arguments.push_back(std::string(KROVEVE_LEVELS_BINARY) + " edit DIR.LST");
  arguments.push_back("/dev/null");
  return RunBinary("/usr/bin/script", board->scratch_ / "c/pcb/main", environment, input,
                   Output::kCaptured, arguments);
}

// A shell script at `name` in the board's scratch directory, for $VISUAL.
std::string EditorScript(Board* board, const std::string& name, const std::string& body) {
  const std::filesystem::path path = board->scratch_ / name;
  board->Put(name, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

// The editor's marks: the two unmarked names get levels A and B.
const char kMarking[] =
    "sed -i 's/^- General Files/A General Files/; s/^- Utilities /B Utilities /' \"$1\"\n";

// A good edit: the list is what import makes of the same text, the text is
// made private (mode 0600), in TMPDIR unless others may change that, and
// removed afterwards, and $VISUAL is taken over $EDITOR.
TEST(LevelsTest, EditMarksTheListInOneCommand) {
  Board board;
  SampleBoard(&board);
  const std::string list = board.scratch_ / "c/pcb/main/DIR.LST";
  RunResult exported = Levels(&board, {"export", "DIR.LST"});
  ASSERT_EQ(exported.status, 0);
  const std::string editor = EditorScript(&board, "editor.sh",
                                          "stat -c %a \"$1\" > \"$(dirname \"$0\")/mode\"\n"
                                          "dirname \"$1\" > \"$(dirname \"$0\")/where\"\n" +
                                              std::string(kMarking));
  RunResult edited = Edit(&board, editor);
  EXPECT_EQ(edited.status, 0) << edited.errors;
  EXPECT_EQ(edited.console + edited.errors, "");
  EXPECT_EQ(ReadHostFile(board.scratch_ / "mode"), "600\n");
  EXPECT_EQ(ReadHostFile(board.scratch_ / "where"), board.scratch_ / "tmp" + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(board.scratch_ / "tmp"));
  const std::string marked = ReadHostFile(list);

  // A TMPDIR that anyone may change is passed over for /tmp.
  board.Put("c/pcb/main/DIR.LST", kSample);
  edited = Edit(&board, editor, "", {}, std::filesystem::perms::all);
  EXPECT_EQ(edited.status, 0) << edited.errors;
  EXPECT_EQ(ReadHostFile(board.scratch_ / "where"), "/tmp\n");
  EXPECT_EQ(ReadHostFile(list), marked);

  board.Put("c/pcb/main/DIR.LST", kSample);
  std::string text = Remark(exported.console, "- General Files", "A General Files");
  text = Remark(text, "- Utilities ", "B Utilities ");
  ASSERT_EQ(Levels(&board, {"import", "-", "DIR.LST"}, text).status, 0);
  EXPECT_EQ(marked, ReadHostFile(list));
  EXPECT_NE(marked, kSample);
}

// A refused line is told by its number; on a terminal the sysop is asked to
// edit again and the corrected text is taken, with no terminal the edit
// ends with status 1 and the list as it was.
TEST(LevelsTest, ARefusedEditIsOfferedAgain) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) for a pseudo-terminal";
  Board board;
  SampleBoard(&board);
  const std::string list = board.scratch_ / "c/pcb/main/DIR.LST";
  // The first edit makes a description of 36 bytes; the second marks.
  const std::string editor = EditorScript(
      &board, "editor.sh",
      "state=\"$(dirname \"$0\")/edited\"\n"
      "if [ ! -e \"$state\" ]; then\n"
      "  : > \"$state\"\n"
      "  sed -i 's/^- Utilities      /A Utilities and more tools for all us/' \"$1\"\n"
      "else\n"
      "  sed -i 's/^A Utilities and more tools for all us/- Utilities      /' \"$1\"\n" +
          std::string(kMarking) + "fi\n");
  const struct stat before = Status(list);
  RunResult alone = Edit(&board, editor, "y\n");
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.errors,
            "kroveve-levels: line 8: the description is 36 bytes (the mark and 35 of the name), "
            "over the 35 of a DIR.LST record: shorten the name\n"
            "kroveve-levels: DIR.LST is left as it was\n");
  EXPECT_EQ(ReadHostFile(list), kSample);
  EXPECT_EQ(Status(list).st_ino, before.st_ino);
  EXPECT_TRUE(std::filesystem::is_empty(board.scratch_ / "tmp"));

  std::filesystem::remove(board.scratch_ / "edited");
  RunResult asked = Edit(&board, editor, "y\n", {"-qec"});
  EXPECT_EQ(asked.status, 0) << asked.console;
  EXPECT_NE(asked.console.find("kroveve-levels: line 8: the description is 36 bytes"),
            std::string::npos)
      << asked.console;
  EXPECT_NE(asked.console.find("kroveve-levels: edit the text again? (y/n) "), std::string::npos)
      << asked.console;
  EXPECT_NE(ReadHostFile(list), kSample);
  EXPECT_EQ(ReadHostFile(list).substr(2 * 30, 14), "AGeneral Files");
  EXPECT_TRUE(std::filesystem::is_empty(board.scratch_ / "tmp"));
}

// An editor that fails (:cq) or a text left as it was changes nothing of
// the list, byte for byte and file for file.
TEST(LevelsTest, AnAbandonedOrUnchangedEditLeavesTheList) {
  Board board;
  SampleBoard(&board);
  const std::string list = board.scratch_ / "c/pcb/main/DIR.LST";
  const struct stat before = Status(list);
  const struct {
    const char* body;
    int status;
    const char* errors;
  } kCases[] = {
      {"exit 1\n", 1,
       "kroveve-levels: the editor ended with status 1; DIR.LST is left as it was\n"},
      {"sed -i 's/^- /A /' \"$1\"; exit 3\n", 1,
       "kroveve-levels: the editor ended with status 3; DIR.LST is left as it was\n"},
      {"exit 0\n", 0, "kroveve-levels: no change; DIR.LST is left as it was\n"},
      {"sed -i '1i # a note of my own' \"$1\"\n", 0,
       "kroveve-levels: no change; DIR.LST is left as it was\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    RunResult result = Edit(&board, EditorScript(&board, "editor.sh", c.body));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(ReadHostFile(list), kSample);
    const struct stat after = Status(list);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(std::filesystem::is_empty(board.scratch_ / "tmp"));
  }
}

// A list that cannot be replaced is told before the editor opens; one that
// became so while it was open keeps the sysop's text, named.
TEST(LevelsTest, AnEditNeverLosesTheSysopsWork) {
  Board board;
  SampleBoard(&board);
  const std::string list = board.scratch_ / "c/pcb/main/DIR.LST";
  const std::string ran = board.scratch_ / "ran";
  ASSERT_EQ(chmod(list.c_str(), 0444), 0);
  RunResult refused =
      Edit(&board, EditorScript(&board, "editor.sh", ": > \"" + ran + "\"\n" + kMarking));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors.rfind("kroveve-levels: cannot create DIR.LST: ", 0), 0u)
      << refused.errors;
  EXPECT_FALSE(std::filesystem::exists(ran));

  ASSERT_EQ(chmod(list.c_str(), 0644), 0);
  RunResult failed = Edit(&board, EditorScript(&board, "editor.sh",
                                               std::string(kMarking) + "cp \"$1\" \"" + ran +
                                                   "\"\nchmod 444 \"" + list + "\"\n"));
  EXPECT_EQ(failed.status, 1);
  const std::string kept = "kroveve-levels: the edited text is kept as ";
  const std::size_t at = failed.errors.find(kept);
  ASSERT_NE(at, std::string::npos) << failed.errors;
  const std::string path =
      failed.errors.substr(at + kept.size(), failed.errors.find('\n', at) - at - kept.size());
  EXPECT_EQ(ReadHostFile(path), ReadHostFile(ran));
  EXPECT_EQ(ReadHostFile(list), kSample);
}

// The files of `directory` whose names have the form kroveve-levels gives
// its temporaries.
std::vector<std::string> LevelsTemporaries(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".kroveve-levels-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// An import killed before its list is in place leaves the list whole and a
// temporary beside it; the next kroveve-levels, or the next kroveve run, in
// that directory removes it, and only it.
TEST(LevelsTest, AKilledImportsTemporaryIsRemovedByTheNextRun) {
#ifndef KROVEVE_FAIL_SYSTEM_CALLS
  GTEST_SKIP() << "the import is killed through seccomp, on Linux only";
#else
  for (const bool by_kroveve : {false, true}) {
    SCOPED_TRACE(by_kroveve ? "kroveve" : "kroveve-levels");
    Board board;
    SampleBoard(&board);
    const std::string place = by_kroveve ? "out/" : "c/pcb/main/";
    const std::filesystem::path directory = board.scratch_ / place;
    board.Put(place + "DIR.LST", kSample);
    // Names of the same look that are not kroveve-levels' own stay.
    const std::vector<std::string> others = {"DIR.LST.kroveve-levels-ABCDEFGHIJKL~",
                                             "notes.kroveve-abcdefghijkl~",
                                             "DIR.LST.kroveve-levels-abc~"};
    for (const std::string& other : others) board.Put(place + other, "someone's");
    RunResult exported = Levels(&board, {"export", "DIR.LST"});
    ASSERT_EQ(exported.status, 0);
    // Killed once the new list is written, as its data is made durable.
    RunResult killed = RunBinary(
        KROVEVE_FAIL_SYSTEM_CALLS, directory, {}, Remark(exported.console, "- ", "A "),
        Output::kCaptured, {"kill", "syncfs", KROVEVE_LEVELS_BINARY, "import", "-", "DIR.LST"});
    EXPECT_NE(killed.status, 0);
    EXPECT_EQ(ReadHostFile(directory / "DIR.LST"), kSample);
    ASSERT_EQ(LevelsTemporaries(directory).size(), 3u) << killed.errors;  // two not its own

    RunResult next = by_kroveve ? RunKroveve(directory, board.environment_)
                                : RunBinary(KROVEVE_LEVELS_BINARY, directory, {}, "",
                                            Output::kCaptured, {"export", "DIR.LST", "t.txt"});
    EXPECT_EQ(next.status, 0) << next.errors;
    std::vector<std::string> left = LevelsTemporaries(directory);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"DIR.LST.kroveve-levels-ABCDEFGHIJKL~",
                                              "DIR.LST.kroveve-levels-abc~"}));
    for (const std::string& other : others) {
      EXPECT_EQ(ReadHostFile(directory / other), "someone's") << other;
    }
  }
#endif
}

}  // namespace
