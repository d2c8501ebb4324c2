// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Attacks on a run from its own output directory and from the machine: what
// someone who can write the lister's directory plants there, limits that
// make the system calls fail, signals, and a small stack. Each test shows
// the attack failing; many need root and skip elsewhere.
#include "hostile_output.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "check_agrees.h"

namespace {

TEST(HostileOutputTest, LinksAndFifosAtPredictableNamesAreNeverFollowed) {
  // Temporaries at a name another user can guess (NAME.<pid>~): a link
  // there must not make a root run overwrite any file, nor a FIFO make it
  // hang.
  Board board;
  SmallBoard(&board);
  board.Put("victim", "precious\n");
  std::string victim = board.scratch_ / "victim";
  RunResult result =
      RunThroughShell(&board, "ln -s '" + victim + "' \"KRO!TBLE.$$~\"; ln -s '" + victim +
                                  "' \"KRO!1.000.$$~\"; mkfifo \"KRO!1.001.$$~\"; ln -s '" +
                                  victim + "' KRO!1.002");
  EXPECT_EQ(result.status, 0) << result.console;
  EXPECT_EQ(ReadHostFile(victim), "precious\n");
  EXPECT_EQ(ReadHostFile(board.scratch_ / "out/KRO!TBLE"), "1\r\n");
  EXPECT_EQ(ReadHostFile(board.scratch_ / "out/KRO!1.000"), kSmallRoot);
  // What was planted stays as it was (reading the FIFO would wait for ever).
  int planted = 0;
  for (auto& entry : std::filesystem::directory_iterator(board.scratch_ / "out")) {
    if (entry.path().filename().string().find('~') != std::string::npos) {
      EXPECT_TRUE(entry.is_symlink() || entry.is_fifo()) << entry.path();
      ++planted;
    }
  }
  EXPECT_EQ(planted, 3);
  struct stat status;
  ASSERT_EQ(lstat((board.scratch_ / "out/KRO!TBLE").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST(HostileOutputTest, TemporariesOfAKilledRunAreRemovedByTheNext) {
  Board board;
  SmallBoard(&board);
  board.Put("out/KRO!TBLE.kroveve-0123456789ab~", "left by a run killed outright");
  board.Put("out/KRO!1.000.kroveve-zzzzzzzzzzzz~", "left too");
  board.Put("out/notes.kroveve-short~", "not of the form: stays");
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Temporaries(&board), std::vector<std::string>{"notes.kroveve-short~"});
}

TEST(HostileOutputTest, ASecondRunInTheSameDirectoryWaitsForTheFirst) {
  Board board;
  SmallBoard(&board);
  // The test holds the lock a first run would hold.
  int held = open((board.scratch_ / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunResult result;
  std::thread second([&] { result = board.RunHere(); });
  std::string errors_path = board.scratch_ / "errors.out";
  const std::string waiting =
      "kroveve: another run is writing in this directory; waiting for it to end\n";
  for (int i = 0; i < 1000 && ReadHostFile(errors_path) != waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadHostFile(errors_path), waiting);
  EXPECT_EQ(ReadHostFile(board.scratch_ / "out/KRO!TBLE"), "earlier table\r\n");
  close(held);
  second.join();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors,
            waiting + "kroveve: 3 files: 1 new, 2 replaced, 0 unchanged; 0 removed\n");
  EXPECT_EQ(board.OutFiles()["KRO!TBLE"], "1\r\n");
}

TEST(HostileOutputTest, ALockWaitOfNoSecondsGivesUpAtOnceWithoutAWarning) {
  // 0 is a wait like any other, not a value to warn of and replace with
  // the default 300 s.
  Board board;
  SmallBoard(&board);
  board.environment_["KROVEVE_LOCK_WAIT"] = "0";
  RunResult free = board.RunHere();
  EXPECT_EQ(free.status, 0);
  EXPECT_EQ(free.errors, "kroveve: 3 files: 1 new, 2 replaced, 0 unchanged; 0 removed\n");
  board.Put("out/KRO!TBLE", "earlier table\r\n");
  int held = open((board.scratch_ / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  RunResult result = RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured,
                                {}, {"/usr/bin/timeout", "-s", "KILL", "60"});
  const auto waited = std::chrono::steady_clock::now() - start;
  close(held);
  EXPECT_EQ(result.status, 33);
  EXPECT_EQ(result.errors,
            "kroveve: another run is writing in this directory; waiting for it to end\n"
            "kroveve: the directory is still locked after 0 s (KROVEVE_LOCK_WAIT): another run, "
            "or anyone who can read the directory, holds its lock; no file was changed\n"
            "kroveve: runtime error 033 at creating KRO!TBLE: KRO!TBLE: the directory is locked "
            "by another process\n");
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(ReadHostFile(board.scratch_ / "out/KRO!TBLE"), "earlier table\r\n");
}

// An earlier output that no run may replace (chattr +i or +a) once failed
// the final step, after every other output was put in place and taken
// back: the output now fails when it is finished with other bytes, before
// anything is replaced, and --check foresees the same runtime error. One
// that the run repeats byte for byte stays, and the run succeeds. The
// final step would end in the same words and files, so the run's calls
// tell: no output is renamed, swapped or linked into place.
TEST(HostileOutputTest, AnOutputThatCannotBeReplacedEndsTheRunBeforeTheFinalStep) {
  if (!IsRoot() || access("/usr/bin/chattr", X_OK) != 0 || access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "needs root, chattr and strace";
  }
  const struct {
    const char* file;
    const char* flag;
    const char* words;
    bool repeated;  // the earlier file holds what the run writes
  } kCases[] = {
      {"KRO!TBLE", "i", "immutable", false},
      {"KRO!TBLE", "a", "append-only", false},
      {"KRO!1.000", "i", "immutable", false},
      {"KRO!1.000", "i", "immutable", true},
  };
  for (const auto& c : kCases) {
    const std::string label = std::string(c.file) + " +" + c.flag + (c.repeated ? " repeated" : "");
    Board board;
    SmallBoard(&board);
    if (c.repeated) {
      ASSERT_EQ(board.RunHere().status, 0);
    }
    const std::string path = board.scratch_ / ("out/" + std::string(c.file));
    const std::string chattr = std::string("/usr/bin/chattr -") + c.flag + " '" + path + "'";
    if (std::system(
            ("/usr/bin/chattr +" + std::string(c.flag) + " '" + path + "' 2>/dev/null").c_str()) !=
        0) {
      GTEST_SKIP() << "this file system has no immutable files";
    }
    if (c.repeated) board.Put("out/KRO!TBLE", "earlier table\r\n");
    const std::map<std::string, std::string> before = board.OutFiles();
    RunResult check =
        RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--check"});
    const std::string log = board.scratch_ / "trace.log";
    std::map<std::string, std::string> environment = board.environment_;
#ifdef KROVEVE_SANITIZED
    // LeakSanitizer stops the process's threads with ptrace, which a traced
    // process cannot take.
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
    RunResult result = RunKroveve(board.scratch_ / "out", environment, "", Output::kCaptured, {},
                                  {"/usr/bin/strace", "-f", "-qq", "-o", log, "-e", "signal=none",
                                   "-e", "trace=rename,renameat,renameat2,link,linkat"});
    const std::string calls = ReadHostFile(log);
    const std::map<std::string, std::string> after = board.OutFiles();
    EXPECT_EQ(std::system(chattr.c_str()), 0);
    EXPECT_EQ(Temporaries(&board), std::vector<std::string>{}) << label;
    if (c.repeated) {
      EXPECT_EQ(result.status, 0) << label << result.errors;
      EXPECT_EQ(after.at(c.file), before.at(c.file)) << label;
      EXPECT_EQ(after.at("KRO!TBLE"), "1\r\n") << label;
      EXPECT_EQ(check.status, 0) << label << check.errors;
      const std::string named = std::string("/") + c.file + "\"";  // its name, not a temporary's
      EXPECT_EQ(calls.find(named), std::string::npos) << label << "\n" << calls;
      continue;
    }
    EXPECT_EQ(calls, "") << label;
    const std::string error = std::string("runtime error 005 at closing ") + c.file + ": " + path +
                              ": the earlier file is " + c.words + " (chattr +" + c.flag +
                              "), so no run can replace it, root neither; chattr -" + c.flag + " " +
                              path + " lifts it\n";
    EXPECT_EQ(result.status, 5) << label;
    EXPECT_EQ(result.console.substr(result.console.rfind("Runtime")),
              std::string("Runtime error 005 at closing ") + c.file + ".\r\n")
        << label;
    EXPECT_EQ(result.errors, "kroveve: " + error) << label;
    EXPECT_EQ(after, before) << label;
    EXPECT_EQ(check.status, 3) << label;
    EXPECT_EQ(check.errors.substr(0, check.errors.find('\n') + 1), "kroveve: " + error) << label;
  }
}

TEST(HostileOutputTest, AReplacedFileKeepsOwnerGroupAndMode) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give files to other owners";
  Board board;
  SmallBoard(&board);
  std::string table = board.scratch_ / "out/KRO!TBLE";
  std::string root_menu = board.scratch_ / "out/KRO!1.000";
  // The files of the directory's owner, the lister's account.
  ASSERT_EQ(chown((board.scratch_ / "out").c_str(), 1234, 1234), 0);
  ASSERT_EQ(chown(table.c_str(), 1234, 2345), 0);
  ASSERT_EQ(chmod(table.c_str(), 0640), 0);
  ASSERT_EQ(chown(root_menu.c_str(), 1234, 1234), 0);
  ASSERT_EQ(chmod(root_menu.c_str(), 06750), 0);
  ASSERT_EQ(board.RunHere().status, 0);

  struct stat status;
  ASSERT_EQ(stat(table.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 2345u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadHostFile(table), "1\r\n");
  // A menu is data: the owner stays, the execute and set-id bits do not.
  ASSERT_EQ(stat(root_menu.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(HostileOutputTest, AReplacedFileKeepsItsAcl) {
  Board board;
  SmallBoard(&board);
  std::string table = board.scratch_ / "out/KRO!TBLE";
  ASSERT_EQ(chmod(table.c_str(), 0640), 0);
  const std::string acl = Acl(4321, 1, 4, 4);  // user 4321 may read
  if (setxattr(table.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system takes no ACL: " << std::strerror(errno);
  }
  ASSERT_EQ(board.RunHere().status, 0);
  EXPECT_EQ(ReadHostFile(table), "1\r\n");
  char kept[256];
  ssize_t size = getxattr(table.c_str(), "system.posix_acl_access", kept, sizeof kept);
  ASSERT_GT(size, 0) << std::strerror(errno);
  EXPECT_EQ(std::string(kept, static_cast<std::size_t>(size)), acl);
  struct stat status;
  ASSERT_EQ(stat(table.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);  // the mask's bits are the group's
}

// Lets a run as another user read the board and write in its output
// directory, as a shared lister directory is.
void OpenToOtherUsers(Board* board) {
  for (auto& entry : std::filesystem::recursive_directory_iterator(board->scratch_.path())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  chmod(board->scratch_.path().c_str(), 0755);
  chmod((board->scratch_ / "out").c_str(), 0777);
}

TEST(HostileOutputTest, AnotherUsersSetuidFileLosesItsSetuidBit) {
  if (!IsRoot() || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  Board board;
  SmallBoard(&board);
  OpenToOtherUsers(&board);
  std::string table = board.scratch_ / "out/KRO!TBLE";
  ASSERT_EQ(chown(table.c_str(), 1234, 1234), 0);
  ASSERT_EQ(chmod(table.c_str(), 04755), 0);
  RunResult result =
      RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {},
                 {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  if (result.console.rfind(kBannerLines, 0) != 0) {
    GTEST_SKIP() << "the binary cannot be run as nobody from here (status " << result.status << ")";
  }
  EXPECT_EQ(result.status, 0);
  struct stat status;
  ASSERT_EQ(stat(table.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST(HostileOutputTest, AFileOfTheRunsOwnUserKeepsItsOtherGroup) {
  // The lister's group may be the only one that can read the menus; a run
  // by their owner, not root, must not hand them to its own primary group.
  if (!IsRoot() || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  Board board;
  SmallBoard(&board);
  OpenToOtherUsers(&board);
  std::string table = board.scratch_ / "out/KRO!TBLE";
  ASSERT_EQ(chown(table.c_str(), 65534, 2345), 0);
  ASSERT_EQ(chmod(table.c_str(), 0640), 0);
  RunResult result =
      RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {},
                 {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--groups=2345"});
  if (result.console.rfind(kBannerLines, 0) != 0) {
    GTEST_SKIP() << "the binary cannot be run as nobody from here (status " << result.status << ")";
  }
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(ReadHostFile(table), "1\r\n");
  struct stat status;
  ASSERT_EQ(stat(table.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 2345u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// In a sticky directory that anyone may write in (1777), another user can
// put a file at an output's name before the run: only a file of the run's
// user or of the directory's owner hands its owner, group and mode on. A
// plant is replaced by a file of the run's own, standard error naming the
// plant's owner; the next run keeps that file and says nothing.
TEST(HostileOutputTest, AFilePlantedByAnotherUserHandsNothingOn) {
  if (!IsRoot() || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to plant files as another user";
  }
  Board board;
  SmallBoard(&board);
  OpenToOtherUsers(&board);
  const std::string out = board.scratch_ / "out";
  ASSERT_EQ(chown(out.c_str(), 1234, 1234), 0);
  ASSERT_EQ(chmod(out.c_str(), 01777), 0);
  // The directory's owner's table, readable by the lister's group only.
  const std::string table = out + "/KRO!TBLE";
  ASSERT_EQ(chown(table.c_str(), 1234, 2345), 0);
  ASSERT_EQ(chmod(table.c_str(), 0640), 0);
  // nobody's empty files, writable by all, at the menus' names.
  std::filesystem::remove(out + "/KRO!1.000");
  ASSERT_EQ(std::system(("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
                         "/bin/sh -c \"umask 0 && : > '" +
                         out + "/KRO!1.000' && : > '" + out + "/KRO!1.001'\"")
                            .c_str()),
            0);
  struct stat status;
  ASSERT_EQ(stat((out + "/KRO!1.001").c_str(), &status), 0);
  ASSERT_EQ(status.st_uid, 65534u);
  ASSERT_EQ(status.st_mode & 07777, 0666u);
  const std::string nobody = getpwuid(65534) != nullptr ? getpwuid(65534)->pw_name : "65534";

  RunResult check =
      RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--check"});
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 0) << result.errors;
  ExpectAgreement(check, result);
  const std::string replaced =
      ", neither the run's user nor the directory's owner: it is replaced by a new file with the "
      "default mode and the run's own owner, and nothing of it is kept\n";
  EXPECT_EQ(result.errors, "kroveve: KRO!1.000 was a file of " + nobody + replaced +
                               "kroveve: KRO!1.001 was a file of " + nobody + replaced +
                               "kroveve: 3 files: 0 new, 3 replaced, 0 unchanged; 0 removed\n");
  const mode_t mask = umask(0);
  umask(mask);
  for (const char* menu : {"KRO!1.000", "KRO!1.001"}) {
    ASSERT_EQ(lstat((out + "/" + menu).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u) << menu;
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask) << menu;
  }
  EXPECT_EQ(ReadHostFile(out + "/KRO!1.000"), kSmallRoot);
  ASSERT_EQ(stat(table.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 2345u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadHostFile(table), "1\r\n");

  const std::map<std::string, std::string> tree = board.OutFiles();
  RunResult again = board.RunHere();
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.errors, "kroveve: 3 files: 0 new, 0 replaced, 3 unchanged; 0 removed\n");
  EXPECT_EQ(again.console, result.console);
  EXPECT_EQ(board.OutFiles(), tree);
}

// In a sticky directory, another user's earlier file can be moved away by
// that user, the directory's owner or root alone: a run of the lister's
// account over root's earlier tree can replace none of it. Every output is
// refused as it is created, with that reason rather than the generic list
// of refusals: the run ends at its first, --check foresees each, and the
// earlier tree stays.
TEST(HostileOutputTest, AnotherUsersTreeInAStickyDirectoryIsRefusedWithItsReason) {
  if (!IsRoot() || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  Board board;
  SmallBoard(&board);
  OpenToOtherUsers(&board);
  const std::string out = board.scratch_ / "out";
  ASSERT_EQ(chmod(out.c_str(), 01777), 0);
  const std::string nobody = getpwuid(65534) != nullptr ? getpwuid(65534)->pw_name : "65534";
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                              "--clear-groups"};
  RunResult check =
      RunKroveve(out, board.environment_, "", Output::kCaptured, {"--check"}, as_nobody);
  RunResult result = RunKroveve(out, board.environment_, "", Output::kCaptured, {}, as_nobody);
  if (result.console.rfind(kBannerLines, 0) != 0) {
    GTEST_SKIP() << "the binary cannot be run as nobody from here (status " << result.status << ")";
  }
  auto refused = [&](const std::string& name) {
    return "kroveve: runtime error 005 at creating " + name + ": " + out + "/" + name +
           ": the earlier file is user root's and its directory " + out +
           " is sticky (mode 1777, owner root), so user " + nobody +
           " may not replace it: run as root, or have root remove the earlier files once\n";
  };
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.errors, refused("KRO!TBLE"));
  EXPECT_EQ(check.status, 3) << check.errors;
  EXPECT_NE(check.errors.find(refused("KRO!TBLE")), std::string::npos) << check.errors;
  EXPECT_NE(check.errors.find(refused("KRO!1.000")), std::string::npos) << check.errors;
  EXPECT_EQ(ReadHostFile(out + "/KRO!TBLE"), "earlier table\r\n");
  EXPECT_EQ(ReadHostFile(out + "/KRO!1.000"), "earlier root\r\n");
  EXPECT_EQ(Temporaries(&board), std::vector<std::string>{});
}

TEST(HostileOutputTest, TooFewDescriptorsEndTheRunInsteadOfCountingNothing) {
  // Out of descriptors, a run ends: with 8 it must not write "0 Files, 0
  // bytes" for full directories and exit 0, with 5 not give "Error opening"
  // for every list.
#ifdef KROVEVE_SANITIZED
  const int limits[] = {8};  // the sanitizers' runtime needs descriptors of its own
#else
  const int limits[] = {5, 8};
#endif
  for (int limit : limits) {
    Board board;
    SmallBoard(&board);
    board.Put("c/dir.lst", DirRecord("C:\\L", "", "AMenu") + DirRecord("C:\\L", "", "BSub") +
                               DirRecord("", "C:\\FILES\\", "CArea"));
    board.Put("c/l", "listing\r\n");
    board.Put("c/files/a.zip", "12345");
    RunResult result = RunThroughShell(&board, "ulimit -n " + std::to_string(limit));
    EXPECT_EQ(result.status, 4) << limit << "\n" << result.console;
    EXPECT_NE(result.console.find("Runtime error 004 at "), std::string::npos) << limit;
    std::map<std::string, std::string> files = board.OutFiles();
    EXPECT_EQ(files["KRO!TBLE"], "earlier table\r\n") << limit;
    EXPECT_EQ(files["KRO!1.000"], "earlier root\r\n") << limit;
    EXPECT_EQ(Temporaries(&board), std::vector<std::string>{}) << limit;
  }
}

TEST(HostileOutputTest, AFileSizeLimitIsAFullDiskNotADeath) {
  Board board;
  SmallBoard(&board);
  std::string records = DirRecord("", "", "AMenu");
  for (int i = 0; i < 200; ++i)
    records += DirRecord("", "C:\\NONE\\", "BArea " + std::to_string(i));
  board.Put("c/dir.lst", records);
  // Blocks of 512 bytes: KRO!TBLE fits, the 200 items of KRO!1.001 do not.
  RunResult result = RunThroughShell(&board, "ulimit -f 2");
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.console.substr(result.console.rfind("Runtime")),
            "Runtime error 101 at writing KRO!1.001.\r\n");
  EXPECT_EQ(board.OutFiles()["KRO!TBLE"], "earlier table\r\n");
  EXPECT_EQ(Temporaries(&board), std::vector<std::string>{});
}

TEST(HostileOutputTest, TheDeepestTreeRunsInA64KiBStack) {
#ifdef KROVEVE_SANITIZED
  GTEST_SKIP() << "the sanitizers' own stack use is not the program's";
#endif
  Board board;
  board.PutStartupFiles(ConferenceList({{"Deep", "C:\\DEEP.LST"}}));
  board.Put("out/KRO!VEVE.CFG",
            SettingsFile("Main menu", "All areas", " / ", "1", "Files in ", "", "BBS"));
  std::string records;
  for (int level = 0; level <= 35; ++level) {
    records += DirRecord("L", "C:\\NONE\\", std::string(level, ' ') + (level < 35 ? "n" : ""));
  }
  board.Put("c/deep.lst", records);
  RunResult result = RunThroughShell(&board, "ulimit -s 64");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(board.OutFiles().count("KRO!1.035"));
  EXPECT_EQ(Temporaries(&board), std::vector<std::string>{});
}

// The least of three peaks of resident memory, in KiB, of runs on `board`:
// the peak the kernel keeps, and the reading threads' share of it, vary by
// some hundreds of KiB from run to run.
long LeastPeakOfThreeRuns(Board* board) {
  long least = 0;
  for (int i = 0; i < 3; ++i) {
    // time(1) forks the program itself: its peak is not this test's.
    const std::string peak_path = board->scratch_ / "peak";
    RunResult result =
        RunKroveve(board->scratch_ / "out", board->environment_, "", Output::kCaptured, {},
                   {"/usr/bin/time", "-f", "%M", "-o", peak_path});
    EXPECT_EQ(result.status, 0) << result.errors;
    const long peak = std::atol(ReadHostFile(peak_path).c_str());
    if (i == 0 || peak < least) least = peak;
  }
  return least;
}

TEST(HostileOutputTest, AHugeDirectoryOnACaseMatchedPathKeepsMemoryFlat) {
#ifdef KROVEVE_SANITIZED
  GTEST_SKIP() << "the sanitizers' memory is not the program's";
#endif
  // A directory of 150,000 entries on the path of every area, which the
  // board names in upper case: the run gives up remembering it past 65,536
  // names and searches it at each look-up instead. Its peak is measured
  // against the same run at 70,000 entries, already past that.
  if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "needs time(1) to measure a run";
  Board board;
  board.PutStartupFiles(ConferenceList({{"Big", "C:\\DIR.LST"}}));
  std::string records;
  for (int i = 0; i < 40; ++i) records += DirRecord("", "C:\\BIG\\FILES\\", "AArea");
  board.Put("c/dir.lst", records);
  board.Put("c/big/files/a.zip", "123");
  // Names of one length, so that those read before the run gives up take
  // the same room in both directories.
  auto add_entries = [&board](int from, int to) {
    for (int i = from; i < to; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%06d", i);
      const std::string path = board.scratch_ / ("c/big/" + std::string(name));
      close(open(path.c_str(), O_WRONLY | O_CREAT, 0644));
    }
  };
  add_entries(0, 70000);
  const long baseline_kib = LeastPeakOfThreeRuns(&board);
  add_entries(70000, 150000);
  const long peak_kib = LeastPeakOfThreeRuns(&board);
  std::string root = board.OutFiles()["KRO!1.000"];
  EXPECT_EQ(std::count(root.begin(), root.end(), '\n'), 4 + 3 * 41);
  EXPECT_NE(root.find("1 Files, 3 bytes"), std::string::npos);
  // Not the directory's names held: the 80,000 more, even as compactly as
  // the run keeps names (8 bytes each and an 8-byte slot), take 1,250 KiB.
  // Under half of that is left for what varies between runs.
  EXPECT_LT(peak_kib, baseline_kib + 512)
      << "peak " << peak_kib << " KiB at 150,000 entries, " << baseline_kib << " KiB at 70,000";
}

TEST(HostileOutputTest, ARememberedListingNeverHidesAFileWrittenSince) {
  // Menu 001 is being written when its item's listing makes the run match
  // ../out case-insensitively; KRO!1.001 is closed after that, and a later
  // item names it exactly.
  Board board;
  board.PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  board.Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("../out/kro!veve.cfg", "", "BSub") +
                             DirRecord("", "C:\\NONE\\", "CLeaf") +
                             DirRecord("../out/KRO!1.001", "", "ALater") +
                             DirRecord("", "C:\\NONE\\", "BArea"));
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, kBannerLines + ReportLine(0, "Main", "C:\\DIR.LST\r\n"));
  std::string root = board.OutFiles()["KRO!1.000"];
  EXPECT_NE(root.find("\r\nFiles in Menu\r\n"), std::string::npos) << root;
}

}  // namespace

namespace {

// A system call the host refuses at the end of an output's life, where
// nothing outside the run can make it fail.
struct RefusedCallCase {
  const char* label;
  const char* calls;  // as kroveve_fail_system_calls names them
  bool earlier_menu;  // KRO!1.001 is there from an earlier run
  bool acl;           // KRO!TBLE has an access ACL
  std::string console_tail;
};

void PrintTo(const RefusedCallCase& c, std::ostream* out) { *out << c.label; }

class RefusedCallTest : public ::testing::TestWithParam<RefusedCallCase> {};

// The run ends in the runtime error of the output concerned and leaves the
// earlier files exactly as they were, with no temporary beside them.
TEST_P(RefusedCallTest, EndsTheRunAndLeavesTheEarlierFilesAlone) {
#ifndef KROVEVE_FAIL_SYSTEM_CALLS
  GTEST_SKIP() << "system calls are failed through seccomp, on Linux only";
#else
  const RefusedCallCase& c = GetParam();
  Board board;
  SmallBoard(&board);
  if (c.earlier_menu) board.Put("out/KRO!1.001", "earlier menu\r\n");
  if (c.acl) {
    const std::string table = board.scratch_ / "out/KRO!TBLE";
    const std::string acl = Acl(4321, 1, 4, 4);
    if (setxattr(table.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "this file system takes no ACL: " << std::strerror(errno);
    }
  }
  const std::map<std::string, std::string> earlier = board.OutFiles();
  RunResult result = RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured,
                                {}, {KROVEVE_FAIL_SYSTEM_CALLS, std::to_string(EIO), c.calls});
  EXPECT_EQ(result.status, 162) << result.errors;
  EXPECT_EQ(result.console.substr(result.console.rfind("Runtime")), c.console_tail);
  EXPECT_EQ(board.OutFiles(), earlier);
  EXPECT_EQ(Temporaries(&board), std::vector<std::string>{});
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedCallTest,
    ::testing::Values(RefusedCallCase{"mode_of_a_finished_output", "fchmod", false, false,
                                      "Runtime error 162 at closing KRO!1.001.\r\n"},
                      RefusedCallCase{"acl_of_a_finished_output", "fsetxattr", false, true,
                                      "Runtime error 162 at closing KRO!TBLE.\r\n"},
                      RefusedCallCase{"rename_of_a_new_file", "rename,renameat2", false, false,
                                      "Runtime error 162 at closing KRO!1.001.\r\n"},
                      RefusedCallCase{"swap_with_an_earlier_file", "renameat2", true, false,
                                      "Runtime error 162 at closing KRO!1.001.\r\n"},
                      // The data, then the names, made durable before any
                      // earlier file goes.
                      RefusedCallCase{"sync_of_the_new_files", "syncfs", true, false,
                                      "Runtime error 162 at closing KRO!TBLE.\r\n"},
                      RefusedCallCase{"sync_of_the_directory", "fsync", true, false,
                                      "Runtime error 162 at closing KRO!TBLE.\r\n"}),
    [](const ::testing::TestParamInfo<RefusedCallCase>& param) { return param.param.label; });

// A download directory whose status cannot be read is no directory of the
// run's own, nor an empty one: the run ends in that machine error where it
// searched, with the earlier tree as it was, and --check foresees it. (Taken
// for the run's own, its summary counted the run's outputs not yet in
// place, and the run exited 0.)
TEST(HostileOutputTest, ADirectoryWhoseStatusCannotBeReadEndsTheRun) {
#if !defined(KROVEVE_FAIL_STATUS_READS) || defined(KROVEVE_SANITIZED)
  GTEST_SKIP() << "status reads are failed by a preloaded library, on Linux, unsanitized";
#else
  Board board;
  SmallBoard(&board);
  board.Put("c/none/a.zip", "12");
  board.Put("c/none/b.zip", "345");
  ASSERT_EQ(board.RunHere().status, 0);
  const std::map<std::string, std::string> tree = board.OutFiles();
  const struct {
    int error_number;
    int status;
  } kErrors[] = {{EIO, 162}, {ENOSPC, 101}, {EMFILE, 4}, {ENOMEM, 8}};
  for (const auto& e : kErrors) {
    for (const char* jobs : {"1", "8"}) {
      std::map<std::string, std::string> environment = board.environment_;
      environment["KROVEVE_JOBS"] = jobs;
      environment["LD_PRELOAD"] = KROVEVE_FAIL_STATUS_READS;
      environment["KROVEVE_TEST_FAIL_STATUS_OF"] = board.scratch_ / "c/none";
      environment["KROVEVE_TEST_FAIL_STATUS_ERRNO"] = std::to_string(e.error_number);
      RunResult check =
          RunKroveve(board.scratch_ / "out", environment, "", Output::kCaptured, {"--check"});
      RunResult result = RunKroveve(board.scratch_ / "out", environment);
      EXPECT_EQ(result.status, e.status) << result.errors;
      char tail[64];
      std::snprintf(tail, sizeof tail, "Runtime error %03d at searching C:\\NONE\\*.*.\r\n",
                    e.status);
      const std::size_t at = result.console.rfind("Runtime");
      EXPECT_EQ(at == std::string::npos ? result.console : result.console.substr(at), tail);
      ExpectAgreement(check, result);
      EXPECT_EQ(board.OutFiles(), tree) << e.error_number << ", " << jobs << " jobs";
      EXPECT_EQ(Temporaries(&board), std::vector<std::string>{});
    }
  }
#endif
}

// A temporary or an earlier file that cannot be removed is never left
// without a word: the run over a tree it repeats, every removal refused,
// names each output's temporary and the menu left of an earlier tree on
// standard error, and the next run removes them.
TEST(LeftBehindTest, ATemporaryThatCannotBeRemovedIsNamedAndTheNextRunRemovesIt) {
#ifndef KROVEVE_FAIL_SYSTEM_CALLS
  GTEST_SKIP() << "system calls are failed through seccomp, on Linux only";
#else
  Board board;
  SmallBoard(&board);
  ASSERT_EQ(board.RunHere().status, 0);
  const std::map<std::string, std::string> tree = board.OutFiles();
  // A plain run, then a --strict one that refuses for a warning that
  // changes no byte.
  for (const bool strict : {false, true}) {
    std::map<std::string, std::string> environment = board.environment_;
    if (strict) environment["KROVEVE_JOBS"] = "many";
    // A --strict run that warns removes nothing of an earlier tree.
    if (!strict) board.Put("out/KRO!1.077", "a menu no table reaches\r\n");
    RunResult result =
        RunKroveve(board.scratch_ / "out", environment, "", Output::kCaptured,
                   strict ? std::vector<std::string>{"--strict"} : std::vector<std::string>{},
                   {KROVEVE_FAIL_SYSTEM_CALLS, std::to_string(EIO), "unlink"});
    EXPECT_EQ(result.status, strict ? 1 : 0) << result.errors;
    const std::vector<std::string> left = Temporaries(&board);
    ASSERT_EQ(left.size(), 3u) << result.errors;
    for (const std::string& temporary : left) {
      const std::string name = temporary.substr(0, temporary.find(".kroveve-"));
      const std::string line = "kroveve: the temporary of " + name + " is left as " + temporary +
                               ": " + name + ": input/output error; the next run removes it\n";
      EXPECT_NE(result.errors.find(line), std::string::npos) << line << result.errors;
    }
    const std::string stale =
        "kroveve: the earlier KRO!1.077 could not be removed: KRO!1.077: "
        "input/output error; the next run removes it\n";
    EXPECT_EQ(result.errors.find(stale) != std::string::npos, !strict) << result.errors;
    if (strict) {
      const std::string last = "kroveve: --strict: 1 warning, so no file was changed\n";
      EXPECT_EQ(result.errors.substr(result.errors.size() - last.size()), last);
    }
    RunResult next = board.RunHere();
    EXPECT_EQ(next.status, 0) << next.errors;
    EXPECT_EQ(next.errors, strict
                               ? "kroveve: 3 files: 0 new, 0 replaced, 3 unchanged; 0 removed\n"
                               : "kroveve: removed 1 file left of an earlier tree (table 1)\n"
                                 "kroveve: 3 files: 0 new, 0 replaced, 3 unchanged; 1 removed\n");
    EXPECT_EQ(next.console, result.console);
    EXPECT_EQ(Temporaries(&board), std::vector<std::string>{});
    EXPECT_EQ(board.OutFiles(), tree);
  }
#endif
}

}  // namespace
