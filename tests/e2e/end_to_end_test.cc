// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Runs the real binary on small boards laid out in a scratch directory and
// compares the console and every output file byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "board_fixture.h"
#include "hostile_output.h"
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
                c + "/MISSING: no such directory (" + c +
                " has no MISSING in any letter case)\n"
                "kroveve: cannot search the download directory Q:\\UNMAPPED\\ (record 5 of "
                "C:\\DIR.LST): drive Q: is not mapped: set KROVEVE_DRIVE_Q to the directory that "
                "holds drive Q\n"
                "kroveve: the download path C:\\MIXED (record 6 of C:\\DIR.LST) does not end with "
                "\\: its summary counts the files whose names begin with C:\\MIXED\n"
                "kroveve: 2 files: 2 new, 0 replaced, 0 unchanged; 0 removed\n");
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
            "a directory, not a plain file, or a link in the run's own directory) (" +
                (scratch_ / "out/KRO!TBLE") + ": read-only: its owner's write bit is clear)\n");
  EXPECT_EQ(OutFiles(), (std::map<std::string, std::string>{
                            {"KRO!VEVE.CFG", ReadHostFile(scratch_ / "out/KRO!VEVE.CFG")},
                            {"KRO!TBLE", "earlier\r\n"}}));
}

TEST_F(EndToEndTest, InterruptWhileWaitingOnStandardInput) {
  // Every signal that would end the process ends the run the same way, the
  // real-time ones too; a crash signal kills it as it would have, but only
  // once the temporary of KRO!TBLE is gone. No core file lands among the
  // outputs.
  struct rlimit no_core = {0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  std::vector<int> interrupts = {SIGINT,    SIGQUIT,   SIGTERM,      SIGHUP,  SIGUSR1, SIGUSR2,
                                 SIGALRM,   SIGVTALRM, SIGPROF,      SIGXCPU, SIGPOLL, SIGPWR,
                                 SIGSTKFLT, SIGRTMIN,  SIGRTMIN + 7, SIGRTMAX};
  const std::vector<int> crashes = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
  std::vector<int> signals = interrupts;
  signals.insert(signals.end(), crashes.begin(), crashes.end());
  for (int signal_number : signals) {
    const bool crash = std::find(crashes.begin(), crashes.end(), signal_number) != crashes.end();
    PutStartupFiles("");
    Put("c/pcb/pcboard.dat", DosLines({"short host file"}));
    Put("out/KRO!TBLE", "earlier\r\n");
    std::string console_path = scratch_ / "console.out";
    std::string errors_path = scratch_ / "errors.out";
    int in_pipe[2];
    ASSERT_EQ(pipe(in_pipe), 0);
    fcntl(in_pipe[1], F_SETFD, FD_CLOEXEC);  // the program must not hold the writing end
    pid_t child =
        StartKroveve(scratch_ / "out", scratch_ / "c", in_pipe[0], console_path, errors_path);
    close(in_pipe[0]);
    // The banner comes once the handlers are set; then the program soon
    // waits on the pipe. A signal before the banner would meet a program
    // still being loaded and its default action.
    if (!AwaitConsole(child, console_path, kBannerLines)) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      close(in_pipe[1]);
      FAIL() << signal_number << ": no banner; console: " << ReadHostFile(console_path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(child, signal_number);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    close(in_pipe[1]);
    if (crash) {
      ASSERT_TRUE(WIFSIGNALED(wait_status)) << signal_number;
      EXPECT_EQ(WTERMSIG(wait_status), signal_number);
    } else {
      ASSERT_TRUE(WIFEXITED(wait_status)) << signal_number;
      EXPECT_EQ(WEXITSTATUS(wait_status), 255) << signal_number;
    }
    // An interrupt says what it left, in one line; a crash has no say.
    EXPECT_EQ(ReadHostFile(errors_path),
              crash ? "" : "kroveve: interrupted; the earlier tree is kept\n")
        << signal_number;
    EXPECT_EQ(ReadHostFile(console_path), kBannerLines) << signal_number;
    std::map<std::string, std::string> files = OutFiles();
    EXPECT_EQ(files.size(), 2u) << signal_number;  // no temporary file
    EXPECT_EQ(files["KRO!TBLE"], "earlier\r\n") << signal_number;
  }
}

// The dry run once passed what the run then failed: it now tells each
// creation the run would fail at, as the run would, and goes on.
TEST_F(EndToEndTest, CheckForeseesTheCreationsARunWouldFail) {
  PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BArea"));
  std::filesystem::create_directories(scratch_ / "c/none");
  Put("out/KRO!TBLE", "earlier\r\n");
  chmod((scratch_ / "out/KRO!TBLE").c_str(), 0444);
  std::filesystem::create_directories(scratch_ / "out/KRO!1.001");
  RunResult check = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"});
  EXPECT_EQ(check.status, 3);
  EXPECT_EQ(check.console, kBannerLines + ReportLine(0, "Main", "C:\\DIR.LST\r\n"));
  const std::string denied =
      ": access denied (read-only, a directory, not a plain file, or a link in the run's own "
      "directory) (" +
      scratch_.path() + "/out/";
  EXPECT_EQ(check.errors, "kroveve: runtime error 005 at creating KRO!TBLE: KRO!TBLE" + denied +
                              "KRO!TBLE: read-only: its owner's write bit is clear)\n" +
                              "kroveve: runtime error 005 at creating KRO!1.001: KRO!1.001" +
                              denied + "KRO!1.001: a directory)\n" +
                              "kroveve: --check: 2 problems, 2 of them failures that would end a "
                              "run; a run would write 1 file (1 new, 0 replaced, 0 unchanged)\n");
  RunResult run = RunHere();
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(ReadHostFile(scratch_ / "out/KRO!TBLE"), "earlier\r\n");

  // A directory the run's user cannot write in, as an unprivileged user.
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as nobody";
  }
  chmod((scratch_ / "out/KRO!TBLE").c_str(), 0644);
  std::filesystem::remove(scratch_ / "out/KRO!1.001");
  for (auto& entry : std::filesystem::recursive_directory_iterator(scratch_.path())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  chmod(scratch_.path().c_str(), 0755);
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  // One line for the directory, then the one runtime error a run ends with,
  // not one for every file the run would make there.
  const std::string out = scratch_ / "out";
  const std::string unwritable = "kroveve: the output directory " + out +
                                 " is not writable by user nobody (owner root, mode 0755)\n"
                                 "kroveve: runtime error 005 at creating KRO!TBLE: " +
                                 out +
                                 "/KRO!TBLE: access denied: its directory is not writable by user "
                                 "nobody\n";
  check = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {"--check"}, nobody);
  EXPECT_EQ(check.status, 3);
  EXPECT_EQ(check.errors, unwritable +
                              "kroveve: --check: 1 problem, 1 of them a failure that would end a "
                              "run; a run would write 0 files (0 new, 0 replaced, 0 unchanged)\n");
  run = RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {}, nobody);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.errors, unwritable);
  EXPECT_EQ(ReadHostFile(scratch_ / "out/KRO!TBLE"), "earlier\r\n");
}

