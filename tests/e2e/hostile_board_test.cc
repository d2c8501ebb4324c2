// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Broken and hostile boards that need POSIX files (links, devices, FIFOs,
// modes) through the real binary; the cases every host can lay out are in
// hostile_table_test.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include "hostile_case.h"

namespace {

// Cases of the table that need links, devices or FIFOs, or more files than
// is quick to make under wine.
std::vector<HostileCase> PosixCases() {
  std::vector<HostileCase> cases;
  const std::string one_area = DirRecord("", "C:\\FILES\\", "AArea");

  cases.push_back(
      {"a download directory of 100,000 files",
       [one_area](Board* b) {
         b->PutStartupFiles(ConferenceList({{"Big", "C:\\PCB\\DIR.LST"}}));
         b->Put("c/pcb/dir.lst", one_area);
         std::filesystem::create_directories(b->scratch_ / "c/files");
         for (int i = 0; i < 100000; ++i) {
           std::string name = b->scratch_ / ("c/files/f" + std::to_string(i));
           close(open(name.c_str(), O_WRONLY | O_CREAT, 0644));
         }
       },
       ReportLine(0, "Big", "C:\\PCB\\DIR.LST\r\n"),
       0,
       {{"KRO!TBLE", "1\r\n"}, {"KRO!1.000", FlatRoot({{"Area", "100,000 Files, 0 bytes"}})}}});

  cases.push_back(
      {"symbolic link loops",
       [](Board* b) {
         b->PutStartupFiles(ConferenceList({{"Loops", "C:\\PCB\\DIR.LST"}}));
         b->Put("c/pcb/dir.lst",
                DirRecord("", "C:\\LOOP\\", "ALoop") + DirRecord("", "C:\\FILES\\", "AInside"));
         std::filesystem::create_symlink("loop", b->scratch_ / "c/loop");
         b->Put("c/files/a.zip", "123");
         std::filesystem::create_symlink(".", b->scratch_ / "c/files/self");
         std::filesystem::create_symlink("bad", b->scratch_ / "c/files/bad");
       },
       ReportLine(0, "Loops", "C:\\PCB\\DIR.LST\r\n"),
       0,
       {{"KRO!TBLE", "1\r\n"},
        {"KRO!1.000", FlatRoot({{"Loop", kNoFiles}, {"Inside", "1 Files, 3 bytes"}})}}});

  // Devices and FIFOs are no files: /dev/zero would never end a line, a
  // FIFO would block the open.
  cases.push_back({"settings file that is dev zero",
                   [](Board* b) {
                     b->PutStartupFiles("");
                     std::filesystem::remove(b->scratch_ / "out/KRO!VEVE.CFG");
                     std::filesystem::create_symlink("/dev/zero", b->scratch_ / "out/KRO!VEVE.CFG");
                   },
                   "\aError opening KRO!VEVE.CFG\r\n" + kExiting,
                   1,
                   {}});
  cases.push_back({"PCBDAT that is dev zero",
                   [](Board* b) {
                     b->PutStartupFiles("");
                     b->environment_["PCBDAT"] = "/dev/zero";
                   },
                   "\aError opening /dev/zero\r\n" + kExiting,
                   1,
                   {}});
  cases.push_back({"conference list that is dev zero",
                   [](Board* b) {
                     b->PutStartupFiles("");
                     b->Put("c/pcb/pcboard.dat", HostDataFile("/dev/zero"));
                   },
                   "\aError opening /dev/zero\r\n" + kExiting,
                   1,
                   {}});
  cases.push_back(
      {"DIR.LST that is a FIFO and a listing file that is dev zero",
       [](Board* b) {
         b->PutStartupFiles(ConferenceList({{"Fifo", "C:\\FIFO.LST"}, {"Zero", "C:\\DIR.LST"}}));
         mkfifo((b->scratch_ / "c/fifo.lst").c_str(), 0644);
         b->Put("c/dir.lst",
                DirRecord("C:\\ZERO", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BItem"));
         std::filesystem::create_symlink("/dev/zero", b->scratch_ / "c/zero");
       },
       ReportLine(0, "Fifo", "C:\\FIFO.LST\r\n") +
           "     Error opening dir file. Aborting this conference.\r\n" +
           ReportLine(1, "Zero", "C:\\DIR.LST\r\n") + "WARNING : Cannot open C:\\ZERO\r\n",
       0,
       {{"KRO!TBLE", "\r\n2\r\n"},
        {"KRO!2.000",
         DosLines({"", "NOT", "0", "2", "Main menu", "Menu", "3", "M001", "All areas", ""})},
        {"KRO!2.001", DosLines({"Files in Menu", "000", "2", "1", "Item", "2", kNoFiles})}}});

  return cases;
}

INSTANTIATE_TEST_SUITE_P(PosixBoards, HostileBoardCaseTest, ::testing::ValuesIn(PosixCases()),
                         CaseName);

}  // namespace

namespace {

TEST(HostileBoardTest, DirListShorterThanItsSizeGives100) {
  // A sysfs file reports a size of a page and delivers a few bytes: the list
  // is shorter than its size test said, as if truncated in between.
  const std::string path = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || status.st_size < 96 * 2 ||
      ReadHostFile(path).size() >= static_cast<std::size_t>(status.st_size)) {
    GTEST_SKIP() << "no sysfs file whose size is larger than its contents";
  }
  Board board;
  board.PutStartupFiles(ConferenceList({{"Sys", path}}));
  board.Put("out/KRO!TBLE", "earlier\r\n");
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 100);
  EXPECT_EQ(result.console, kBannerLines + ReportLine(0, "Sys", path + "\r\n") +
                                "Runtime error 100 at reading " + path + ".\r\n");
  std::map<std::string, std::string> files = board.OutFiles();
  EXPECT_EQ(files.size(), 2u);  // no temporary file
  EXPECT_EQ(files["KRO!TBLE"], "earlier\r\n");
}

TEST(HostileBoardTest, OutputDirectoryWithoutWritePermission) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                              "--clear-groups"};
  Board board;
  board.PutStartupFiles(ConferenceList({{"Main", ""}}));
  for (auto& entry : std::filesystem::recursive_directory_iterator(board.scratch_.path())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  chmod(board.scratch_.path().c_str(), 0755);
  chmod((board.scratch_ / "out").c_str(), 0555);
  RunResult probe = RunKroveve(board.scratch_ / "out", {}, "", Output::kCaptured, {}, as_nobody);
  if (probe.console.rfind(kBannerLines, 0) != 0) {
    GTEST_SKIP() << "the binary cannot be run as nobody from here (status " << probe.status << ")";
  }
  RunResult result =
      RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured, {}, as_nobody);
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.console, kBannerLines + "Runtime error 005 at creating KRO!TBLE.\r\n");
  EXPECT_EQ(board.OutFiles().size(), 1u);
}

