// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Attacks from someone who owns the output directory (the lister's account)
// or can only read it, on a run of root's or of an unprivileged user's, with
// an earlier tree in place: inputs planted there, linked and set-id files at
// the outputs' names, a held lock, endless lines, a crowded directory, ACLs,
// leftovers that are not the program's and DOS device names.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "base/ascii.h"
#include "hostile_case.h"
#include "hostile_output.h"

namespace {

using Clock = std::chrono::steady_clock;

// Who runs the program: root (a board's nightly job) or an unprivileged user.
enum class Runner { kRoot, kNobody };

const char* Named(Runner runner) { return runner == Runner::kRoot ? "root" : "nobody"; }

constexpr uid_t kNobody = 65534;

// The runners this machine can give: nobody needs root and setpriv.
std::vector<Runner> Runners() {
  std::vector<Runner> runners = {Runner::kRoot};
  if (IsRoot() && access("/usr/bin/setpriv", X_OK) == 0) runners.push_back(Runner::kNobody);
  return runners;
}

// Lets nobody read the board and own the output directory, as the lister's
// account would; call before planting what nobody must not read.
void OpenTo(Board* board, Runner runner) {
  if (runner == Runner::kRoot) return;
  for (auto& entry : std::filesystem::recursive_directory_iterator(board->scratch_.path())) {
    if (!entry.is_symlink()) chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  chmod(board->scratch_.path().c_str(), 0755);
  std::string out = board->scratch_ / "out";
  ASSERT_EQ(lchown(out.c_str(), kNobody, kNobody), 0);
  for (auto& entry : std::filesystem::directory_iterator(out)) {
    ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
}

// Runs the program as `runner`, after `script` in a shell, with `extra`
// added to the board's environment.
RunResult RunAs(Board* board, Runner runner, const std::string& script = ":",
                const std::map<std::string, std::string>& extra = {}) {
  std::map<std::string, std::string> environment = board->environment_;
  for (const auto& [name, value] : extra) environment[name] = value;
  std::vector<std::string> wrapper;
  std::string binary = KROVEVE_BINARY;
  if (runner == Runner::kNobody) {
    wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // The build tree may be closed to others (a clone in a mktemp -d): the
    // shell that nobody runs finds a copy where nobody may read.
    binary = board->scratch_ / "kroveve";
    if (!std::filesystem::exists(binary)) {
      std::filesystem::copy_file(KROVEVE_BINARY, binary);
      chmod(binary.c_str(), 0755);
    }
  }
  for (const char* part : {"/bin/sh", "-c"}) wrapper.push_back(part);
  wrapper.push_back(script + "; exec \"$0\"");
  return RunBinary(binary.c_str(), board->scratch_ / "out", environment, "", Output::kCaptured, {},
                   wrapper);
}

// The earlier tree of SmallBoard is exactly as it was, and nothing was added.
// Only those files are read: a planted settings file may be 10 GiB.
void ExpectEarlierTree(Board* board, const std::string& where) {
  EXPECT_EQ(ReadHostFile(board->scratch_ / "out/KRO!TBLE"), "earlier table\r\n") << where;
  EXPECT_EQ(ReadHostFile(board->scratch_ / "out/KRO!1.000"), "earlier root\r\n") << where;
  EXPECT_EQ(Temporaries(board), std::vector<std::string>{}) << where;
}

const std::string kSecret = "root's secret line 1\r\nroot's secret line 2\r\n";

TEST(OutputDirectoryAttackTest, ASettingsFileLinkedOrSharedIsAStartupFailure) {
  // A link (or a hard link) at KRO!VEVE.CFG to a root-only file must not
  // put that file's lines into world-readable menus.
  const std::string kLink = "a symbolic link in the run's own directory, which is not followed";
  const struct {
    const char* label;
    std::function<void(Board*)> plant;
    std::string explained;
  } kPlants[] = {
      {"a link to a secret",
       [](Board* b) {
         std::filesystem::create_symlink(b->scratch_ / "secret", b->scratch_ / "out/KRO!VEVE.CFG");
       },
       kLink},
      {"a link to the run's environment",
       [](Board* b) {
         std::filesystem::create_symlink("/proc/self/environ", b->scratch_ / "out/KRO!VEVE.CFG");
       },
       kLink},
      {"a hard link to a secret",
       [](Board* b) {
         std::filesystem::create_hard_link(b->scratch_ / "secret",
                                           b->scratch_ / "out/KRO!VEVE.CFG");
       },
       "a file of 2 hard links in the run's own directory, whose bytes may be another file's"},
  };
  for (Runner runner : Runners()) {
    for (const auto& plant : kPlants) {
      const std::string where = std::string(Named(runner)) + ", " + plant.label;
      Board board;
      SmallBoard(&board);
      OpenTo(&board, runner);
      board.Put("secret", kSecret);
      chmod((board.scratch_ / "secret").c_str(), 0600);
      std::filesystem::remove(board.scratch_ / "out/KRO!VEVE.CFG");
      plant.plant(&board);
      RunResult result = RunAs(&board, runner);
      EXPECT_EQ(result.status, 1) << where;
      EXPECT_EQ(result.console, kBannerLines + "\aError opening KRO!VEVE.CFG\r\n" + kExiting)
          << where;
      EXPECT_EQ(result.errors,
                "kroveve: cannot open KRO!VEVE.CFG: KRO!VEVE.CFG: access denied (read-only, a "
                "directory, not a plain file, or a link in the run's own directory) (" +
                    (board.scratch_ / "out/KRO!VEVE.CFG") + ": " + plant.explained + ")\n")
          << where;
      ExpectEarlierTree(&board, where);
    }
  }
}

TEST(OutputDirectoryAttackTest, AListingFileLinkedOrSharedInTheOutputDirectoryIsNotRead) {
  for (Runner runner : Runners()) {
    Board board;
    SmallBoard(&board);
    board.Put("c/dir.lst",
              DirRecord("LINKED", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BArea") +
                  DirRecord("SHARED", "", "AOther") + DirRecord("", "C:\\NONE\\", "BArea 2") +
                  DirRecord("PLAIN", "", "APlain") + DirRecord("", "C:\\NONE\\", "BArea 3"));
    board.Put("out/PLAIN", "plain listing\r\n");
    OpenTo(&board, runner);
    board.Put("secret", kSecret);
    std::filesystem::create_symlink(board.scratch_ / "secret", board.scratch_ / "out/LINKED");
    std::filesystem::create_hard_link(board.scratch_ / "secret", board.scratch_ / "out/SHARED");
    RunResult result = RunAs(&board, runner);
    EXPECT_EQ(result.status, 0) << Named(runner);
    EXPECT_EQ(result.console,
              kBannerLines + ReportLine(0, "Main", "C:\\DIR.LST\r\n") +
                  "WARNING : Cannot open LINKED\r\nWARNING : Cannot open SHARED\r\n")
        << Named(runner);
    EXPECT_EQ(board.OutFiles()["KRO!1.000"],
              DosLines({"", "NOT", "0", "4", "Main menu", "Menu", "Other", "Plain", "7", "M001",
                        "M002", "M003", "All areas", "", "", "plain listing"}))
        << Named(runner);
  }
}

TEST(OutputDirectoryAttackTest, ASearchInTheOutputDirectoryFollowsNoLink) {
  // A download directory there that is a link, or holds one, must not count
  // the files of whatever it leads to: their number and sizes would be in a
  // world-readable menu.
  for (Runner runner : Runners()) {
    Board board;
    SmallBoard(&board);
    board.environment_["KROVEVE_DRIVE_D"] = board.scratch_.path();
    board.Put("c/dir.lst", DirRecord("", "LINKED\\", "ALinked") + DirRecord("", "OWN\\", "AOwn") +
                               DirRecord("", "D:\\OUT\\LINKED\\", "ADrive"));
    board.Put("out/OWN/A.ZIP", "12345");
    OpenTo(&board, runner);
    board.Put("secrets/SECRET.ZIP", kSecret);
    std::filesystem::create_symlink(board.scratch_ / "secrets", board.scratch_ / "out/LINKED");
    std::filesystem::create_symlink(board.scratch_ / "secrets/SECRET.ZIP",
                                    board.scratch_ / "out/OWN/LINK.ZIP");
    for (const char* jobs : {"1", "8"}) {
      RunResult result = RunAs(&board, runner, ":", {{"KROVEVE_JOBS", jobs}});
      EXPECT_EQ(result.status, 0) << Named(runner) << " " << jobs;
      EXPECT_EQ(ReadHostFile(board.scratch_ / "out/KRO!1.000"),
                DosLines({"", "NOT", "0", "4", "Main menu", "Linked", "Own", "Drive", "4", "1", "2",
                          "3", "All areas", kNoFiles, "1 Files, 5 bytes", kNoFiles}))
          << Named(runner) << " " << jobs;
    }
  }
}

TEST(OutputDirectoryAttackTest, ADriveRootInTheOutputDirectoryFollowsNoLinkHoweverSpelled) {
  // A drive root inside the output directory, spelled with `.`, `..` or a
  // doubled separator in its variable, or through a link to it, was
  // searched as it stood: a link planted there was followed and a
  // root-only directory's files counted. `d-own` links to out/d/OWN.
  const char* kSpellings[] = {"out/./d", "out//d",  "./out/d",      "/out/d",   "c/../out/d",
                              "out/d/.", "out/d//", "out/d/OWN/..", "d-own/..", "d-link"};
  for (Runner runner : Runners()) {
    for (const char* spelling : kSpellings) {
      const std::string where = std::string(Named(runner)) + ", " + spelling;
      Board board;
      SmallBoard(&board);
      board.environment_["KROVEVE_DRIVE_D"] = board.scratch_.path() + "/" + spelling;
      board.Put("c/dir.lst", DirRecord("", "D:\\", "ARoot") +
                                 DirRecord("", "D:\\LINKED\\", "ALinked") +
                                 DirRecord("", "D:\\OWN\\", "AOwn"));
      board.Put("out/d/A.ZIP", "12345");
      board.Put("out/d/OWN/B.ZIP", "123");
      OpenTo(&board, runner);
      board.Put("secrets/SECRET.ZIP", kSecret);
      chmod((board.scratch_ / "secrets").c_str(), 0700);
      std::filesystem::create_symlink(board.scratch_ / "secrets", board.scratch_ / "out/d/LINKED");
      std::filesystem::create_symlink(board.scratch_ / "secrets/SECRET.ZIP",
                                      board.scratch_ / "out/d/LINK.ZIP");
      std::filesystem::create_symlink(board.scratch_ / "secrets/SECRET.ZIP",
                                      board.scratch_ / "out/d/OWN/LINK.ZIP");
      std::filesystem::create_directory_symlink(board.scratch_ / "out/d",
                                                board.scratch_ / "d-link");
      std::filesystem::create_directory_symlink(board.scratch_ / "out/d/OWN",
                                                board.scratch_ / "d-own");
      RunResult result = RunAs(&board, runner);
      EXPECT_EQ(result.status, 0) << where;
      EXPECT_EQ(ReadHostFile(board.scratch_ / "out/KRO!1.000"),
                DosLines({"", "NOT", "0", "4", "Main menu", "Root", "Linked", "Own", "4", "1", "2",
                          "3", "All areas", "1 Files, 5 bytes", kNoFiles, "1 Files, 3 bytes"}))
          << where;
    }
  }
}

TEST(OutputDirectoryAttackTest, LinkedAndSetIdFilesAtOutputNamesGivePlainDataFiles) {
  // With unprotected hard links, a set-uid-root program at an output's name
  // must not keep its owner and mode on a menu whose bytes the settings file
  // chose.
  if (!IsRoot()) GTEST_SKIP() << "needs root to plant files of root's and other users'";
  Board board;
  SmallBoard(&board);
  board.Put("program", "#!/bin/sh\nid\n");
  const std::string program = board.scratch_ / "program";
  ASSERT_EQ(chmod(program.c_str(), 04755), 0);
  chmod(board.scratch_.path().c_str(), 0755);
  chmod((board.scratch_ / "out").c_str(), 0777);
  // The lister's account owns the directory, and so its files' attributes.
  ASSERT_EQ(chown((board.scratch_ / "out").c_str(), 1234, 1234), 0);
  // The hard link is made as the attacker would, with the protection off for
  // this command only; where it cannot be turned off, root makes the link,
  // which leaves the run the same directory.
  const std::string sysctl = "/proc/sys/fs/protected_hardlinks";
  const std::string protection = ReadHostFile(sysctl);
  bool linked = false;
  if (!protection.empty() && std::system(("echo 0 > " + sysctl + " 2>/dev/null").c_str()) == 0) {
    linked = std::system(("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ln '" +
                          program + "' '" + (board.scratch_ / "out/KRO!1.001") + "' 2>/dev/null")
                             .c_str()) == 0;
    WriteHostFile(sysctl, protection);
  }
  if (!linked) std::filesystem::create_hard_link(program, board.scratch_ / "out/KRO!1.001");
  std::filesystem::remove(board.scratch_ / "out/KRO!1.000");
  std::filesystem::create_symlink(program, board.scratch_ / "out/KRO!1.000");
  const std::string table = board.scratch_ / "out/KRO!TBLE";
  ASSERT_EQ(chown(table.c_str(), 1234, 1234), 0);
  ASSERT_EQ(chmod(table.c_str(), 06775), 0);

  RunResult result = RunAs(&board, Runner::kRoot);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(
      result.errors,
      "kroveve: KRO!1.000 was not a plain file: it is replaced by a new file with the default "
      "mode and the run's own owner, and nothing of it is kept\n"
      "kroveve: KRO!1.001 was a file shared by 2 hard links: it is replaced by a new file "
      "with the default mode and the run's own owner, and nothing of it is kept\n"
      "kroveve: 3 files: 0 new, 3 replaced, 0 unchanged; 0 removed\n");
  const mode_t mask = umask(0);
  umask(mask);
  struct stat status;
  for (const char* menu : {"KRO!1.000", "KRO!1.001"}) {
    ASSERT_EQ(lstat((board.scratch_ / "out/" + menu).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << menu;
    EXPECT_EQ(status.st_nlink, 1u) << menu;
    EXPECT_EQ(status.st_uid, 0u) << menu;
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << menu;
  }
  EXPECT_EQ(ReadHostFile(board.scratch_ / "out/KRO!1.000"), kSmallRoot);
  // The owner of a plain file stays; its execute and set-id bits do not.
  ASSERT_EQ(stat(table.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
  // The program itself is as it was.
  ASSERT_EQ(stat(program.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 04755u);
  EXPECT_EQ(status.st_nlink, 1u);
  EXPECT_EQ(ReadHostFile(program), "#!/bin/sh\nid\n");
}

TEST(OutputDirectoryAttackTest, AReaderHoldingTheLockMakesTheRunGiveUp) {
  // `flock -s OUTDIR sleep 1d` as any reader must not keep the run waiting
  // for ever.
  for (Runner runner : Runners()) {
    Board board;
    SmallBoard(&board);
    OpenTo(&board, runner);
    int held = open((board.scratch_ / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    Clock::time_point start = Clock::now();
    RunResult result = RunAs(&board, runner, ":", {{"KROVEVE_LOCK_WAIT", "1"}});
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(result.status, 33) << Named(runner);
    EXPECT_EQ(result.console, kBannerLines + "Runtime error 033 at creating KRO!TBLE.\r\n");
    EXPECT_EQ(result.errors,
              "kroveve: another run is writing in this directory; waiting for it to end\n"
              "kroveve: the directory is still locked after 1 s (KROVEVE_LOCK_WAIT): another run, "
              "or anyone who can read the directory, holds its lock; no file was changed\n"
              "kroveve: runtime error 033 at creating KRO!TBLE: KRO!TBLE: the directory is locked "
              "by another process\n");
    EXPECT_LT(seconds, 30.0);
    ExpectEarlierTree(&board, Named(runner));

    // A signal that ends the run ends the wait alike.
    std::string script = "(sleep 1; kill -TERM $$) & :";
    RunResult killed = RunAs(&board, runner, script);
    EXPECT_EQ(killed.status, 255) << Named(runner);
    ExpectEarlierTree(&board, Named(runner));
    close(held);
  }
}

// A file of `size` bytes with no line end anywhere, taking no blocks.
void PutSparse(const std::string& path, off_t size, const std::string& head = "") {
  WriteHostFile(path, head);
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

TEST(OutputDirectoryAttackTest, NoLineIsReadForEver) {
  // Not 27 s over a 10 GiB settings file without a line end, nor 18 s over
  // such a listing file, nor no end at all on /proc/self/pagemap.
  // A start-up file without a line end ends the run; a listing file's
  // reading stops, and its tree is written.
  constexpr off_t kTenGiB = off_t{10} << 30;
  const std::string kZeros(255, '\0');
  const struct {
    const char* label;
    std::function<void(Board*)> setup;
    std::string console;  // after the banner
    int status;
    std::string reason;  // on standard error
    std::string info;    // the menu's info line, when a tree is written
  } kCases[] = {
      {"a 10 GiB settings file",
       [](Board* b) { PutSparse(b->scratch_ / "out/KRO!VEVE.CFG", kTenGiB); },
       "Runtime error 013 at reading KRO!VEVE.CFG.\r\n", 13,
       "a line with no end within 64 KiB: not a text file", ""},
      {"a 10 GiB listing file",
       [](Board* b) {
         b->Put("c/dir.lst", DirRecord("C:\\BIG", "", "AMenu") + DirRecord("", "", "BArea"));
         PutSparse(b->scratch_ / "c/big", kTenGiB);
       },
       ReportLine(0, "Main", "C:\\DIR.LST\r\n"), 0,
       "kroveve: the listing file C:\\BIG (record 1 of C:\\DIR.LST) has a first line with no end "
       "within 64 KiB",
       kZeros},
      {"a listing file that is /proc/self/pagemap",
       [](Board* b) {
         b->Put("c/dir.lst", DirRecord("C:\\MAP", "", "AMenu") + DirRecord("", "", "BArea"));
         std::filesystem::create_symlink("/proc/self/pagemap", b->scratch_ / "c/map");
       },
       // Its first pages are unmapped, so zeros; what ends its line depends
       // on the process.
       ReportLine(0, "Main", "C:\\DIR.LST\r\n"), 0,
       "kroveve: the listing file C:\\MAP (record 1 of C:\\DIR.LST)", kZeros},
  };
  for (const auto& c : kCases) {
    Board board;
    SmallBoard(&board);
    c.setup(&board);
    Clock::time_point start = Clock::now();
    RunResult result = board.RunHere();
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(result.status, c.status) << c.label;
    EXPECT_EQ(result.console, kBannerLines + c.console) << c.label;
    EXPECT_NE(result.errors.find(c.reason), std::string::npos) << c.label << ": " << result.errors;
    EXPECT_LT(seconds, 10.0) << c.label;
    if (c.status != 0) {
      ExpectEarlierTree(&board, c.label);
      continue;
    }
    EXPECT_EQ(
        ReadHostFile(board.scratch_ / "out/KRO!1.000"),
        DosLines({"", "NOT", "0", "2", "Main menu", "Menu", "3", "M001", "All areas", c.info}))
        << c.label;
    EXPECT_EQ(Temporaries(&board), std::vector<std::string>{}) << c.label;
  }

  // Of a listing file only the first line is read, however large the rest.
  Board board;
  SmallBoard(&board);
  board.Put("c/dir.lst", DirRecord("C:\\BIG", "", "AMenu") + DirRecord("", "", "BArea"));
  PutSparse(board.scratch_ / "c/big", kTenGiB, "=== First line ===\r\n");
  Clock::time_point start = Clock::now();
  RunResult result = board.RunHere();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(board.OutFiles()["KRO!1.000"], DosLines({"", "NOT", "0", "2", "Main menu", "Menu", "3",
                                                     "M001", "All areas", "=== First line ==="}));
}

// The getdents64 calls one pass over the directory `path` takes with the C
// library's buffer of 32 KiB, as a listing by readdir makes them.
long CallsOfOnePass(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char> buffer(32768);
  long calls = 1;
  while (syscall(SYS_getdents64, fd, buffer.data(), buffer.size()) > 0) ++calls;
  close(fd);
  return calls;
}

// The getdents64 calls of a strace log (-y) made on the directory `path`.
long CallsOn(const std::string& log, const std::string& path) {
  long calls = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("getdents64(") != std::string::npos &&
        line.find("<" + path + ">") != std::string::npos) {
      ++calls;
    }
  }
  return calls;
}

TEST(OutputDirectoryAttackTest, ACrowdedOutputDirectoryIsReadOncePerRun) {
  // 200,000 other files, not read again for each of 251 outputs whose exact
  // name is missing, nor kept whole in memory. Counted in the directory's
  // own reads and against the same run without the crowd: a clock or a
  // fixed peak says more of the machine than of the run.
  Board board;
  board.PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  std::string records;
  for (int i = 0; i < 250; ++i) {
    records +=
        DirRecord("", "", "AMenu " + std::to_string(i)) + DirRecord("", "C:\\NONE\\", "BArea");
  }
  board.Put("c/dir.lst", records);
  std::filesystem::create_directories(board.scratch_ / "c/none");
  const std::string out = board.scratch_ / "out";
  // Each run starts from the same directory: the settings, the crowd, and an
  // output in another letter case, which keeps its name.
  auto first_run = [&](const std::vector<std::string>& wrapper, bool traced = false) {
    for (auto& entry : std::filesystem::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("KRO!", 0) == 0 || name.rfind("kro!", 0) == 0) {
        if (name != "KRO!VEVE.CFG") std::filesystem::remove(entry.path());
      }
    }
    board.Put("out/kro!1.007", "earlier, in lower case\r\n");
    std::map<std::string, std::string> environment = board.environment_;
    if (traced) environment["ASAN_OPTIONS"] = "detect_leaks=0";  // no leak check under ptrace
    RunResult result = RunKroveve(out, environment, "", Output::kCaptured, {}, wrapper);
    EXPECT_EQ(result.status, 0) << result.errors;
    return result;
  };
  // time(1) forks the program itself: its peak is not this test's. The
  // least of three runs, as the kernel's peak varies by some hundreds of KiB.
  const bool measured = access("/usr/bin/time", X_OK) == 0;
  auto least_peak = [&]() {
    long least = 0;
    for (int i = 0; i < 3 && measured; ++i) {
      const std::string peak_path = board.scratch_ / "peak";
      first_run({"/usr/bin/time", "-f", "%M", "-o", peak_path});
      const long peak = std::atol(ReadHostFile(peak_path).c_str());
      if (i == 0 || peak < least) least = peak;
    }
    return least;
  };
  const long baseline_kib = least_peak();
  for (int i = 0; i < 200000; ++i) {
    std::string name = board.scratch_ / ("out/f" + std::to_string(i));
    close(open(name.c_str(), O_WRONLY | O_CREAT, 0644));
  }
  const long peak_kib = least_peak();
#ifndef KROVEVE_SANITIZED
  // Only names that are outputs in some letter case are kept of the pass:
  // the 200,000 others, even at 8 bytes and an 8-byte slot each, take
  // 3,125 KiB.
  if (measured) {
    EXPECT_LT(peak_kib, baseline_kib + 1024)
        << "peak " << peak_kib << " KiB among 200,000 files, " << baseline_kib << " KiB without";
  }
#else
  (void)peak_kib;
  (void)baseline_kib;
#endif
  // The few passes of a run (for a step's journal, for leftovers, for the
  // outputs' names, for what is left of an earlier tree); a pass for each
  // look-up would make 251 of them.
  if (access("/usr/bin/strace", X_OK) == 0) {
    const std::string log = board.scratch_ / "trace.log";
    first_run({"/usr/bin/strace", "-f", "-qq", "-y", "-o", log, "-e", "trace=getdents64", "-e",
               "signal=none"},
              true);
    const long pass = CallsOfOnePass(out);
    const long calls = CallsOn(ReadHostFile(log), std::filesystem::canonical(out).string());
    EXPECT_GT(calls, 0);
    EXPECT_LE(calls, 8 * pass) << calls << " reads of the directory, " << pass << " in one pass";
  }
  first_run({});
  std::map<std::string, std::string> files = board.OutFiles();
  EXPECT_EQ(files.count("KRO!1.007"), 0u);
  EXPECT_EQ(files["kro!1.007"],
            DosLines({"Files in Menu 6", "000", "8", "1", "Area", "14", kNoFiles}));
  EXPECT_EQ(files.count("KRO!1.250"), 1u);
  EXPECT_EQ(files.size(), 200000u + 1 + 1 + 251);  // the config, KRO!TBLE, the menus
}

std::string AccessAcl(const std::string& path, int* error_number) {
  *error_number = 0;
  ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
  if (size < 0) {
    *error_number = errno;
    return "";
  }
  std::string acl(static_cast<std::size_t>(size), '\0');
  size = getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
  acl.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  return acl;
}

TEST(OutputDirectoryAttackTest, AclsAreCopiedWholeAndNoneIsAdded) {
  // ext4 keeps an attribute in a block of 4 KiB; tmpfs takes larger ones.
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
  Board board(base);
  SmallBoard(&board);
  board.Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BArea") +
                             DirRecord("", "C:\\NONE\\", "AFlat"));
  board.Put("out/KRO!1.001", "earlier menu\r\n");
  const std::string table = board.scratch_ / "out/KRO!TBLE";
  const std::string root_menu = board.scratch_ / "out/KRO!1.000";
  const std::string sub_menu = board.scratch_ / "out/KRO!1.001";
  // 600 named users: over 4,096 bytes, which a reading of the ACL in one
  // buffer of that size would drop.
  const std::string large = Acl(10000, 600, 6, 6);
  if (setxattr(table.c_str(), "system.posix_acl_access", large.data(), large.size(), 0) != 0) {
    GTEST_SKIP() << "this file system takes no ACL of 600 entries: " << std::strerror(errno);
  }
  // Execute rights granted through the ACL go as the mode's do.
  const std::string executable = Acl(4321, 1, 7, 7);
  ASSERT_EQ(setxattr(sub_menu.c_str(), "system.posix_acl_access", executable.data(),
                     executable.size(), 0),
            0);
  // A default ACL on the directory must not give a replaced file an ACL it
  // never had.
  const std::string inherited = Acl(65534, 1, 6, 6);
  ASSERT_EQ(setxattr((board.scratch_ / "out").c_str(), "system.posix_acl_default", inherited.data(),
                     inherited.size(), 0),
            0);
  ASSERT_EQ(chmod(root_menu.c_str(), 0640), 0);

  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 0) << result.errors;
  int error_number = 0;
  EXPECT_EQ(AccessAcl(table, &error_number), large);
  EXPECT_EQ(AccessAcl(sub_menu, &error_number), Acl(4321, 1, 6, 6));
  EXPECT_EQ(AccessAcl(root_menu, &error_number), "");
  EXPECT_EQ(error_number, ENODATA);
  struct stat status;
  ASSERT_EQ(stat(root_menu.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(sub_menu.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0111, 0u);
  EXPECT_EQ(ReadHostFile(table), "1\r\n");
}

TEST(OutputDirectoryAttackTest, LeftoversAreOnlyTheProgramsOwnNames) {
  // Not any non-directory named like a temporary is removed, whatever its
  // prefix or letter case: only the program's own names.
  for (Runner runner : Runners()) {
    Board board;
    SmallBoard(&board);
    const std::vector<std::string> others = {
        "notes.kroveve-ffffffffffff~",        "U.KROVEVE-EEEEEEEEEEEE~",
        "KRO!1.000.KROVEVE-ABCDEFGHIJKL~",    "kro!1.000.KROVEVE-abcdefghijkl~",
        "KRO!VEVE.CFG.kroveve-abcdefghijkl~", "KRO!1.000.kroveve-ABCDEFGHIJKL~"};
    for (const std::string& name : others) board.Put("out/" + name, "someone else's");
    board.Put("out/KRO!TBLE.kroveve-0123456789ab~", "left by a run killed outright");
    board.Put("out/KRO!12.345.kroveve-zzzzzzzzzzzz~", "left too");
    // An earlier file reused in its own letter case names its temporary so.
    board.Put("out/kro!1.000.kroveve-abcdefghijkl~", "left in lower case");
    OpenTo(&board, runner);
    RunResult result = RunAs(&board, runner);
    EXPECT_EQ(result.status, 0) << Named(runner);
    std::vector<std::string> expected = others;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Temporaries(&board), expected) << Named(runner);
  }
}

// A run of root's whose conference list comes down a pipe (line 31 of the
// data file empty): between two records it waits there with KRO!TBLE still
// being written, so the owner of the directory acts at a known point.
class PipedRun {
 public:
  // `wrapper`, when given, is the command line the program is run by.
  explicit PipedRun(Board* board, std::vector<std::string> wrapper = {}) : board_(board) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    fcntl(pipe_ends[1], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> variables;
    for (const auto& [name, value] : board->environment_) variables.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    const std::string console = board->scratch_ / "console.out";
    const std::string errors = board->scratch_ / "errors.out";
    const std::string out = board->scratch_ / "out";
    child_ = fork();
    if (child_ == 0) {
      dup2(pipe_ends[0], 0);
      dup2(open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      dup2(open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      if (chdir(out.c_str()) != 0) _exit(120);
      wrapper.push_back(KROVEVE_BINARY);
      std::vector<char*> argv;
      for (std::string& argument : wrapper) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execve(argv[0], argv.data(), environment.data());
      _exit(121);
    }
    close(pipe_ends[0]);
    input_ = pipe_ends[1];
  }
  ~PipedRun() {
    if (child_ > 0) Kill();
  }
  void Send(const std::string& text) {
    ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Waits up to 20 s for `ready`; false when it never was.
  static bool WaitUntil(const std::function<bool()>& ready) {
    for (int i = 0; i < 2000; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string Console() const { return ReadHostFile(board_->scratch_ / "console.out"); }
  // Ends the list and waits for the run to end.
  RunResult Finish() {
    close(input_);
    int wait_status = 0;
    waitpid(child_, &wait_status, 0);
    child_ = -1;
    RunResult result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.console = Console();
    result.errors = ReadHostFile(board_->scratch_ / "errors.out");
    return result;
  }
  void Kill() {
    kill(child_, SIGKILL);
    Finish();
  }

 private:
  Board* board_;
  pid_t child_ = -1;
  int input_ = -1;
};

// The name in the output directory of a temporary of `output` (in any
// letter case), or "".
std::string TemporaryOf(Board* board, const std::string& output) {
  for (const std::string& name : Temporaries(board)) {
    if (name.size() > output.size() &&
        CompareIgnoringCase(name.substr(0, output.size() + 9), output + ".kroveve-") == 0) {
      return name;
    }
  }
  return "";
}

// A board whose conference list the run reads from standard input: the
// first conference as SmallBoard's, a second whose areas are the output
// directory itself and whose menu's listing file is KRO!TBLE, a third that
// only marks the second done.
void PipedBoard(Board* board) {
  SmallBoard(board);
  board->Put("c/pcb/pcboard.dat", HostDataFile(""));
  board->environment_["KROVEVE_DRIVE_D"] = board->scratch_.path();
  board->Put("c/dir2.lst", DirRecord("KRO!TBLE", "", "AMenu") +
                               DirRecord("", "D:\\OUT\\", "BHere") +
                               DirRecord("", "D:\\OUT\\", "AOutputs"));
  board->Put("c/dir3.lst", DirRecord("", "C:\\NONE\\", "AArea"));
}

const std::string kFirst = ConferenceList({{"Main", "C:\\DIR.LST"}});
const std::string kRest = ConferenceList({{"Second", "C:\\DIR2.LST"}, {"Third", "C:\\DIR3.LST"}});

TEST(OutputDirectoryAttackTest, WhatIsPutAtATemporarysNameIsNeitherReadNorSized) {
  // KRO!TBLE's temporary read as a listing file must not be opened by its
  // name: a hard link there to a root-only file would put its first line in
  // a menu, a FIFO or a directory would be opened. Nor may it be sized by
  // stat() of that name, or a summary of the output directory would count
  // the size of whatever a link there leads to.
  const off_t kSecretSize = 1234567;
  const struct {
    const char* label;
    std::function<void(Board*, const std::string&)> plant;
  } kPlants[] = {
      {"a hard link to a secret",
       [](Board* b, const std::string& at) {
         std::filesystem::create_hard_link(b->scratch_ / "secret", at);
       }},
      {"a symbolic link to a secret",
       [](Board* b, const std::string& at) {
         std::filesystem::create_symlink(b->scratch_ / "secret", at);
       }},
      {"a FIFO", [](Board*, const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
      {"a directory", [](Board*, const std::string& at) { std::filesystem::create_directory(at); }},
  };
  // The same run with nothing planted.
  Board reference;
  PipedBoard(&reference);
  RunResult expected = reference.RunHere(kFirst + kRest);
  ASSERT_EQ(expected.status, 0) << expected.errors;
  const std::map<std::string, std::string> expected_files = reference.OutFiles();

  for (const auto& plant : kPlants) {
    Board board;
    PipedBoard(&board);
    board.Put("secret", kSecret);
    ASSERT_EQ(truncate((board.scratch_ / "secret").c_str(), kSecretSize), 0);
    chmod((board.scratch_ / "secret").c_str(), 0600);
    PipedRun run(&board);
    run.Send(kFirst);
    std::string temporary;
    ASSERT_TRUE(PipedRun::WaitUntil([&] {
      temporary = TemporaryOf(&board, "KRO!TBLE");
      return !temporary.empty();
    })) << plant.label;
    // The owner takes the run's file aside, plants, and once the run has
    // read the second conference puts it back, so that the final step finds
    // its own file and puts the tree in place.
    const std::string at = board.scratch_ / ("out/" + temporary);
    const std::string aside = board.scratch_ / "aside";
    ASSERT_EQ(rename(at.c_str(), aside.c_str()), 0);
    plant.plant(&board, at);
    run.Send(kRest);
    EXPECT_TRUE(PipedRun::WaitUntil([&] {
      return run.Console().find(ReportLine(2, "Third", "C:\\DIR3.LST")) != std::string::npos;
    })) << plant.label
        << ": " << run.Console();
    std::filesystem::remove(at);
    ASSERT_EQ(rename(aside.c_str(), at.c_str()), 0);
    RunResult result = run.Finish();
    EXPECT_EQ(result.status, 0) << plant.label << ": " << result.errors;
    // The listing file is another file now: not the run's to read.
    std::string console = expected.console;
    const std::string second = ReportLine(1, "Second", "C:\\DIR2.LST\r\n");
    console.insert(console.find(second) + second.size(), "WARNING : Cannot open KRO!TBLE\r\n");
    EXPECT_EQ(result.console, console) << plant.label;
    EXPECT_EQ(board.OutFiles(), expected_files) << plant.label;
  }
}

TEST(OutputDirectoryAttackTest, TheLeftoversOfAKilledRunInALowerCaseTreeGo) {
  // A tree restored from a DOS copy is in lower case, and so are the names
  // of its temporaries: those of a run killed outright must be removed by
  // the next run, whose summary of the directory must not count them as
  // files.
  auto lower_case_board = [](Board* b) {
    PipedBoard(b);
    std::filesystem::rename(b->scratch_ / "out/KRO!TBLE", b->scratch_ / "out/kro!tble");
    std::filesystem::rename(b->scratch_ / "out/KRO!1.000", b->scratch_ / "out/kro!1.000");
    b->Put("out/kro!2.000", "earlier second root\r\n");
    b->Put("out/KRO!VEVE.CFG.kroveve-abcdefghijkl~", "someone else's");
  };
  Board reference;
  lower_case_board(&reference);
  RunResult expected = reference.RunHere(kFirst + kRest);
  ASSERT_EQ(expected.status, 0) << expected.errors;

  Board board;
  lower_case_board(&board);
  {
    PipedRun run(&board);
    run.Send(kFirst);
    // Killed with the first tree finished and KRO!TBLE being written.
    ASSERT_TRUE(PipedRun::WaitUntil([&] {
      return !TemporaryOf(&board, "KRO!TBLE").empty() &&
             !TemporaryOf(&board, "KRO!1.001").empty() &&
             run.Console().find(ReportLine(0, "Main", "C:\\DIR.LST\r\n")) != std::string::npos;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.Kill();
  }
  const std::string table_left = TemporaryOf(&board, "KRO!TBLE");
  ASSERT_EQ(table_left.rfind("kro!tble.kroveve-", 0), 0u) << table_left;
  const std::string root_left = TemporaryOf(&board, "KRO!1.000");
  ASSERT_EQ(root_left.rfind("kro!1.000.kroveve-", 0), 0u) << root_left;

  // The viewer names the run's own leftovers as the run takes them.
  RunResult shown =
      RunBinary(KROVEVE_SHOW_BINARY, board.scratch_ / "out", {}, "", Output::kCaptured);
  std::string upper_table = table_left, upper_root = root_left;
  for (char& c : upper_table) c = UpperAscii(c);
  for (char& c : upper_root) c = UpperAscii(c);
  const std::string removes =
      ":0: a temporary file left by a run that did not finish; the next run in this directory "
      "removes it\n";
  EXPECT_NE(shown.errors.find(upper_table + removes), std::string::npos) << shown.errors;
  EXPECT_NE(shown.errors.find(upper_root + removes), std::string::npos) << shown.errors;
  EXPECT_EQ(shown.errors.find("KRO!VEVE.CFG.KROVEVE-"), std::string::npos) << shown.errors;

  RunResult result = board.RunHere(kFirst + kRest);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.console, expected.console);
  EXPECT_EQ(Temporaries(&board), std::vector<std::string>{"KRO!VEVE.CFG.kroveve-abcdefghijkl~"});
  // The summaries of the output directory count what the reference did.
  EXPECT_EQ(board.OutFiles(), reference.OutFiles());
}

TEST(OutputDirectoryAttackTest, DosDeviceNamesAreNeverOpened) {
  // Files of those names on a POSIX disk are not what DOS would open.
  Board board;
  SmallBoard(&board);
  board.Put("c/dir.lst", DirRecord("C:\\PCB\\CON", "", "AMenu") + DirRecord("", "", "BArea") +
                             DirRecord("c:\\pcb\\Con.Txt", "", "AOther") +
                             DirRecord("", "", "BArea") +
                             DirRecord("", "C:\\PCB\\COM1\\", "ADevice area"));
  board.Put("c/pcb/CON", "from the file CON\r\n");
  board.Put("c/pcb/con.txt", "from the file con.txt\r\n");
  board.Put("c/pcb/COM1/a.zip", "12345");
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, kBannerLines + ReportLine(0, "Main", "C:\\DIR.LST\r\n") +
                                "WARNING : Cannot open C:\\PCB\\CON\r\n"
                                "WARNING : Cannot open c:\\pcb\\Con.Txt\r\n");
  EXPECT_EQ(board.OutFiles()["KRO!1.000"],
            DosLines({"", "NOT", "0", "4", "Main menu", "Menu", "Other", "Device area", "6", "M001",
                      "M002", "5", "All areas", "", "", kNoFiles}));
}

TEST(OutputDirectoryAttackTest, AThreadThatCannotStartMeansFewerReaders) {
#ifdef KROVEVE_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  // Under 128 MiB of address space 200 threads cannot all start: the run
  // goes on with fewer rather than aborting (status 134).
  Board board;
  MakeLargeBoard(&board, 2, 100, 10, 3, "Main menu");
  board.environment_["KROVEVE_JOBS"] = "1";
  RunResult one = board.RunHere();
  ASSERT_EQ(one.status, 0);
  const std::map<std::string, std::string> expected = board.OutFiles();
  board.environment_["KROVEVE_JOBS"] = "200";
  RunResult limited = RunThroughShell(&board, "ulimit -v 131072");
  EXPECT_EQ(limited.status, 0) << limited.errors;
  EXPECT_EQ(limited.console, one.console);
  EXPECT_EQ(board.OutFiles(), expected);
}

TEST(OutputDirectoryAttackTest, AMemoryLimitMeansFewerReadersNotAFailedRun) {
#ifdef KROVEVE_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  // Readers on 8 MiB stacks, each with a 64 MiB malloc arena, would take the
  // address space the writer needs, and the run would end with 008. A limit
  // on data alone (ulimit -d) counts the readers' stacks and heaps alike.
  Board board;
  MakeLargeBoard(&board, 100, 500, 500, 2, "Main menu");
  board.environment_["KROVEVE_JOBS"] = "1";
  RunResult one = board.RunHere();
  ASSERT_EQ(one.status, 0) << one.errors;
  const std::map<std::string, std::string> expected = board.OutFiles();
  struct LimitCase {
    const char* limit;  // as ulimit sets it, in KiB: -v address space, -d data
    const char* jobs;
  };
  const LimitCase cases[] = {
      {"-v 150000", "32"},  {"-v 150000", "200"},  // ulimit -v 150000
      {"-v 262144", "32"},                         // LimitAS=256M
      {"-v 40000", "32"},                          // room for the writer alone
      {"-d 150000", "200"}, {"-d 262144", "32"},   // LimitDATA=256M
      {"-d 30000", "32"},                          // room for the writer alone
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(std::string("ulimit ") + c.limit + ", KROVEVE_JOBS=" + c.jobs);
    board.environment_["KROVEVE_JOBS"] = c.jobs;
    RunResult limited = RunThroughShell(&board, std::string("ulimit ") + c.limit);
    // The outputs are megabytes: a difference is told by the last error.
    const std::string last =
        limited.errors.substr(limited.errors.rfind('\n', limited.errors.size() - 2) + 1);
    EXPECT_EQ(limited.status, 0) << last;
    EXPECT_TRUE(limited.console == one.console) << last;
    // Over the tree of the first run, its files are now unchanged.
    EXPECT_TRUE(WithoutRunDone(limited.errors) == WithoutRunDone(one.errors)) << last;
    EXPECT_TRUE(board.OutFiles() == expected);
  }
}

TEST(OutputDirectoryAttackTest, NoMemoryForTheRegistryOfTemporariesIsNotEnoughMemory) {
#ifdef KROVEVE_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  // The registry of temporaries is reserved at start; without its memory
  // the run must say not enough memory, not 004, too many open files.
  Board board;
  SmallBoard(&board);
  board.environment_["KROVEVE_JOBS"] = "1";
  for (const char* limit : {"6000", "10000"}) {
    SCOPED_TRACE(std::string("ulimit -v ") + limit);
    RunResult limited = RunThroughShell(&board, std::string("ulimit -v ") + limit);
    EXPECT_EQ(limited.status, 8) << limited.errors;
    EXPECT_NE(limited.errors.find("not enough memory"), std::string::npos) << limited.errors;
    EXPECT_EQ(board.OutFiles()["KRO!TBLE"], "earlier table\r\n");
    EXPECT_TRUE(Temporaries(&board).empty());
  }
}

}  // namespace

namespace {

// PipedBoard's shape, but the second conference's menu reads the finished
// KRO!1.001 back as its listing file.
void ReadBackBoard(Board* board) {
  SmallBoard(board);
  board->Put("c/pcb/pcboard.dat", HostDataFile(""));
  board->environment_["KROVEVE_DRIVE_D"] = board->scratch_.path();
  board->Put("c/dir2.lst",
             DirRecord("KRO!1.001", "", "AMenu") + DirRecord("", "D:\\OUT\\", "BHere"));
  board->Put("c/dir3.lst", DirRecord("", "C:\\NONE\\", "AArea"));
}

// Plants at KRO!1.001's finished temporary once the first conference is
// read, with `plant`; the run must end with 005, having read nothing of
// the plant, and leave the earlier tree as it was.
using Plant =
    std::function<void(const std::string& at, const std::string& aside, const std::string& secret)>;
void PlantAtAFinishedTemporary(const Plant& plant_at, bool replaces,
                               const std::vector<std::string>& wrapper, const std::string& where) {
  Board board;
  ReadBackBoard(&board);
  if (replaces) board.Put("out/KRO!1.001", "an earlier menu\r\n");
  board.Put("secret", kSecret);
  const std::map<std::string, std::string> earlier = board.OutFiles();
  PipedRun run(&board, wrapper);
  run.Send(kFirst);
  // Finished: given its mode, which is 0600 while it is written.
  std::string temporary;
  ASSERT_TRUE(PipedRun::WaitUntil([&] {
    temporary = TemporaryOf(&board, "KRO!1.001");
    struct stat status;
    return run.Console().find(ReportLine(0, "Main", "C:\\DIR.LST")) != std::string::npos &&
           !temporary.empty() &&
           lstat((board.scratch_ / ("out/" + temporary)).c_str(), &status) == 0 &&
           (status.st_mode & 07777) != 0600;
  })) << where;
  const std::string at = board.scratch_ / ("out/" + temporary);
  plant_at(at, board.scratch_ / "aside", board.scratch_ / "secret");
  run.Send(kRest);
  RunResult result = run.Finish();
  EXPECT_EQ(result.status, 5) << where << ": " << result.errors;
  EXPECT_NE(result.console.find("WARNING : Cannot open KRO!1.001\r\n"), std::string::npos)
      << where << ": " << result.console;
  EXPECT_TRUE(result.console.ends_with("\r\nRuntime error 005 at closing KRO!1.001.\r\n"))
      << where << ": " << result.console;
  EXPECT_EQ(result.console.find("secret"), std::string::npos) << where;
  // What the owner put there is the owner's; the rest is the earlier tree.
  std::map<std::string, std::string> files = board.OutFiles();
  files.erase(temporary);
  EXPECT_EQ(files, earlier) << where;
}

TEST(OutputDirectoryAttackTest, APlantAtAFinishedTemporaryIsNeitherReadNorPublished) {
  // A finished temporary holds no descriptor: once the owner of the
  // directory deletes it, a link or a file made at its name may get its
  // inode number. Only the run's own file, as the run left it, may be read
  // back or put in place; anything else ends the run with 005 and the
  // earlier tree whole.
  // The run's bytes and mode in another file at `at`; the run's file moved
  // to `aside`, or removed first (its inode free to be given again).
  auto copy_of = [](const std::string& at, const std::string& aside) {
    struct stat status;
    EXPECT_EQ(lstat(at.c_str(), &status), 0);
    const std::string bytes = ReadHostFile(at);
    if (aside.empty()) {
      std::filesystem::remove(at);
    } else {
      EXPECT_EQ(rename(at.c_str(), aside.c_str()), 0);
    }
    WriteHostFile(at, bytes);
    chmod(at.c_str(), status.st_mode & 07777);
  };
  const struct {
    const char* label;
    Plant plant;
    bool needs_root;
  } kPlants[] = {
      {"a symbolic link to a secret, on the freed inode",
       [](const std::string& at, const std::string&, const std::string& secret) {
         std::filesystem::remove(at);
         std::filesystem::create_symlink(secret, at);
       },
       false},
      {"another file of one link, the run's moved aside",
       [&](const std::string& at, const std::string& aside, const std::string&) {
         copy_of(at, aside);
       },
       false},
      {"a copy by another user, on the freed inode",
       [&](const std::string& at, const std::string&, const std::string&) {
         copy_of(at, "");
         EXPECT_EQ(chown(at.c_str(), kNobody, kNobody), 0);
       },
       true},
      {"a directory",
       [](const std::string& at, const std::string&, const std::string&) {
         std::filesystem::remove(at);
         std::filesystem::create_directory(at);
       },
       false},
  };
  // Each with the exchange of two names, and where the file system refuses
  // it, and hard links too.
  std::vector<std::pair<std::string, std::vector<std::string>>> routes = {{"an exchange", {}}};
#ifdef KROVEVE_FAIL_SYSTEM_CALLS
  const std::string no_exchange[] = {KROVEVE_FAIL_SYSTEM_CALLS, std::to_string(EINVAL),
                                     "renameat2"};
  const std::string no_link[] = {KROVEVE_FAIL_SYSTEM_CALLS, std::to_string(EPERM), "link"};
  routes.push_back({"no exchange", {std::begin(no_exchange), std::end(no_exchange)}});
  routes.push_back({"no exchange and no links", {std::begin(no_exchange), std::end(no_exchange)}});
  routes.back().second.insert(routes.back().second.end(), std::begin(no_link), std::end(no_link));
#endif
  for (const auto& [route, wrapper] : routes) {
    for (const bool replaces : {false, true}) {
      for (const auto& plant : kPlants) {
        if (plant.needs_root && !IsRoot()) continue;
        const std::string where = std::string(plant.label) + ", " + route +
                                  (replaces ? ", over an earlier file" : ", at a free name");
        PlantAtAFinishedTemporary(plant.plant, replaces, wrapper, where);
      }
    }
  }
}

}  // namespace
