// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// A conference list that ends inside its last record: the record is dropped
// as the console report has always shown it (an unfinished line), and the
// sysop is told which conference lost its tree and its table line.
#include <gtest/gtest.h>

#include "board_fixture.h"

namespace {

class CutConferenceListTest : public EndToEndTest {
 protected:
  void SetUp() override {
    Put("c/dir.lst", DirRecord("", "C:\\F\\", "AArea"));
    Put("c/chat.lst", DirRecord("", "C:\\F\\", "ATalk"));
    std::filesystem::create_directories(scratch_ / "c/f");
    PutStartupFiles("");
  }

  // Two whole records, then the first `bytes` bytes of a third.
  std::string CutList(const std::string& last_name, std::size_t bytes) {
    return ConferenceList({{"Main", "C:\\DIR.LST"}, {"Games", ""}}) +
           ConferenceList({{last_name, "C:\\CHAT.LST"}}).substr(0, bytes);
  }

  // The bytes of the first `lines` lines of a record named `name`.
  static std::size_t LinesOf(const std::string& name, int lines) {
    std::vector<std::string> block = ConferenceBlock(name, "C:\\CHAT.LST");
    block.resize(static_cast<std::size_t>(lines));
    return DosLines(block).size();
  }

  // --check's status on a board whose only problem is a missing DIR.LST:
  // what --check gives for a warning when the run would succeed.
  int CheckStatusOfAWarning() {
    Put("c/pcb/cnames", ConferenceList({{"Main", "C:\\DIR.LST"}, {"Gone", "C:\\GONE.LST"}}));
    return RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"}).status;
  }
};

TEST_F(CutConferenceListTest, TheDroppedRecordIsWarnedInARunAndInACheck) {
  const int warned = CheckStatusOfAWarning();
  ASSERT_NE(warned, 0);
  const std::string head = kBannerLines + "   0 \xF9 Main                 : C:\\DIR.LST\r\n" +
                           "   1 \xF9 Games                : No DIR.LST file...\r\n";
  const std::string chat = "   2 \xF9 Chat                 : ";
  const std::string lost = "conference 2 \"Chat\" is not processed and has no line in KRO!TBLE\n";
  const struct {
    const char* label;
    std::string name;
    std::size_t bytes;  // of the last record
    std::string warning;
  } kCuts[] = {
      {"its name alone", "Chat", LinesOf("Chat", 1),
       "at line 67 (its line 1 of 33), after conference 1: " + lost},
      {"a name without its line end", "Chat", 4,
       "at line 67 (its line 1 of 33), after conference 1: " + lost},
      {"two lines", "Chat", LinesOf("Chat", 2),
       "at line 68 (its line 2 of 33), after conference 1: " + lost},
      {"in the middle of line 15", "Chat", LinesOf("Chat", 14) + 1,
       "at line 81 (its line 15 of 33), after conference 1: " + lost},
      {"before its DIR.LST", "Chat", LinesOf("Chat", 30),
       "at line 96 (its line 30 of 33), after conference 1: " + lost},
      {"inside its DIR.LST line", "Chat", LinesOf("Chat", 30) + 5,
       "at line 97 (its line 31 of 33), after conference 1: " + lost},
      {"right after its DIR.LST", "Chat", LinesOf("Chat", 31),
       "at line 97 (its line 31 of 33), after conference 1: " + lost},
      {"a record without a name", "", LinesOf("", 31),
       "at line 97 (its line 31 of 33), after conference 1: conference 2, which has no name, is "
       "not processed and has no line in KRO!TBLE\n"},
  };
  for (const auto& cut : kCuts) {
    Put("out/KRO!TBLE", "earlier\r\n");
    Put("c/pcb/cnames", CutList(cut.name, cut.bytes));
    const std::string warning = "kroveve: C:\\PCB\\CNAMES ends inside record 3, " + cut.warning;
    RunResult check =
        RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"});
    EXPECT_EQ(check.status, warned) << cut.label;
    EXPECT_EQ(check.errors.substr(0, warning.size()), warning) << cut.label;
    EXPECT_EQ(OutFiles()["KRO!TBLE"], "earlier\r\n") << cut.label;

    RunResult run = RunHere();
    EXPECT_EQ(run.status, 0) << cut.label;
    // The report's line for the dropped record stays without its end.
    EXPECT_EQ(run.console, head + (cut.name.empty() ? "" : chat)) << cut.label;
    // The run's last line says what it did: the table replaced, the root
    // menu new only the first time.
    const std::string made =
        &cut == &kCuts[0] ? "1 new, 1 replaced, 0 unchanged" : "0 new, 1 replaced, 1 unchanged";
    EXPECT_EQ(run.errors, warning + "kroveve: 2 files: " + made + "; 0 removed\n") << cut.label;
    EXPECT_EQ(check.console, run.console) << cut.label;
    const auto files = OutFiles();
    EXPECT_EQ(files.at("KRO!TBLE"), "1\r\n\r\n") << cut.label;
    EXPECT_EQ(files.count("KRO!2.000"), 0u) << cut.label;
  }

  // A record that lacks only line 33, or nothing, is handled in full.
  for (int lines : {32, 33}) {
    Put("c/pcb/cnames", CutList("Chat", LinesOf("Chat", lines)));
    RunResult run = RunHere();
    EXPECT_EQ(run.status, 0) << lines;
    EXPECT_EQ(run.console, head + chat + "C:\\CHAT.LST\r\n") << lines;
    EXPECT_EQ(run.errors, lines == 32
                              ? "kroveve: 3 files: 1 new, 1 replaced, 1 unchanged; 0 removed\n"
                              : "kroveve: 3 files: 0 new, 0 replaced, 3 unchanged; 0 removed\n")
        << lines;
    EXPECT_EQ(OutFiles().at("KRO!TBLE"), "1\r\n\r\n2\r\n") << lines;
    RunResult check =
        RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"});
    EXPECT_EQ(check.status, 0) << lines;
  }
}

// In one log of both streams (2>&1, as cron's line and the journal keep
// them), a line of standard error never joins the console's unfinished
// line: it begins a line of its own, and each stream's bytes are as when
// apart.
TEST_F(CutConferenceListTest, AWarningNeverJoinsTheUnfinishedConsoleLine) {
  Put("c/pcb/cnames", CutList("Chat", LinesOf("Chat", 2)));
  ASSERT_EQ(RunHere().status, 0);  // then each run keeps the same tree
  const RunResult apart = RunHere();
  ASSERT_EQ(apart.status, 0);
  const std::string chat = "   2 \xF9 Chat                 : ";
  ASSERT_EQ(apart.console.substr(apart.console.size() - chat.size()), chat);
  const RunResult log = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {},
                                   {"/bin/sh", "-c", "exec \"$0\" 2>&1"});
  EXPECT_EQ(log.status, 0);
  EXPECT_EQ(log.errors, "");
  EXPECT_EQ(log.console, apart.console + "\n" + apart.errors);
  // Apart, standard error gets no line end of the console's.
  EXPECT_EQ(apart.errors.rfind("kroveve: C:\\PCB\\CNAMES ends inside record 3", 0), 0u)
      << apart.errors;
}

}  // namespace