TEST(HostileBoardTest, SparseFilesOfExabytesAreSummedWhole) {
  // Two sparse files of 2^62 and 2^63 - 1 bytes overflowed the summary's
  // signed total: "2 Files,  bytes", and undefined behaviour.
  // tmpfs takes files of 2^63 - 1 bytes; ext4 stops at 16 TiB.
  Board board(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
  board.PutStartupFiles(ConferenceList({{"Huge", "C:\\DIR.LST"}}));
  board.Put("c/dir.lst", DirRecord("", "C:\\TWO\\", "ATwo") + DirRecord("", "C:\\FOUR\\", "AFour"));
  const struct {
    const char* name;
    off_t size;
  } kFiles[] = {{"two/a.iso", off_t{1} << 62}, {"two/b.iso", INT64_MAX},  {"four/a.iso", INT64_MAX},
                {"four/b.iso", INT64_MAX},     {"four/c.iso", INT64_MAX}, {"four/d.iso", 5}};
  for (const auto& file : kFiles) {
    const std::string path = board.scratch_ / ("c/" + std::string(file.name));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    const bool sized = ftruncate(fd, file.size) == 0;
    const int error_number = errno;
    close(fd);
    if (!sized)
      GTEST_SKIP() << "no sparse file of " << file.size
                   << " bytes here: " << std::strerror(error_number);
  }
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, kBannerLines + ReportLine(0, "Huge", "C:\\DIR.LST\r\n"));
  // Past 2^64 - 1 the total stays there.
  EXPECT_EQ(board.OutFiles()["KRO!1.000"],
            FlatRoot({{"Two", "2 Files, 13,835,058,055,282,163,711 bytes"},
                      {"Four", "4 Files, 18,446,744,073,709,551,615 bytes"}}));
}

