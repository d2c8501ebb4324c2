// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Interrupts at random points of a long run, and real disks that fill up or
// are read-only: the run ends with its status and every output file is
// whole, old or new, never torn; no temporary file is left.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "board_fixture.h"
#include "start_posix.h"

namespace {

using Files = std::map<std::string, std::string>;

// Puts the output folder back to exactly `files`.
void Restore(Board* board, const Files& files) {
  for (auto& entry : std::filesystem::directory_iterator(board->scratch_ / "out")) {
    std::filesystem::remove_all(entry.path());
  }
  for (const auto& [name, contents] : files) board->Put("out/" + name, contents);
}

void ExpectWholeFiles(const Files& now, const Files& old_files, const Files& new_files,
                      const std::string& where) {
  for (const auto& [name, contents] : now) {
    EXPECT_EQ(name.find('~'), std::string::npos) << where << ": temporary file " << name;
    bool is_old = old_files.count(name) && old_files.at(name) == contents;
    bool is_new = new_files.count(name) && new_files.at(name) == contents;
    EXPECT_TRUE(is_old || is_new) << where << ": " << name << " is torn";
  }
}

TEST(InterruptTest, RandomInterruptsLeaveWholeFiles) {
  Board board;
  MakeLargeBoard(&board, 8, 500, 40, 20, "OLD");
  ASSERT_EQ(board.RunHere().status, 0);
  const Files old_files = board.OutFiles();
  board.Put("out/KRO!VEVE.CFG",
            SettingsFile("NEW", "All areas", " / ", "A", "Files in ", "", "BBS"));
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(board.RunHere().status, 0);
  const auto run_time = std::chrono::steady_clock::now() - start;
  const Files new_files = board.OutFiles();
  ASSERT_NE(old_files.at("KRO!1.000"), new_files.at("KRO!1.000"));

  std::mt19937 random(20261222);
  // The signals fall at random points within the span of a clean run. A
  // loaded machine makes one run slower than the next: a run that finished
  // before its signal shortens the span, until 20 runs were interrupted.
  const long long clean_us =
      std::chrono::duration_cast<std::chrono::microseconds>(run_time).count();
  long long span_us = clean_us * 9 / 10;
  // A run over the earlier tree, its console in a file, its input empty.
  const std::string console_path = board.scratch_ / "console.out";
  const std::string errors_path = board.scratch_ / "errors.out";
  auto start_run = [&] {
    Restore(&board, old_files);
    board.Put("out/KRO!VEVE.CFG", new_files.at("KRO!VEVE.CFG"));
    std::filesystem::remove(console_path);
    int null = open("/dev/null", O_RDONLY);
    pid_t child =
        StartKroveve(board.scratch_ / "out", board.scratch_ / "c", null, console_path, errors_path);
    close(null);
    return child;
  };
  int interrupted = 0;
  int run = 0;
  for (; run < 90 && interrupted < 20; ++run) {
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    const int signal_number = signals[run % 3];
    const long long delay_us = static_cast<long long>(random() % (span_us + 1));
    const pid_t child = start_run();
    // The banner comes after the interrupt handlers are set; before that the
    // process is still being loaded and the signal's default action applies.
    if (!AwaitConsole(child, console_path, kBannerLines)) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      FAIL() << "run " << run << ": no banner; console: " << ReadHostFile(console_path);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(child, signal_number);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    std::string where = "run " + std::to_string(run) + ", signal " + std::to_string(signal_number) +
                        " after " + std::to_string(delay_us) + " us";
    ASSERT_TRUE(WIFEXITED(wait_status)) << where;
    int status = WEXITSTATUS(wait_status);
    EXPECT_TRUE(status == 255 || status == 0) << where << ": status " << status;
    interrupted += status == 255;
    Files now = board.OutFiles();
    // An interrupt says which tree it left, in one last line after the
    // board's warnings.
    const std::string errors = ReadHostFile(errors_path);
    const std::string said =
        status == 0 ? ""
        : now == new_files
            ? "kroveve: interrupted once the final step had put the new tree in place; it is "
              "whole\n"
            : "kroveve: interrupted; the earlier tree is kept\n";
    const std::size_t last = errors.rfind('\n', errors.size() >= 2 ? errors.size() - 2 : 0);
    const std::string last_line = errors.empty()              ? ""
                                  : last == std::string::npos ? errors
                                                              : errors.substr(last + 1);
    if (status == 0) {
      EXPECT_EQ(errors.find("interrupted"), std::string::npos) << where;
    } else {
      EXPECT_EQ(last_line, said) << where;
      EXPECT_EQ(errors.find("interrupted"), errors.size() - said.size() + 9) << where;
    }
    if (status == 0) {
      EXPECT_EQ(now, new_files) << where;
      span_us = span_us * 3 / 4;
    } else if (!(now == new_files)) {
      // The lister keeps the whole earlier tree: not one file of the new. An
      // interrupt that came while the tree was put in place takes effect
      // after it: the new tree, whole.
      Files earlier = old_files;
      earlier["KRO!VEVE.CFG"] = new_files.at("KRO!VEVE.CFG");
      std::string differing;
      for (const auto& [name, contents] : now) {
        if (!earlier.count(name) || earlier.at(name) != contents) differing += " " + name;
      }
      for (const auto& [name, contents] : earlier) {
        if (!now.count(name)) differing += " -" + name;
      }
      EXPECT_EQ(differing, "") << where << ": not the earlier tree";
    }
    ExpectWholeFiles(now, old_files, new_files, where);
  }
  std::printf("[ signals  ] %d of %d runs interrupted; a clean run took %lld us\n", interrupted,
              run, clean_us);
  EXPECT_GE(interrupted, 20);

  // Killed outright, a run has no say: each file is the old or the new one
  // (a mix only if it died while putting the tree in place), temporaries
  // may be left, and the next run leaves the new tree alone.
  for (int kill_run = 0; kill_run < 6; ++kill_run) {
    const long long delay_us = static_cast<long long>(random() % (clean_us + 1));
    const pid_t child = start_run();
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(child, SIGKILL);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    const std::string where = "killed after " + std::to_string(delay_us) + " us";
    Files now = board.OutFiles();
    for (auto it = now.begin(); it != now.end();) {
      it = it->first.find(".kroveve-") != std::string::npos ? now.erase(it) : std::next(it);
    }
    ExpectWholeFiles(now, old_files, new_files, where);
    ASSERT_EQ(board.RunHere().status, 0) << where;
    EXPECT_TRUE(board.OutFiles() == new_files) << where << ": not the new tree alone";
  }
}

// The nice value of task `tid` of process `pid`, from its stat line; -100
// when it is gone.
int NiceOf(pid_t pid, const std::string& tid) {
  const std::string stat = ReadHostFile("/proc/" + std::to_string(pid) + "/task/" + tid + "/stat");
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return -100;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  for (int i = 3; i <= 19 && fields >> field; ++i) {
  }
  return fields ? std::atoi(field.c_str()) : -100;
}

// An interrupt sent by thread id to a reading thread, not to the process:
// the readers hold every interrupt back, so it is never taken there, where
// it would remove the temporaries while the writer goes on making more.
// The run ends as an uninterrupted one does.
TEST(InterruptTest, AnInterruptSentToAReaderThreadIsNotTakenThere) {
  Board board;
  MakeLargeBoard(&board, 8, 500, 40, 20, "OLD");
  ASSERT_EQ(board.RunHere().status, 0);
  const Files old_files = board.OutFiles();
  board.Put("out/KRO!VEVE.CFG",
            SettingsFile("NEW", "All areas", " / ", "A", "Files in ", "", "BBS"));
  board.environment_["KROVEVE_JOBS"] = "8";
  const RunResult clean = board.RunHere();
  ASSERT_EQ(clean.status, 0);
  const Files new_files = board.OutFiles();
  const std::string console_path = board.scratch_ / "console.out";
  const std::string errors_path = board.scratch_ / "errors.out";
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int signaled = 0;
  for (int run = 0; run < 6; ++run) {
    const std::string where = "run " + std::to_string(run);
    Restore(&board, old_files);
    board.Put("out/KRO!VEVE.CFG", new_files.at("KRO!VEVE.CFG"));
    const int null = open("/dev/null", O_RDONLY);
    const pid_t child = StartKroveve(board.scratch_ / "out", board.scratch_ / "c", null,
                                     console_path, errors_path, {{"KROVEVE_JOBS", "8"}});
    close(null);
    // The readers are the tasks that run nicer than the writer; each is
    // signalled once, as soon as it is seen.
    std::set<std::string> seen;
    int wait_status = 0;
    while (waitpid(child, &wait_status, WNOHANG) != child) {
      const std::string tasks = "/proc/" + std::to_string(child) + "/task";
      std::error_code error;
      const int writer_nice = NiceOf(child, std::to_string(child));
      for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end;
           it.increment(error)) {
        const std::string tid = it->path().filename().string();
        if (seen.count(tid) || NiceOf(child, tid) <= writer_nice) continue;
        seen.insert(tid);
        syscall(SYS_tgkill, child, std::atoi(tid.c_str()), signals[signaled++ % 3]);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(WIFEXITED(wait_status)) << where;
    EXPECT_EQ(WEXITSTATUS(wait_status), 0) << where;
    EXPECT_EQ(ReadHostFile(console_path), clean.console) << where;
    EXPECT_EQ(ReadHostFile(errors_path), clean.errors) << where;
    const Files now = board.OutFiles();
    EXPECT_TRUE(now == new_files) << where;
    ExpectWholeFiles(now, old_files, new_files, where);
  }
  std::printf("[ signals  ] %d sent to reading threads\n", signaled);
  EXPECT_GT(signaled, 0);
}

// Mounts a filesystem for the test and takes it away afterwards.
class Mount {
 public:
  Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
        const char* options)
      : target_(target) {
    mounted_ = mount(source.c_str(), target.c_str(), type, flags, options) == 0;
  }
  ~Mount() {
    if (mounted_) umount2(target_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string target_;
  bool mounted_ = false;
};

TEST(DiskFaultTest, FullDiskGives101AndNoTornFile) {
  Board reference;
  MakeLargeBoard(&reference, 4, 500, 10, 3, "NEW");
  ASSERT_EQ(reference.RunHere().status, 0);
  const Files new_files = reference.OutFiles();

  Board board;
  MakeLargeBoard(&board, 4, 500, 10, 3, "NEW");
  Mount tmpfs("tmpfs", board.scratch_ / "out", "tmpfs", 0, "size=256k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  board.Put("out/KRO!VEVE.CFG", new_files.at("KRO!VEVE.CFG"));
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 101);
  std::size_t at = result.console.rfind("Runtime error 101 at ");
  ASSERT_NE(at, std::string::npos) << result.console.substr(result.console.size() - 300);
  EXPECT_EQ(result.console.substr(result.console.size() - 3), ".\r\n");
  // Standard error names the file system that is full, and its room.
  const std::string out = board.scratch_ / "out";
  const std::string place = result.console.substr(at + 21, result.console.size() - at - 24);
  const std::string said = "kroveve: runtime error 101 at " + place + ": " + out + "/" +
                           place.substr(place.rfind(' ') + 1) +
                           ": the disk is full: the file system of " + out + " has ";
  const std::string last = result.errors.substr(result.errors.rfind("kroveve: runtime error"));
  EXPECT_EQ(last.substr(0, said.size()), said) << result.errors;
  EXPECT_NE(last.find(" bytes free and "), std::string::npos) << last;
  Files now = board.OutFiles();
  EXPECT_LT(now.size(), new_files.size());
  ExpectWholeFiles(now, {}, new_files, "full tmpfs");
}

// --check foresees what a full disk does to a run: the new files need room
// (blocks and inodes) beside the earlier tree until the final step.
// A board without warnings whose tree is 20 menus under a root.
void TwentyMenus(Board* board) {
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}}));
  std::string records;
  for (int i = 0; i < 20; ++i) {
    records += DirRecord("", "C:\\NONE\\", "AMenu " + std::to_string(i)) +
               DirRecord("", "C:\\NONE\\", "BArea " + std::to_string(i));
  }
  board->Put("c/dir.lst", records);
  std::filesystem::create_directories(board->scratch_ / "c/none");
}

