// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Broken and hostile boards through the real binary: each case asserts the
// exact console, exit status and output files, and that nothing outside the
// current directory changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "board_fixture.h"

namespace {

const char kNoFiles[] = "0 Files, 0 bytes";

// Random bytes; `text_only` leaves out CR and Ctrl-Z, so they read as one line.
std::string Garbage(std::size_t size, unsigned seed, bool text_only) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) {
    char c = static_cast<char>(random() & 0xFF);
    if (text_only && (c == '\r' || c == '\x1A')) continue;
    bytes.push_back(c);
  }
  return bytes;
}

// The root menu of a list whose entries are all file areas.
std::string FlatRoot(const std::vector<std::pair<std::string, std::string>>& items) {
  std::vector<std::string> lines = {"", "NOT", "0", std::to_string(items.size() + 1), "Main menu"};
  for (const auto& item : items) lines.push_back(item.first);
  lines.push_back(std::to_string(items.size() + 1));
  for (std::size_t i = 1; i <= items.size(); ++i) lines.push_back(std::to_string(i));
  lines.push_back("All areas");
  for (const auto& item : items) lines.push_back(item.second);
  return DosLines(lines);
}

struct HostileCase {
  const char* label;
  std::function<void(Board*)> setup;
  std::string console;  // after the banner
  int status;
  std::map<std::string, std::string> files;  // besides KRO!VEVE.CFG
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.label; }