TEST(HostileBoardTest, DeepestTreesAreWrittenInFull) {
  // Space levels give the longest chain, levels 0 to 35: 36 nested menus.
  Board board;
  board.PutStartupFiles(ConferenceList({{"Deep", "C:\\DEEP.LST"}}));
  board.Put("out/KRO!VEVE.CFG",
            SettingsFile("Main menu", "All areas", " / ", "1", "Files in ", "", "BBS"));
  // One-letter names: the description field holds 35 bytes, spaces included.
  auto name_of = [](int level) {
    return std::string(1, "abcdefghijklmnopqrstuvwxyz0123456789"[level]);
  };
  std::string records;
  for (int level = 0; level <= 35; ++level) {
    std::string name = level < 35 ? name_of(level) : "";
    records += DirRecord("", "C:\\NONE\\", std::string(level, ' ') + name);
  }
  board.Put("c/deep.lst", records);
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, kBannerLines + ReportLine(0, "Deep", "C:\\DEEP.LST\r\n"));

  std::map<std::string, std::string> expected = {
      {"KRO!VEVE.CFG", ReadHostFile(board.scratch_ / "out/KRO!VEVE.CFG")},
      {"KRO!TBLE", "1\r\n"},
      {"KRO!1.000",
       DosLines({"", "NOT", "0", "2", "Main menu", "a", "37", "M001", "All areas", ""})}};
  std::string title;
  for (int depth = 1; depth <= 35; ++depth) {
    title += (depth > 1 ? " / " : "") + name_of(depth - 1);
    char number[8], parent[8], next[8];
    std::snprintf(number, sizeof number, "%03d", depth);
    std::snprintf(parent, sizeof parent, "%03d", depth - 1);
    std::snprintf(next, sizeof next, "M%03d", depth + 1);
    bool last = depth == 35;
    expected[std::string("KRO!1.") + number] =
        DosLines({"Files in " + title, parent, depth == 1 ? "2" : "1", "1",
                  last ? "" : name_of(depth), last ? "36" : next, last ? kNoFiles : ""});
  }
  std::map<std::string, std::string> files = board.OutFiles();
  EXPECT_EQ(files.size(), expected.size());
  for (const auto& [name, contents] : expected) EXPECT_EQ(files[name], contents) << name;
}

TEST(HostileBoardTest, LevelsClimbingThroughAllLetterValues) {
  // Letters give levels 0 to 31 in a row (A to `), then lower case folds back
  // to 0: no deeper chain exists, and nothing breaks on the way.
  Board board;
  board.PutStartupFiles(ConferenceList({{"Climb", "C:\\CLIMB.LST"}}));
  std::string records;
  for (int k = 0; k < 256; ++k) {
    records += DirRecord("", "C:\\NONE\\", std::string(1, static_cast<char>(65 + k)) + "x");
  }
  board.Put("c/climb.lst", records);
  RunResult result = board.RunHere();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.console, kBannerLines + ReportLine(0, "Climb", "C:\\CLIMB.LST\r\n"));
  // Records 1 to 32 (A to `) are a chain of levels 0 to 31; records 33 to
  // 58 (a to z) one of levels 0 to 25; the rest ({ on, wrapping through
  // 0x00 to @) are levels 58 and up, deeper than one below z: z opens a
  // sub-menu without items, and they appear in no menu. Every name is "x".
  auto title = [](int depth) {
    std::string text = "Files in x";
    for (int d = 1; d < depth; ++d) text += " / x";
    return text;
  };
  auto file = [](int menu) {
    char name[16];
    std::snprintf(name, sizeof name, "KRO!1.%03d", menu);
    return std::string(name);
  };
  auto ref = [](int menu) {
    char text[8];
    std::snprintf(text, sizeof text, "M%03d", menu);
    return std::string(text);
  };
  auto number = [](int menu) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", menu);
    return std::string(text);
  };
  std::map<std::string, std::string> expected = {
      {"KRO!VEVE.CFG", ReadHostFile(board.scratch_ / "out/KRO!VEVE.CFG")},
      {"KRO!TBLE", "1\r\n"},
      {"KRO!1.000", DosLines({"", "NOT", "0", "3", "Main menu", "x", "x", "257", "M001", "M002",
                              "All areas", "", ""})}};
  // The first chain: the item of level k opens menu 1 (k = 0) or 2 + k.
  auto first_chain = [](int k) { return k == 0 ? 1 : 2 + k; };
  for (int k = 0; k <= 30; ++k) {
    const bool last = k == 30;  // its item, of level 31, is a file area
    expected[file(first_chain(k))] =
        DosLines({title(k + 1), k == 0 ? "000" : number(first_chain(k - 1)), k == 0 ? "2" : "1",
                  "1", "x", last ? "32" : ref(first_chain(k + 1)), last ? kNoFiles : ""});
  }
  // The second chain: the item of level k opens menu 2 (k = 0) or 32 + k.
  auto second_chain = [](int k) { return k == 0 ? 2 : 32 + k; };
  for (int k = 0; k <= 24; ++k) {
    expected[file(second_chain(k))] =
        DosLines({title(k + 1), k == 0 ? "000" : number(second_chain(k - 1)), k == 0 ? "3" : "1",
                  "1", "x", ref(second_chain(k + 1)), ""});
  }
  expected[file(57)] = DosLines({title(26), "056", "1", "0"});
  std::map<std::string, std::string> files = board.OutFiles();
  EXPECT_EQ(files.size(), expected.size());
  for (const auto& [name, contents] : expected) EXPECT_EQ(files[name], contents) << name;
}

}  // namespace
