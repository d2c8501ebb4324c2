// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Runs the real binary on small boards laid out in a scratch directory and
// compares the console and every output file byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/version.h"
#include "board_fixture.h"
#include "start_posix.h"

namespace {

TEST_F(EndToEndTest, SummariesOfHostDirectories) {
  PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  std::string records;
  auto area = [&](const std::string& download) { records += DirRecord("", download, "AArea"); };
  // Three sparse files of 1 GiB: a total past 2 GiB, shown in full.
  for (const char* name : {"a.iso", "b.iso", "c.iso"}) {
    Put(std::string("c/big/") + name, "");
    ASSERT_EQ(truncate((scratch_ / "c/big/" + name).c_str(), 1LL << 30), 0);
  }
  area("C:\\BIG\\");
  // Hidden and read-only files count; directories and FILES.BBS do not.
  Put("c/mixed/.hidden", "12345");
  Put("c/mixed/locked.txt", "123");
  chmod((scratch_ / "c/mixed/locked.txt").c_str(), 0444);
  Put("c/mixed/files.bbs", "excluded");
  Put("c/mixed/readme", "1");
  std::filesystem::create_directories(scratch_ / "c/mixed/sub");
  area("C:\\MIXED\\");
  std::filesystem::create_directories(scratch_ / "c/empty/sub");
  area("C:\\EMPTY\\");
  area("C:\\MISSING\\");
  area("Q:\\UNMAPPED\\");
  area("C:\\MIXED");  // no closing separator: names beginning with MIXED in C:
  area("");           // the current directory
  Put("c/dir.lst", records);

  RunResult result = RunHere();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, kBannerLines + "   0 \xF9 Main                 : C:\\DIR.LST\r\n");
  EXPECT_EQ(OutFiles()["KRO!1.000"],
            DosLines({"", "NOT", "0", "8", "Main menu", "Area", "Area", "Area", "Area", "Area",
                      "Area", "Area", "8", "1", "2", "3", "4", "5", "6", "7", "All areas",
                      "3 Files, 3,221,225,472 bytes", "3 Files, 9 bytes", "0 Files, 0 bytes",
                      "0 Files, 0 bytes", "0 Files, 0 bytes", "0 Files, 0 bytes",
                      // KRO!VEVE.CFG (48 bytes) and, as on DOS, the two files
                      // still being written, empty so far
                      "3 Files, 48 bytes"}));
  const std::string c = scratch_ / "c";
  EXPECT_EQ(result.errors,
            "kroveve: cannot search the download directory C:\\MISSING\\ (record 4 of "
            "C:\\DIR.LST): " +
                c +
                "/MISSING: no such directory\n"
                "kroveve: cannot search the download directory Q:\\UNMAPPED\\ (record 5 of "
                "C:\\DIR.LST): drive Q: is not mapped: set KROVEVE_DRIVE_Q to the directory that "
                "holds drive Q\n"
                "kroveve: the download path C:\\MIXED (record 6 of C:\\DIR.LST) does not end with "
                "\\: its summary counts the files whose names begin with C:\\MIXED\n");
}

TEST_F(EndToEndTest, ReadOnlyTableIsARuntimeErrorEvenForRoot) {
  PutStartupFiles(ConferenceList({{"Main", ""}}));
  Put("out/KRO!TBLE", "earlier\r\n");
  chmod((scratch_ / "out/KRO!TBLE").c_str(), 0444);
  RunResult result = RunHere();
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.console, kBannerLines + "Runtime error 005 at creating KRO!TBLE.\r\n");
  EXPECT_EQ(result.errors,
            "kroveve: runtime error 005 at creating KRO!TBLE: KRO!TBLE: access denied (read-only, "
            "a directory, or not a plain file)\n");
  EXPECT_EQ(OutFiles(), (std::map<std::string, std::string>{
                            {"KRO!VEVE.CFG", ReadHostFile(scratch_ / "out/KRO!VEVE.CFG")},
                            {"KRO!TBLE", "earlier\r\n"}}));
}