TEST(DiskFaultTest, CheckForeseesAFullDiskAsTheRunMeetsIt) {
  Board reference;
  TwentyMenus(&reference);
  ASSERT_EQ(reference.RunHere().status, 0);
  Files new_files = reference.OutFiles();
  new_files.erase("KRO!VEVE.CFG");
  const std::size_t outputs = new_files.size();
  for (const auto& [name, contents] : new_files) ASSERT_LT(contents.size(), 4096u) << name;
  const auto pages = [](std::size_t count) { return std::to_string(count * 4) + "k"; };
  const struct {
    const char* label;
    std::string options;
    bool earlier_tree;  // an earlier file, one page each, at every output's name
    int check_status;
    int run_status;
    const char* shortage;  // in the foreseen runtime error
  } kCases[] = {
      // The settings file, the outputs and the final step's journal.
      {"room enough", "size=" + pages(outputs + 2), false, 0, 0, ""},
      {"no room for the step's journal", "size=" + pages(outputs + 1), false, 3, 101,
       " bytes free, "},
      {"too few bytes", "size=" + pages(outputs / 2), false, 3, 101, " bytes free, "},
      {"too few inodes", "size=1m,nr_inodes=" + std::to_string(outputs / 2 + 2), false, 3, 101,
       " free inodes, "},
      {"room for the new tree alone", "size=" + pages(outputs + 1 + outputs / 2), true, 3, 101,
       " bytes free, "},
  };
  for (const auto& c : kCases) {
    Board board;
    TwentyMenus(&board);
    const std::string settings = ReadHostFile(board.scratch_ / "out/KRO!VEVE.CFG");
    Mount tmpfs("tmpfs", board.scratch_ / "out", "tmpfs", 0, c.options.c_str());
    if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    board.Put("out/KRO!VEVE.CFG", settings);
    if (c.earlier_tree) {
      for (const auto& [name, contents] : new_files) board.Put("out/" + name, "earlier\r\n");
    }
    const Files before = board.OutFiles();
    RunResult check =
        RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {"--check"});
    EXPECT_EQ(board.OutFiles(), before) << c.label;
    RunResult run = board.RunHere();
    EXPECT_EQ(check.status, c.check_status) << c.label << "\n" << check.errors;
    EXPECT_EQ(run.status, c.run_status) << c.label << "\n" << run.errors;
    EXPECT_EQ(check.console.substr(0, check.console.find("Runtime")),
              run.console.substr(0, run.console.find("Runtime")))
        << c.label;
    if (c.run_status == 0) {
      EXPECT_EQ(check.errors, "kroveve: --check: nothing to warn about; a run would write " +
                                  std::to_string(outputs) + " files (" + std::to_string(outputs) +
                                  " new, 0 replaced, 0 unchanged)\n")
          << c.label;
      continue;
    }
    EXPECT_NE(check.errors.find("kroveve: runtime error 101 at "), std::string::npos) << c.label;
    EXPECT_NE(check.errors.find(c.shortage), std::string::npos) << check.errors;
    EXPECT_NE(check.errors.find(" beside the earlier ones until its final step\n"),
              std::string::npos)
        << check.errors;
    EXPECT_NE(check.errors.find("1 problem, 1 of them a failure that would end a run"),
              std::string::npos)
        << check.errors;
    EXPECT_EQ(board.OutFiles(), before) << c.label;
  }
}

