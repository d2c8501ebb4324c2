// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The command line of the real binary: a typo of an option once did a real
// run over the earlier tree. A refused command line must read and write
// nothing at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "board_fixture.h"

namespace {

const std::string kUsage = "; usage: kroveve [--strict | --check | --help | --version]\n";

// The inode and times of `path`.
struct Stamp {
  ino_t node = 0;
  timespec accessed{};
  timespec modified{};
};

Stamp StampOf(const std::string& path) {
  struct stat status {};
  Stamp stamp;
  if (stat(path.c_str(), &status) != 0) return stamp;
  stamp.node = status.st_ino;
  stamp.accessed = status.st_atim;
  stamp.modified = status.st_mtim;
  return stamp;
}

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class ArgumentsTest : public EndToEndTest {
 protected:
  // A board with an earlier tree in place, whose inputs carry an access time
  // far older than their modification time: under relatime (and strictatime)
  // the first read of one moves it.
  void SetUp() override {
    Put("c/dir.lst", DirRecord("", "C:\\F\\", "AArea"));
    std::filesystem::create_directories(scratch_ / "c/f");
    PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
    Put("out/KRO!TBLE", "earlier\r\n");
    Put("out/KRO!1.000", "earlier menu\r\n");
    MarkUnread();
  }

  // Sets the inputs' access time back, after the test itself read them.
  void MarkUnread() {
    for (const char* input : kInputs) {
      const std::string path = scratch_ / input;
      const timespec times[2] = {{1, 0}, {0, UTIME_OMIT}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
  }

  // The output folder's files; reading KRO!VEVE.CFG here is not the run's.
  std::map<std::string, std::string> OutFilesUnread() {
    auto files = OutFiles();
    MarkUnread();
    return files;
  }

  // Every input a run reads before it writes anything, by its host path.
  std::map<std::string, std::pair<long, long>> InputAccessTimes() {
    std::map<std::string, std::pair<long, long>> times;
    for (const char* input : kInputs) {
      const Stamp stamp = StampOf(scratch_ / input);
      times[input] = {static_cast<long>(stamp.accessed.tv_sec), stamp.accessed.tv_nsec};
    }
    return times;
  }

  static constexpr const char* kInputs[] = {"out/KRO!VEVE.CFG", "c/pcb/pcboard.dat", "c/pcb/cnames",
                                            "c/dir.lst"};
};

TEST_F(ArgumentsTest, WhatLooksLikeAnOptionIsOneOrNothingIsReadOrWritten) {
  const struct {
    std::vector<std::string> arguments;
    std::string errors;
  } kRefused[] = {
      {{"-check"},
       "kroveve: unknown option '-check'" + kUsage + "kroveve: did you mean --check?\n"},
      {{"-c"}, "kroveve: unknown option '-c'" + kUsage + "kroveve: did you mean --check?\n"},
      {{"/check"},
       "kroveve: unknown option '/check'" + kUsage + "kroveve: did you mean --check?\n"},
      {{"/c"}, "kroveve: unknown option '/c'" + kUsage + "kroveve: did you mean --check?\n"},
      {{"/CHECK"},
       "kroveve: unknown option '/CHECK'" + kUsage + "kroveve: did you mean --check?\n"},
      {{"--Check"},
       "kroveve: unknown option '--Check'" + kUsage + "kroveve: did you mean --check?\n"},
      {{"-s"}, "kroveve: unknown option '-s'" + kUsage + "kroveve: did you mean --strict?\n"},
      {{"/help"}, "kroveve: unknown option '/help'" + kUsage + "kroveve: did you mean --help?\n"},
      {{"check"},
       "kroveve: argument 'check' spells an option without its dashes" + kUsage +
           "kroveve: did you mean --check?\n"},
      {{"help"},
       "kroveve: argument 'help' spells an option without its dashes" + kUsage +
           "kroveve: did you mean --help?\n"},
      {{"version"},
       "kroveve: argument 'version' spells an option without its dashes" + kUsage +
           "kroveve: did you mean --version?\n"},
      {{"Strict"},
       "kroveve: argument 'Strict' spells an option without its dashes" + kUsage +
           "kroveve: did you mean --strict?\n"},
      // Within two edits of an option: a letter missing, swapped, changed.
      {{"--chek"},
       "kroveve: unknown option '--chek'" + kUsage + "kroveve: did you mean --check?\n"},
      {{"--stirct"},
       "kroveve: unknown option '--stirct'" + kUsage + "kroveve: did you mean --strict?\n"},
      {{"/STRCT"},
       "kroveve: unknown option '/STRCT'" + kUsage + "kroveve: did you mean --strict?\n"},
      {{"--verzion"},
       "kroveve: unknown option '--verzion'" + kUsage + "kroveve: did you mean --version?\n"},
      {{"--cheque"}, "kroveve: unknown option '--cheque'" + kUsage},
      {{"-hx"}, "kroveve: unknown option '-hx'" + kUsage},
      {{"--nosuch"}, "kroveve: unknown option '--nosuch'" + kUsage},
      {{"-"}, "kroveve: unknown option '-'" + kUsage},
      {{"/srv"}, "kroveve: unknown option '/srv'" + kUsage},
      // Beside what a run ignores, or beside a right option.
      {{"NODE1", "/c"},
       "kroveve: unknown option '/c'" + kUsage + "kroveve: did you mean --check?\n"},
      {{"--strict", "check"},
       "kroveve: argument 'check' spells an option without its dashes" + kUsage +
           "kroveve: did you mean --check?\n"},
      {{"/?", "NODE1"}, "kroveve: /? must be the only argument" + kUsage},
  };
  const Stamp table_before = StampOf(scratch_ / "out/KRO!TBLE");
  const auto files_before = OutFilesUnread();
  const auto read_before = InputAccessTimes();
  for (const auto& c : kRefused) {
    const std::string& label = c.arguments.back();
    RunResult result =
        RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, c.arguments);
    EXPECT_EQ(result.status, 2) << label;
    EXPECT_EQ(result.errors, c.errors) << label;
    EXPECT_EQ(result.console, "") << label;
    EXPECT_EQ(InputAccessTimes(), read_before) << label << ": an input was read";
    EXPECT_EQ(OutFilesUnread(), files_before) << label;
    const Stamp table = StampOf(scratch_ / "out/KRO!TBLE");
    EXPECT_EQ(table.node, table_before.node) << label;
    EXPECT_TRUE(Same(table.modified, table_before.modified)) << label;
  }

  // A path, a DOS name or a plain word is still ignored, and said; help as
  // DOS asks for it is still help. The run reads its inputs, which shows
  // that their access times tell a read.
  RunResult help = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"/?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.console.rfind("Usage: kroveve [--strict | --check | --help | --version]\n", 0),
            0u);
  EXPECT_EQ(help.errors, "");
  EXPECT_EQ(InputAccessTimes(), read_before);
  RunResult run = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured,
                             {"/srv/x", "NODE1", "/X\\Y", "C:\\NODE", "checks"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors,
            "kroveve: arguments ignored: '/srv/x' 'NODE1' '/X\\Y' 'C:\\NODE' 'checks'\n"
            "kroveve: 2 files: 0 new, 2 replaced, 0 unchanged; 0 removed\n");
  EXPECT_EQ(run.console, kBannerLines + "   0 \xF9 Main                 : C:\\DIR.LST\r\n");
  EXPECT_NE(InputAccessTimes(), read_before) << "the file system keeps no access times";
  EXPECT_EQ(OutFiles()["KRO!TBLE"], "1\r\n");
  EXPECT_NE(StampOf(scratch_ / "out/KRO!TBLE").node, table_before.node);
}

}  // namespace