TEST_F(EndToEndTest, ConferenceListFromStandardInput) {
  PutStartupFiles("");
  Put("c/pcb/pcboard.dat", DosLines({"short host file"}));
  RunResult result = RunHere(ConferenceList({{"Typed", ""}}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console,
            kBannerLines + "   0 \xF9 Typed                : No DIR.LST file...\r\n");
  EXPECT_EQ(OutFiles()["KRO!TBLE"], "\r\n");
}

TEST_F(EndToEndTest, InterruptWhileWaitingOnStandardInput) {
  // Every signal that would end the process ends the run the same way.
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                            SIGPROF, SIGXCPU, SIGPOLL}) {
    PutStartupFiles("");
    Put("c/pcb/pcboard.dat", DosLines({"short host file"}));
    Put("out/KRO!TBLE", "earlier\r\n");
    std::string console_path = scratch_ / "console.out";
    int in_pipe[2];
    ASSERT_EQ(pipe(in_pipe), 0);
    fcntl(in_pipe[1], F_SETFD, FD_CLOEXEC);  // the program must not hold the writing end
    pid_t child = StartKroveve(scratch_ / "out", scratch_ / "c", in_pipe[0], console_path);
    close(in_pipe[0]);
    // Wait until the program has printed its banner and waits on the pipe.
    for (int i = 0; i < 500 && ReadHostFile(console_path) != kBannerLines; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(child, signal_number);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    close(in_pipe[1]);
    ASSERT_TRUE(WIFEXITED(wait_status)) << signal_number;
    EXPECT_EQ(WEXITSTATUS(wait_status), 255) << signal_number;
    EXPECT_EQ(ReadHostFile(console_path), kBannerLines) << signal_number;
    std::map<std::string, std::string> files = OutFiles();
    EXPECT_EQ(files.size(), 2u) << signal_number;  // no temporary file
    EXPECT_EQ(files["KRO!TBLE"], "earlier\r\n") << signal_number;
  }
}

TEST_F(EndToEndTest, ConsoleThatCannotBeWrittenEndsTheRun) {
  PutStartupFiles(ConferenceList({{"Main", ""}}));
  Put("out/KRO!TBLE", "earlier\r\n");
  EXPECT_EQ(RunHere("", Output::kDevFull).status, 101);
  EXPECT_EQ(RunHere("", Output::kClosed).status, 6);
  EXPECT_EQ(RunHere("", Output::kBrokenPipe).status, 162);  // and no death by SIGPIPE
  std::map<std::string, std::string> files = OutFiles();
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files["KRO!TBLE"], "earlier\r\n");
}

TEST_F(EndToEndTest, ArgumentsAreIgnored) {
  PutStartupFiles(ConferenceList({{"Main", ""}}));
  RunResult result =
      RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--help", "/?"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console,
            kBannerLines + "   0 \xF9 Main                 : No DIR.LST file...\r\n");
}

// Names, sizes, contents and modification times of the output folder.
std::map<std::string, std::string> Exactly(Board* board) {
  std::map<std::string, std::string> state;
  for (auto& entry : std::filesystem::directory_iterator(board->scratch_ / "out")) {
    struct stat status;
    stat(entry.path().c_str(), &status);
    state[entry.path().filename().string()] = ReadHostFile(entry.path().string()) + "@" +
                                              std::to_string(status.st_mtim.tv_sec) + "." +
                                              std::to_string(status.st_mtim.tv_nsec);
  }
  return state;
}

TEST_F(EndToEndTest, CheckReportsWhatARunWouldAndWritesNothing) {
  PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BArea"));
  Put("out/KRO!TBLE", "earlier\r\n");
  std::filesystem::create_directories(scratch_ / "c/none");
  const auto before = Exactly(this);
  RunResult check = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(Exactly(this), before);
  RunResult run = RunHere();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(check.console, run.console);

  // Problems in the report make the verdict 1; a start-up failure 2.
  Put("c/pcb/cnames", ConferenceList({{"Main", "C:\\DIR.LST"}, {"Gone", "C:\\NONE.LST"}}));
  const auto written = Exactly(this);
  check = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.console.find("Error opening dir file"), std::string::npos);
  check = RunKroveve(scratch_ / "out", {{"KROVEVE_DRIVE_C", scratch_ / "c"}}, "", Output::kCaptured,
                     {"--check"});
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(check.console, kBannerLines + "\aPCBDAT environment is missing. Exiting.\n\r\n");
  EXPECT_EQ(Exactly(this), written);
}

struct WarningBoard {
  const char* label;
  std::function<void(Board*)> lay_out;  // on top of a board with one conference "Main"
  std::string console;                  // after the banner
  std::string warning;                  // a part of standard error
};