// A board of two conferences whose first menu tree is four levels deep
// (KRO!1.000 over KRO!1.001 over KRO!1.002 over KRO!1.004, beside which
// KRO!1.003 hangs under KRO!1.001), the deepest menu larger than one page;
// eight outputs with KRO!TBLE.
void DeepMenus(Board* board) {
  board->PutStartupFiles(ConferenceList({{"Main", "C:\\DIR.LST"}, {"Other", "C:\\OTHER.LST"}}));
  std::string deepest;
  for (int i = 0; i < 160; ++i) {
    deepest += DirRecord("", "C:\\NONE\\", "DArea " + std::to_string(i));
  }
  board->Put("c/dir.lst", DirRecord("", "", "AMenu") + DirRecord("", "", "BSub-menu") +
                              DirRecord("", "", "CDeepest") + deepest +
                              DirRecord("", "C:\\NONE\\", "CBeside") +
                              DirRecord("", "", "BSecond") + DirRecord("", "C:\\NONE\\", "CArea"));
  board->Put("c/other.lst", DirRecord("", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BArea"));
  std::filesystem::create_directories(board->scratch_ / "c/none");
}

// --check foresees the room a run holds at each moment: KRO!TBLE's
// temporary and one per open menu level at once, an unchanged output's
// until it is closed, a new or changed one's until the final step. On
// tmpfs file systems with each count of free inodes and of free pages up
// to what the run needs and one more, over no earlier tree, the same tree
// and a tree of which two menus change, the check warns exactly where the
// run fails, at the same file, and is clean exactly where the run succeeds.
TEST(DiskFaultTest, CheckForeseesTheRoomTheRunHoldsAtEachMoment) {
  Board reference;
  DeepMenus(&reference);
  ASSERT_EQ(reference.RunHere().status, 0);
  const Files new_files = reference.OutFiles();
  ASSERT_EQ(new_files.size(), 9u);  // eight outputs and KRO!VEVE.CFG
  ASSERT_GT(new_files.at("KRO!1.004").size(), 4096u);
  ASSERT_LT(new_files.at("KRO!1.004").size(), 8192u);
  const struct {
    const char* label;
    bool earlier_tree;
    std::set<std::string> changed;  // menus of the earlier tree that the run replaces
    std::size_t inodes_needed;
    std::size_t pages_needed;
  } kLayouts[] = {
      // Every output at once, and the final step's journal beside them;
      // the deepest menu takes two pages.
      {"no earlier tree", false, {}, 9, 10},
      // KRO!TBLE and the four menus down to the deepest open at once, each
      // written as it closes: the deepest menu's two pages alone.
      {"the same tree", true, {}, 5, 2},
      // The replaced KRO!1.002 and KRO!1.004 are held on until the final
      // step, when KRO!1.003 is made under the open KRO!1.001.
      {"two menus changed", true, {"KRO!1.002", "KRO!1.004"}, 6, 4},
  };
  for (const auto& layout : kLayouts) {
    for (const bool inodes : {true, false}) {
      const std::size_t needed = inodes ? layout.inodes_needed : layout.pages_needed;
      for (std::size_t free = 0; free <= needed + 1; ++free) {
        const std::string where = std::string(layout.label) + ", " + std::to_string(free) +
                                  (inodes ? " free inodes" : " free pages");
        SCOPED_TRACE(where);
        Board board;
        DeepMenus(&board);
        const std::string out = board.scratch_ / "out";
        Mount tmpfs("tmpfs", out, "tmpfs", 0, "size=1m,nr_inodes=1000");
        if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        for (const auto& [name, contents] : new_files) {
          if (name == "KRO!VEVE.CFG" || layout.earlier_tree) {
            board.Put("out/" + name, layout.changed.count(name) ? "earlier\r\n" : contents);
          }
        }
        // Exactly `free` of the one and all there is of the other.
        struct statvfs used;
        ASSERT_EQ(statvfs(out.c_str(), &used), 0);
        ASSERT_EQ(used.f_frsize, 4096u);
        const std::uint64_t pages = used.f_blocks - used.f_bfree + (inodes ? 256 : free);
        const std::uint64_t files = used.f_files - used.f_ffree + (inodes ? free : 100);
        const std::string options =
            "size=" + std::to_string(pages * 4) + "k,nr_inodes=" + std::to_string(files);
        ASSERT_EQ(mount("tmpfs", out.c_str(), "tmpfs", MS_REMOUNT, options.c_str()), 0) << options;
        struct statvfs room;
        ASSERT_EQ(statvfs(out.c_str(), &room), 0);
        ASSERT_EQ(inodes ? room.f_favail : room.f_bavail, free);
        const Files before = board.OutFiles();

        const RunResult check =
            RunKroveve(out, board.environment_, "", Output::kCaptured, {"--check"});
        EXPECT_EQ(board.OutFiles(), before) << "--check changed a file";
        const RunResult run = board.RunHere();
        ASSERT_EQ(run.status, free < needed ? 101 : 0) << run.errors;
        if (run.status == 0) {
          EXPECT_EQ(check.status, 0) << check.errors;
          EXPECT_EQ(check.errors.find("runtime error"), std::string::npos) << check.errors;
          EXPECT_EQ(board.OutFiles(), new_files);
          continue;
        }
        EXPECT_EQ(check.status, 3) << check.errors;
        // The run's last line names the operation and the file.
        const std::size_t at = run.console.rfind("Runtime error 101 at ");
        ASSERT_NE(at, std::string::npos) << run.console;
        const std::string failure = run.console.substr(at + 21, run.console.size() - at - 24);
        EXPECT_EQ(check.errors.rfind(
                      "kroveve: runtime error 101 at " + failure + ": the file system of ", 0),
                  0u)
            << check.errors;
        std::string bytes = std::to_string(free * 4096);
        if (bytes.size() > 3) bytes.insert(bytes.size() - 3, ",");
        const std::string shortage =
            " has " + (inodes ? std::to_string(free) + " free inodes, " : bytes + " bytes free, ");
        EXPECT_NE(check.errors.find(shortage), std::string::npos) << check.errors;
        EXPECT_EQ(board.OutFiles(), before);
      }
    }
  }
}

TEST(DiskFaultTest, ReadOnlyFileSystemGives150) {
  Board board;
  MakeLargeBoard(&board, 1, 10, 1, 1, "NEW");
  board.Put("out/KRO!TBLE", "earlier\r\n");
  std::string out = board.scratch_ / "out";
  Mount bind(out, out, nullptr, MS_BIND, nullptr);
  if (!bind.mounted()) GTEST_SKIP() << "cannot bind-mount here (needs root)";
  if (mount(nullptr, out.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "cannot make a bind mount read-only here";
  }
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 150);
  EXPECT_EQ(result.console, kBannerLines + "Runtime error 150 at creating KRO!TBLE.\r\n");
  EXPECT_EQ(board.OutFiles()["KRO!TBLE"], "earlier\r\n");
  EXPECT_EQ(board.OutFiles().size(), 2u);
}

}  // namespace