// The DOS reason alone did not tell the sysop what to fix: the host's own
// words follow it, and a missing name says where the board's path leaves
// what is on disk, relative names from the directory they were taken from.
TEST_F(EndToEndTest, ReasonsInTheHostsOwnWords) {
  PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  environment_["PCBDAT"] = "DATA\\PCBOARD.DAT";
  RunResult relative = RunHere();
  EXPECT_EQ(relative.status, 1);
  EXPECT_NE(relative.errors.find("(" + (scratch_ / "out") + " has no DATA in any letter case)"),
            std::string::npos)
      << relative.errors;

  environment_["PCBDAT"] = "C:\\PCB\\PCBOARD.DAT";
  Put("c/dir.lst",
      DirRecord("", "C:\\PCB\\MAIN\\DIR3\\", "AGone") + DirRecord("", "C:\\LOCKED\\", "ALocked"));
  Put("c/locked/a.zip", "123");
  Put("c/secret.lst", DirRecord("", "C:\\LOCKED\\", "AArea"));
  RunResult missing = RunHere();
  EXPECT_EQ(missing.status, 0);
  EXPECT_NE(missing.errors.find("(" + (scratch_ / "c/pcb") + " has no MAIN in any letter case)"),
            std::string::npos)
      << missing.errors;

  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as nobody";
  }
  for (auto& entry : std::filesystem::recursive_directory_iterator(scratch_.path())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  chmod(scratch_.path().c_str(), 0755);
  chmod((scratch_ / "out").c_str(), 0777);
  chmod((scratch_ / "c/locked").c_str(), 0700);
  chmod((scratch_ / "c/secret.lst").c_str(), 0600);
  Put("c/pcb/cnames", ConferenceList({{"Main", "C:\\DIR.LST"}, {"Secret", "C:\\SECRET.LST"}}));
  RunResult denied =
      RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, {},
                 {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(denied.status, 0);
  EXPECT_NE(denied.errors.find("cannot search the download directory C:\\LOCKED\\ (record 2 of "
                               "C:\\DIR.LST): " +
                               (scratch_ / "c") + "/LOCKED: access denied"),
            std::string::npos)
      << denied.errors;
  // Access denied names the user refused, the owner and the mode, as the
  // output directory's message does, for a directory and for a list.
  EXPECT_NE(denied.errors.find("/LOCKED: access denied (" + (scratch_ / "c/locked") +
                               ": not readable by user nobody (owner root, mode 0700))\n"),
            std::string::npos)
      << denied.errors;
  EXPECT_NE(denied.errors.find("kroveve: cannot open the DIR.LST C:\\SECRET.LST (record 2 of "
                               "C:\\PCB\\CNAMES): " +
                               (scratch_ / "c") + "/SECRET.LST: access denied (" +
                               (scratch_ / "c/secret.lst") +
                               ": not readable by user nobody (owner root, mode 0600))\n"),
            std::string::npos)
      << denied.errors;
}

// A message about a name says where the name came from, and what a
// relative one was taken from; --check says the same.
TEST(MessageOriginTest, EveryNameSaysWhereItCameFrom) {
  const struct {
    const char* label;
    std::function<void(Board*)> change;  // on a board of one conference
    int status;                          // of the run; --check's is 3 for a failure, else 1
    std::string errors;                  // <C> and <OUT> for the drive's and the run's folders
  } kCases[] = {
      {"a relative conference list on line 31",
       [](Board* b) { b->Put("c/pcb/pcboard.dat", HostDataFile("..\\MAIN\\CNAMES")); }, 1,
       "kroveve: cannot open ..\\MAIN\\CNAMES (named on line 31 of C:\\PCB\\PCBOARD.DAT): "
       "../MAIN/CNAMES: no such directory (<OUT>/.. has no MAIN in any letter case); ..\\ is "
       "taken from the current directory <OUT>\n"},
      {"a conference list missing from its drive",
       [](Board* b) { std::filesystem::remove(b->scratch_ / "c/pcb/cnames"); }, 1,
       "kroveve: cannot open C:\\PCB\\CNAMES (named on line 31 of C:\\PCB\\PCBOARD.DAT): "
       "<C>/PCB/CNAMES: no such file (<C>/pcb has no CNAMES in any letter case)\n"},
      {"PCBDAT unquoted in a shell",
       [](Board* b) { b->environment_["PCBDAT"] = "C:PCBPCBOARD.DAT"; }, 1,
       "kroveve: cannot open C:PCBPCBOARD.DAT (named by PCBDAT): <C>/PCBPCBOARD.DAT: no such file "
       "(<C> has no PCBPCBOARD.DAT in any letter case); PCBDAT has no \\ after its drive, as when "
       "a shell has taken the backslashes of an unquoted value: quote it, such as "
       "PCBDAT='C:\\PCB\\PCBOARD.DAT'\n"},
      {"PCBDAT relative", [](Board* b) { b->environment_["PCBDAT"] = "DATA\\PCBOARD.DAT"; }, 1,
       "kroveve: cannot open DATA\\PCBOARD.DAT (named by PCBDAT): DATA/PCBOARD.DAT: no such "
       "directory (<OUT> has no DATA in any letter case); DATA\\ is taken from the current "
       "directory <OUT>\n"},
      {"a DIR.LST of the second record",
       [](Board* b) {
         b->Put("c/pcb/cnames",
                ConferenceList({{"Main", "C:\\DIR.LST"}, {"Gone", "C:\\LISTS\\NONE.LST"}}));
       },
       0,
       "kroveve: cannot open the DIR.LST C:\\LISTS\\NONE.LST (record 2 of C:\\PCB\\CNAMES): "
       "<C>/LISTS/NONE.LST: no such directory (<C> has no LISTS in any letter case)\n"},
      // A drive letter that is no mapped drive: the line an editor goes to.
      {"a DIR.LST of the fourth record on an unmapped drive",
       [](Board* b) {
         b->Put("c/pcb/cnames", ConferenceList({{"Main", "C:\\DIR.LST"},
                                                {"Two", ""},
                                                {"Three", ""},
                                                {"Four", "Q:\\PCB\\DIR.LST"}}));
       },
       0,
       "kroveve: cannot open the DIR.LST Q:\\PCB\\DIR.LST (record 4 of C:\\PCB\\CNAMES): drive Q: "
       "is not mapped: set KROVEVE_DRIVE_Q to the directory that holds drive Q, or correct the "
       "drive on line 130 of C:\\PCB\\CNAMES\n"},
      {"a conference list on an unmapped drive",
       [](Board* b) { b->Put("c/pcb/pcboard.dat", HostDataFile("Q:\\PCB\\CNAMES")); }, 1,
       "kroveve: cannot open Q:\\PCB\\CNAMES (named on line 31 of C:\\PCB\\PCBOARD.DAT): drive Q: "
       "is not mapped: set KROVEVE_DRIVE_Q to the directory that holds drive Q, or correct the "
       "drive on line 31 of C:\\PCB\\PCBOARD.DAT\n"},
  };
  for (const auto& c : kCases) {
    Board board;
    board.PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
    board.Put("c/dir.lst", DirRecord("", "", "AMenu"));
    c.change(&board);
    std::string errors = c.errors;
    for (auto [mark, path] : {std::pair<std::string, std::string>{"<C>", board.scratch_ / "c"},
                              {"<OUT>", board.scratch_ / "out"}}) {
      for (std::size_t at; (at = errors.find(mark)) != std::string::npos;) {
        errors.replace(at, mark.size(), path);
      }
    }
    RunResult check =
        RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--check"});
    RunResult run = board.RunHere();
    EXPECT_EQ(run.status, c.status) << c.label;
    // A run that succeeds says last what it did.
    EXPECT_EQ(
        run.errors,
        errors +
            (c.status == 0 ? "kroveve: 2 files: 2 new, 0 replaced, 0 unchanged; 0 removed\n" : ""))
        << c.label;
    EXPECT_EQ(check.status, c.status == 0 ? 1 : 3) << c.label;
    EXPECT_EQ(check.errors.substr(0, errors.size()), errors) << c.label;
  }
}

// What --check's status says a run would do, against the run on the same
// board: 0 nothing to warn about, 1 warnings and success, 3 a failure.
TEST(CheckStatusTest, AgreesWithTheRunOnTheSameBoard) {
  const struct {
    const char* label;
    std::function<void(Board*)> change;  // on a clean board of one conference
    int check_status;
    int run_status;
  } kCases[] = {
      {"clean", [](Board*) {}, 0, 0},
      {"a missing DIR.LST",
       [](Board* b) {
         b->Put("c/pcb/cnames",
                ConferenceList({{"Main", "C:\\DIR.LST"}, {"Gone", "C:\\NONE.LST"}}));
       },
       1, 0},
      {"KROVEVE_JOBS malformed", [](Board* b) { b->environment_["KROVEVE_JOBS"] = "all"; }, 1, 0},
      {"KROVEVE_LOCK_WAIT malformed", [](Board* b) { b->environment_["KROVEVE_LOCK_WAIT"] = "1h"; },
       1, 0},
      {"a start-up failure",
       [](Board* b) { std::filesystem::remove(b->scratch_ / "c/pcb/cnames"); }, 3, 1},
      {"a read-only KRO!TBLE",
       [](Board* b) { chmod((b->scratch_ / "out/KRO!TBLE").c_str(), 0444); }, 3, 5},
  };
  for (const auto& c : kCases) {
    Board board;
    SmallBoard(&board);
    c.change(&board);
    const std::map<std::string, std::string> before = board.OutFiles();
    RunResult check =
        RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--check"});
    EXPECT_EQ(board.OutFiles(), before) << c.label;
    RunResult run = board.RunHere();
    EXPECT_EQ(check.status, c.check_status) << c.label << "\n" << check.errors;
    EXPECT_EQ(run.status, c.run_status) << c.label << "\n" << run.errors;
    // A dry run goes on past a failure it foresees, where the run ends.
    const std::string until_failure = run.console.substr(0, run.console.find("Runtime"));
    EXPECT_EQ(check.console.substr(0, until_failure.size()), until_failure) << c.label;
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

}  // namespace