// Each board a run warns about: the console stays what it always was, and
// the dry run says the same, warns the same and exits 1.
TEST(WarningBoardTest, CheckWarnsAsTheRunDoesAndKeepsItsConsole) {
  const std::string main_list = ReportLine(0, "Main", "C:\\DIR.LST\r\n");
  const std::string stem = "C:\\" + std::string(30, 'D');
  const std::vector<WarningBoard> boards = {
      {"descriptions without level letters",
       [](Board* b) { b->Put("c/dir.lst", DirRecord("", "C:\\", "Utilities")); }, main_list,
       "1 record appears in no menu (record 1): no record is at the top level"},
      {"a record two levels below its parent",
       [](Board* b) {
         b->Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("", "", "CDeep"));
       },
       main_list, "1 record appears in no menu (record 2): each needs an entry one level above it"},
      {"missing download directory",
       [](Board* b) { b->Put("c/dir.lst", DirRecord("", "C:\\GONE\\", "AFiles")); }, main_list,
       "cannot search the download directory C:\\GONE\\ (record 1 of C:\\DIR.LST)"},
      {"download path without its separator",
       [](Board* b) { b->Put("c/dir.lst", DirRecord("", "C:\\PCB", "AFiles")); }, main_list,
       "the download path C:\\PCB (record 1 of C:\\DIR.LST) does not end with \\"},
      {"conference list of LF line ends", [](Board* b) { b->Put("c/pcb/cnames", "Main\nrest\n"); },
       "   0 \xF9 Main\nrest\n           : ",
       "C:\\PCB\\CNAMES has line feeds but no carriage returns"},
      {"a long path cut to an earlier one's",
       [stem](Board* b) {
         b->Put("c/pcb/cnames", ConferenceList({{"One", stem + "\\A.LST"}, {"Two", stem}}));
       },
       ReportLine(0, "One", stem + "\\A.LST\r\n") +
           "     Error opening dir file. Aborting this conference.\r\n" +
           ReportLine(1, "Two", "Already Done\r\n"),
       "(conference 1) is taken as \"Already Done\" with table 1"},
      {"a long path named twice",
       [stem](Board* b) {
         b->Put("c/pcb/cnames",
                ConferenceList({{"One", stem + "\\A.LST"}, {"Two", stem + "\\A.LST"}}));
         b->Put("c/" + std::string(30, 'D') + "/A.LST", DirRecord("", "", "AItem"));
       },
       ReportLine(0, "One", stem + "\\A.LST\r\n") + ReportLine(1, "Two", stem + "\\A.LST\r\n"),
       "(conference 1) begins with the 33 characters remembered for table 1"},
  };
  for (const WarningBoard& board : boards) {
    SCOPED_TRACE(board.label);
    Board b;
    b.PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
    board.lay_out(&b);
    const auto before = Exactly(&b);
    RunResult check =
        RunKroveve(b.scratch_ / "out", b.environment_, "", Output::kCaptured, {"--check"});
    EXPECT_EQ(Exactly(&b), before);
    RunResult run = b.RunHere();
    EXPECT_EQ(run.console, kBannerLines + board.console);
    EXPECT_NE(run.errors.find(board.warning), std::string::npos) << run.errors;
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.console, run.console);
    EXPECT_EQ(check.errors, run.errors);
  }
}

TEST_F(EndToEndTest, HelpAndVersionAsTheSoleArgument) {
  RunResult help = RunKroveve(scratch_ / "out", {}, "", Output::kCaptured, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.console.rfind("Usage: kroveve [--check | --help | --version]\n", 0), 0u);
  RunResult version = RunKroveve(scratch_ / "out", {}, "", Output::kCaptured, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.console,
            std::string("kroveve (KRO!VEVE) ") + KROVEVE_VERSION + "\n" + KROVEVE_COPYRIGHT_LINES);
  EXPECT_TRUE(OutFiles().empty());
}

TEST_F(EndToEndTest, AnUnpreparedBoardIsExplainedOnStandardError) {
  // A list as the host's own tools leave it: upper-case paths padded with
  // spaces, column-header listing files, descriptions without level letters.
  PutStartupFiles(ConferenceList({{"Main Board", "C:\\PCB\\MAIN\\DIR.LST"}}));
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
            "kroveve: C:\\PCB\\MAIN\\DIR.LST: 3 records appear in no menu (records 1, 2, 3): no "
            "record is at the top level; descriptions need a level letter first: A for the top "
            "level, B one below, and so on\n");
  EXPECT_EQ(OutFiles()["KRO!1.000"],
            DosLines({"", "NOT", "0", "1", "Main menu", "4", "All areas"}));
  RunResult check = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.console, result.console);

  // Text files that went through an LF-only copy read as one line each.
  Put("out/KRO!VEVE.CFG", "Main menu\nAll areas\n / \nA\nFiles in \n\nBBS\n");
  std::string host = HostDataFile("C:\\PCB\\CNAMES");
  for (std::size_t at = host.find("\r\n"); at != std::string::npos; at = host.find("\r\n", at)) {
    host.erase(at, 1);
  }
  Put("c/pcb/pcboard.dat", host);
  result = RunHere();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, kBannerLines);
  EXPECT_EQ(result.errors,
            "kroveve: KRO!VEVE.CFG has line feeds but no carriage returns, so it reads as one "
            "line: convert it to DOS text with CR LF line ends (unix2dos, or an editor's DOS "
            "format)\n"
            "kroveve: C:\\PCB\\PCBOARD.DAT has line feeds but no carriage returns, so it reads as "
            "one line: convert it to DOS text with CR LF line ends (unix2dos, or an editor's DOS "
            "format)\n");
}

}  // namespace