std::vector<HostileCase> Cases() {
  std::vector<HostileCase> cases;
  const std::string one_area = DirRecord("", "C:\\FILES\\", "AArea");

  cases.push_back({"garbage settings file",
                   [](Board* b) {
                     b->PutStartupFiles("");
                     b->Put("out/KRO!VEVE.CFG", Garbage(4096, 1, false));
                   },
                   "",
                   0,
                   {{"KRO!TBLE", ""}}});

  const std::string line31 = std::string("\xFF\x01garbage\0name", 14);
  cases.push_back({"garbage host data file",
                   [line31](Board* b) {
                     b->PutStartupFiles("");
                     std::string host;
                     for (int i = 0; i < 30; ++i) host += Garbage(50, 10 + i, true) + "\r";
                     b->Put("c/pcb/pcboard.dat", host + line31 + "\r\n" + Garbage(900, 2, false));
                   },
                   "\aError opening " + line31 + "\r\n" + kExiting,
                   1,
                   {}});

  cases.push_back({"host data file of one garbage line: standard input",
                   [](Board* b) {
                     b->PutStartupFiles("");
                     b->Put("c/pcb/pcboard.dat", Garbage(5000, 3, true));
                   },
                   "",
                   0,
                   {{"KRO!TBLE", ""}}});

  const std::string garbage_list = Garbage(3000, 4, true);
  cases.push_back({"garbage conference list",
                   [garbage_list](Board* b) { b->PutStartupFiles(garbage_list); },
                   ReportLine(0, garbage_list, ""),
                   0,
                   {{"KRO!TBLE", ""}}});

  const std::string odd_name = std::string(
      "A\0B\xFF"
      "C\n",
      6);
  cases.push_back(
      {"NUL, 0xFF and LF inside lines",
       [odd_name, one_area](Board* b) {
         b->PutStartupFiles(ConferenceList({{odd_name, std::string("C:\\PCB\\DIR.LST\0x", 16)}}));
         b->Put("c/pcb/dir.lst", one_area);
       },
       ReportLine(0, odd_name, std::string("C:\\PCB\\DIR.LST\0x", 16) + "\r\n"),
       0,
       {{"KRO!TBLE", "1\r\n"}, {"KRO!1.000", FlatRoot({{"Area", kNoFiles}})}}});

  cases.push_back(
      {"a 10 MB line",
       [](Board* b) {
         std::vector<std::string> block = ConferenceBlock("", "");
         block[0] = std::string(10 << 20, 'x');
         b->PutStartupFiles(DosLines(block));
       },
       ReportLine(0, "x", "No DIR.LST file...\r\n").replace(7, 20, std::string(20, 'x')),
       0,
       {{"KRO!TBLE", "\r\n"}}});

  {
    std::vector<std::pair<std::string, std::string>> list(65535, {"Conf", "C:\\PCB\\DIR.LST"});
    std::string console = ReportLine(0, "Conf", "C:\\PCB\\DIR.LST\r\n");
    std::string table;
    for (unsigned i = 1; i < 65535; ++i) console += ReportLine(i, "Conf", "Already Done\r\n");
    for (unsigned i = 0; i < 65535; ++i) table += "1\r\n";
    cases.push_back({"65,535 conferences",
                     [list, one_area](Board* b) {
                       b->PutStartupFiles(ConferenceList(list));
                       b->Put("c/pcb/dir.lst", one_area);
                     },
                     console,
                     0,
                     {{"KRO!TBLE", table}, {"KRO!1.000", FlatRoot({{"Area", kNoFiles}})}}});
  }

  cases.push_back({"DIR.LST of 65,535 and of 70,000 records",
                   [](Board* b) {
                     b->PutStartupFiles(ConferenceList({{"A", "C:\\A.LST"}, {"B", "C:\\B.LST"}}));
                     b->Put("c/a.lst", "");
                     b->Put("c/b.lst", "");
                     EXPECT_EQ(truncate((b->scratch_ / "c/a.lst").c_str(), 65535LL * 96), 0);
                     EXPECT_EQ(truncate((b->scratch_ / "c/b.lst").c_str(), 70000LL * 96 + 5), 0);
                   },
                   ReportLine(0, "A", "C:\\A.LST\r\n") +
                       "     Too many entries (max : 500). Aborting this conference.\r\n" +
                       ReportLine(1, "B", "C:\\B.LST\r\n") +
                       "     Too many entries (max : 500). Aborting this conference.\r\n",
                   0,
                   {{"KRO!TBLE", "\r\n\r\n"}}});

  {
    // Only the first 79 characters name the file that is opened.
    const std::string long_path = "C:\\" + std::string(60, 'D') + "\\" + std::string(191, 'L');
    const std::string host_name = "C:\\" + std::string(76, 'P');
    cases.push_back({"names of 255 characters are opened by their first 79",
                     [long_path, host_name, one_area](Board* b) {
                       b->PutStartupFiles(ConferenceList({{"Long", long_path + "tail past 255"}}));
                       b->environment_["PCBDAT"] = host_name + std::string(150, 'Q');
                       b->Put("c/" + std::string(76, 'p'), HostDataFile("C:\\PCB\\CNAMES"));
                       b->Put("c/" + std::string(60, 'd') + "/" + std::string(15, 'l'), one_area);
                     },
                     ReportLine(0, "Long", long_path + "\r\n"),
                     0,
                     {{"KRO!TBLE", "1\r\n"}, {"KRO!1.000", FlatRoot({{"Area", kNoFiles}})}}});
  }

  cases.push_back({"dot dot, mixed separators and an unmapped drive",
                   [](Board* b) {
                     b->PutStartupFiles(ConferenceList(
                         {{"Dots", "C:\\PCB\\..\\PCB/DIR.LST"}, {"Nowhere", "Q:\\PCB\\DIR.LST"}}));
                     b->Put("c/pcb/dir.lst", DirRecord("", "C:\\PCB\\..\\FILES/", "AUp") +
                                                 DirRecord("", "Q:\\FILES\\", "AUnmapped") +
                                                 DirRecord("", "C:/FILES\\", "AMixed"));
                     b->Put("c/files/a.zip", "12345");
                   },
                   ReportLine(0, "Dots", "C:\\PCB\\..\\PCB/DIR.LST\r\n") +
                       ReportLine(1, "Nowhere", "Q:\\PCB\\DIR.LST\r\n") +
                       "     Error opening dir file. Aborting this conference.\r\n",
                   0,
                   {{"KRO!TBLE", "1\r\n\r\n"},
                    {"KRO!1.000", FlatRoot({{"Up", "1 Files, 5 bytes"},
                                            {"Unmapped", kNoFiles},
                                            {"Mixed", "1 Files, 5 bytes"}})}}});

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

  cases.push_back(
      {"a listing file that is a directory",
       [](Board* b) {
         b->PutStartupFiles(ConferenceList({{"Main", "C:\\PCB\\DIR.LST"}}));
         b->Put("c/pcb/dir.lst",
                DirRecord("C:\\PCB", "", "AMenu") + DirRecord("", "C:\\NONE\\", "BItem"));
       },
       ReportLine(0, "Main", "C:\\PCB\\DIR.LST\r\nWARNING : Cannot open C:\\PCB\r\n"),
       0,
       {{"KRO!TBLE", "1\r\n"},
        {"KRO!1.000",
         DosLines({"", "NOT", "0", "2", "Main menu", "Menu", "3", "M001", "All areas", ""})},
        {"KRO!1.001", DosLines({"Files in Menu", "000", "2", "1", "Item", "2", kNoFiles})}}});

  cases.push_back({"KRO!TBLE that is a directory",
                   [](Board* b) {
                     b->PutStartupFiles(ConferenceList({{"Main", ""}}));
                     std::filesystem::create_directories(b->scratch_ / "out/KRO!TBLE");
                   },
                   "Runtime error 005 at creating KRO!TBLE.\r\n",
                   5,
                   {{"KRO!TBLE", "<dir>"}}});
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

  // DOS stops .. at the root of a drive; a relative host path still climbs.
  cases.push_back(
      {"dot dot never leaves a drive",
       [](Board* b) {
         b->PutStartupFiles(ConferenceList({{"Dots", "C:\\DIR.LST"}}));
         b->Put("secret", "the first line of a file outside drive C:\r\n");
         b->Put("c/pcb/inside", "inside C:\r\n");
         b->Put("c/dir.lst",
                DirRecord("C:\\..\\SECRET", "", "AUp") + DirRecord("", "C:\\NONE\\", "BX") +
                    DirRecord("C:\\PCB\\..\\..\\..\\PCB\\INSIDE", "", "AIn") +
                    DirRecord("", "C:\\NONE\\", "BY") + DirRecord("..\\SECRET", "", "AHost") +
                    DirRecord("", "C:\\NONE\\", "BZ"));
       },
       ReportLine(0, "Dots", "C:\\DIR.LST\r\n") + "WARNING : Cannot open C:\\..\\SECRET\r\n",
       0,
       {{"KRO!TBLE", "1\r\n"},
        {"KRO!1.000", DosLines({"", "NOT", "0", "4", "Main menu", "Up", "In", "Host", "7", "M001",
                                "M002", "M003", "All areas", "",
                                "inside C:", "the first line of a file outside drive C:"})},
        {"KRO!1.001", DosLines({"Files in Up", "000", "2", "1", "X", "2", kNoFiles})},
        {"KRO!1.002", DosLines({"Files in In", "000", "3", "1", "Y", "4", kNoFiles})},
        {"KRO!1.003", DosLines({"Files in Host", "000", "4", "1", "Z", "6", kNoFiles})}}});
  return cases;
}

class HostileBoardCaseTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileBoardCaseTest, EndsCleanlyWithExactResults) {
  const HostileCase& c = GetParam();
  {
    Board board;
    c.setup(&board);
    auto outside = board.OutsideSnapshot();
    // An input that never ends must not hang the test: a run that does is
    // killed and fails with 137.
    RunResult result = RunKroveve(board.scratch_ / "out", board.environment_, "", Output::kCaptured,
                                  {}, {"/usr/bin/timeout", "-s", "KILL", "60"});
    EXPECT_EQ(result.status, c.status) << c.label;
    EXPECT_TRUE(result.console == kBannerLines + c.console)
        << c.label << ": console of " << result.console.size() << " bytes, expected "
        << kBannerLines.size() + c.console.size() << "\n"
        << result.console.substr(0, 2000);
    std::map<std::string, std::string> files = board.OutFiles();
    files.erase("KRO!VEVE.CFG");
    EXPECT_TRUE(files == c.files) << c.label;
    if (files != c.files) {
      for (const auto& [name, contents] : files) {
        ADD_FAILURE() << c.label << ": " << name << " =\n" << contents.substr(0, 2000);
      }
    }
    EXPECT_TRUE(board.OutsideSnapshot() == outside) << c.label << ": wrote outside";
  }
}

// The label as a test name: letters and digits, the rest as underscores.
std::string CaseName(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string name;
  for (const char* c = info.param.label; *c != '\0'; ++c) {
    bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (alnum) {
      name.push_back(*c);
    } else if (!name.empty() && name.back() != '_') {
      name.push_back('_');
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Boards, HostileBoardCaseTest, ::testing::ValuesIn(Cases()), CaseName);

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
  std::map<std::string, std::string> files = board.OutFiles();
  int menus = 0;
  for (const auto& [name, contents] : files) {
    if (name.rfind("KRO!1.", 0) != 0) continue;
    ++menus;
    std::size_t lines = std::count(contents.begin(), contents.end(), '\n');
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) at = contents.find("\r\n", at) + 2;
    std::size_t n = std::stoul(contents.substr(at));
    EXPECT_EQ(lines, 4 + 3 * n) << name;
  }
  EXPECT_TRUE(files.count("KRO!1.031")) << "the chain A to ` is 32 menus deep";
  EXPECT_GE(menus, 32);
}

}  // namespace
