// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "show/run_show.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_board.h"
#include "run/run_program.h"

namespace {

// Drives RunShow over an in-memory file system and compares its exit status, console text and
// error text with exact strings. Where a tree is needed, WriteSmallTree lets RunProgram write one,
// and a test may damage it before showing it. The tests expect 0 for a sound tree, 1 for a problem
// found in the tree, and 2 when the arguments, the directory or the tree cannot be used. g_entered
// is shared by the tests, so a test that checks it clears it first.
std::string g_entered;  // what the last RunShow asked to enter

// Changes no directory: RunShow goes on with the same fake files whatever operand it was given,
// and "missing" is the one path refused.
DosError EnterRecorded(const char* host_path) {
  g_entered = host_path;
  return std::string(host_path) == "missing" ? kDosPathNotFound : kDosOk;
}

// A board of one menu with a sub-menu, written by a run on the fake; the
// search of the viewer then finds every file that run left.
void WriteSmallTree(VirtualFileSystem* fs) {
  // The first letter of each description gives its depth: AGames becomes Games at the top and
  // BArcade becomes Arcade beneath it, which is what brings about the second menu file, KRO!1.001.
  AddStartupFiles(fs, ConferenceList({{"Main", "C:\\DIR.LST"}}));
  fs->AddFile("C:\\DIR.LST", DirRecord("", "", "AGames") + DirRecord("", "", "BArcade"));
  // ASSERT_EQ needs a function that returns void, and on failure it leaves this helper only, not
  // the test that called it.
  ASSERT_EQ(RunProgram(fs), 0);
  // The search result is a list of its own, not derived from the files, so a test that removes a
  // file must remove its entry here as well.
  std::vector<VirtualEntry>& found = fs->searches["KRO!*.*"];
  for (const auto& [name, file] : fs->files) {
    if (name.rfind("KRO!", 0) == 0) found.push_back({name, kAttrArchive, file.contents.size()});
  }
  // Drops what the run itself printed, so that the tests compare RunShow's output alone.
  fs->console.clear();
  fs->errors.clear();
}

TEST(RunShowTest, OutlinesASoundTree) {
  VirtualFileSystem fs;
  WriteSmallTree(&fs);
  g_entered.clear();
  EXPECT_EQ(RunShow(&fs, {"lister"}, EnterRecorded), 0);
  EXPECT_EQ(g_entered, "lister");
  EXPECT_EQ(fs.console,
            "Table 1, conference 0: KRO!1.000\n"
            "|-- Root - Info\n"
            "`-- Games -   [KRO!1.001: Files: Games]\n"
            "    `-- Arcade - 0 Files, 0 bytes\n");
  EXPECT_EQ(fs.errors, "");
  // Each file RunShow opened must be closed again by the time it returns.
  EXPECT_EQ(fs.OpenCount(), 0);
}

TEST(RunShowTest, ReportsAMissingSubMenu) {
  VirtualFileSystem fs;
  WriteSmallTree(&fs);
  fs.files.erase("KRO!1.001");
  // The file is gone from the listing too, as it would be on a real disk.
  std::erase_if(fs.searches["KRO!*.*"],
                [](const VirtualEntry& entry) { return entry.name == "KRO!1.001"; });
  EXPECT_EQ(RunShow(&fs, {}, EnterRecorded), 1);
  EXPECT_EQ(fs.errors, "KRO!1.000:8: M001 names KRO!1.001, which does not exist\n");
}

TEST(RunShowTest, ACrOrLfFromTheTreeNeverBreaksAnOutputLine) {
  // A bare CR in an info line and an LF in a table id went out raw, on a
  // terminal too: the outline's and the messages' lines came apart.
  const struct {
    ConsoleKind kind;
    std::string cr, lf;
  } cases[] = {
      {ConsoleKind::kRedirected, "?", "?"},
      {ConsoleKind::kUtf8Terminal, "\u266A", "\u25D9"},
  };
  for (const auto& c : cases) {
    VirtualFileSystem fs;
    WriteSmallTree(&fs);
    // Both streams get the kind, since the outline goes to one and the messages to the other.
    fs.console_kind = fs.error_kind = c.kind;
    std::string& sub = fs.files["KRO!1.001"].contents;
    // Turns "0 Files" into "0\r Files" in place; the line still ends at its own CR LF.
    sub.replace(sub.find("0 Files"), 1, "0\r");
    fs.files["KRO!TBLE"].contents += "7\n8\r\n";
    // The problems make the status 1, yet the outline is still printed in full.
    EXPECT_EQ(RunShow(&fs, {}, EnterRecorded), 1);
    const bool utf8 = c.kind == ConsoleKind::kUtf8Terminal;
    EXPECT_EQ(fs.console, std::string("Table 1, conference 0: KRO!1.000\n") +
                              (utf8 ? "\u251C\u2500\u2500 Root \u2014 Info\n"
                                      "\u2514\u2500\u2500 Games \u2014   [KRO!1.001: Files: "
                                      "Games]\n"
                                      "    \u2514\u2500\u2500 Arcade \u2014 0" +
                                          c.cr + " Files, 0 bytes\n"
                                    : "|-- Root - Info\n"
                                      "`-- Games -   [KRO!1.001: Files: Games]\n"
                                      "    `-- Arcade - 0" +
                                          c.cr + " Files, 0 bytes\n"))
        << static_cast<int>(c.kind);
    EXPECT_EQ(fs.errors,
              "KRO!1.001:7: info line holds a carriage return: the lister shows it "
              "broken\n"
              "KRO!TBLE:2: table 7" +
                  c.lf + "8 names no root file KRO!7" + c.lf + "8.000\n")
        << static_cast<int>(c.kind);
  }
}

TEST(RunShowTest, UsageProblemsAndADirectoryThatCannotBeEntered) {
  const struct {
    std::vector<std::string> args;
    std::string errors;
  } cases[] = {
      {{"--bogus"}, "kroveve-show: unrecognized option '--bogus'\n"},
      {{"--table"}, "kroveve-show: option '--table' needs a number\n"},
      {{"a", "b"}, "kroveve-show: extra operand 'b'\n"},
  };
  for (const auto& c : cases) {
    // With no files at all, a usage message here shows that the arguments are judged before the
    // tree is looked for.
    VirtualFileSystem fs;
    EXPECT_EQ(RunShow(&fs, c.args, EnterRecorded), 2) << c.errors;
    EXPECT_EQ(fs.errors, c.errors + "Try 'kroveve-show --help' for more information.\n");
  }
  VirtualFileSystem fs;
  EXPECT_EQ(RunShow(&fs, {"missing"}, EnterRecorded), 2);
  // No "Try" line follows, because the command line itself was well formed.
  EXPECT_EQ(fs.errors, "kroveve-show: cannot enter missing\n");
}

TEST(RunShowTest, ANumberPastTheLastMenuIsRefusedAsOtherBadNumbersAre) {
  // Menus are numbered 000 to 999: 1000 names none, and must be refused
  // before anything is read, with the words of any other bad number.
  auto refusal = [](const std::vector<std::string>& args, const std::string& value) {
    VirtualFileSystem fs;
    WriteSmallTree(&fs);
    const int status = RunShow(&fs, args, EnterRecorded);
    std::string errors = fs.errors;
    // Puts N for each occurrence of the value, so that refusals of different values compare equal.
    // The loop ends because N contains none of the values tried.
    for (std::size_t at; (at = errors.find(value)) != std::string::npos;) {
      errors.replace(at, value.size(), "N");
    }
    EXPECT_EQ(fs.console, "") << args[0] << " " << value;
    return std::to_string(status) + " " + errors;
  };
  for (const char* option : {"--menu", "--table"}) {
    const std::string bad = refusal({option, "x"}, "x");
    // The pattern must itself be a refusal with status 2; otherwise the comparisons below could
    // agree on a wrong result.
    EXPECT_EQ(bad.rfind("2 kroveve-show: ", 0), 0u) << bad;
    // One past the last menu, a value that looks like an option, a number too large for 32 bits,
    // and digits followed by other characters.
    for (const char* value : {"1000", "-1", "99999999999", "1e3"}) {
      EXPECT_EQ(refusal({option, value}, value), bad) << option << " " << value;
      EXPECT_EQ(refusal({std::string(option) + "=" + value}, value), bad) << option << value;
    }
  }
}

TEST(RunShowTest, OptionsInTheGnuWay) {
  const std::string outline_of_table_1 = "Table 1, conference 0: KRO!1.000\n";
  // A long option may be shortened to a prefix, its value may be attached or separate, and "--"
  // ends the options, leaving "dir" as the operand.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--table=1"}, {"--tab", "1"}, {"--t=1", "--", "dir"}}) {
    VirtualFileSystem fs;
    WriteSmallTree(&fs);
    EXPECT_EQ(RunShow(&fs, args, EnterRecorded), 0) << args[0];
    EXPECT_EQ(fs.console.rfind(outline_of_table_1, 0), 0u) << args[0];
  }
  VirtualFileSystem fs;
  EXPECT_EQ(RunShow(&fs, {"--help=x"}, EnterRecorded), 2);
  EXPECT_EQ(fs.errors,
            "kroveve-show: option '--help' doesn't allow an argument\n"
            "Try 'kroveve-show --help' for more information.\n");
  g_entered.clear();
  VirtualFileSystem dashed;
  WriteSmallTree(&dashed);
  EXPECT_EQ(RunShow(&dashed, {"--", "--menu"}, EnterRecorded), 0);
  EXPECT_EQ(g_entered, "--menu");  // after "--", an operand
}

TEST(RunShowTest, WhatCannotBeShownIsNamed) {
  VirtualFileSystem none;
  EXPECT_EQ(RunShow(&none, {}, EnterRecorded), 2);
  // Line number 0 stands for the file as a whole.
  EXPECT_EQ(none.errors, "KRO!TBLE:0: does not exist\n");

  VirtualFileSystem fs;
  WriteSmallTree(&fs);
  EXPECT_EQ(RunShow(&fs, {"--table", "7"}, EnterRecorded), 2);
  EXPECT_EQ(fs.errors, "kroveve-show: no such table 7\n");
  // Messages are added to what is there, so the first one must go before the second is compared.
  fs.errors.clear();
  EXPECT_EQ(RunShow(&fs, {"--menu", "9"}, EnterRecorded), 2);
  EXPECT_EQ(fs.errors, "kroveve-show: no such menu 9 in table 1\n");
}

TEST(RunShowTest, ReportsTemporariesLeftBehind) {
  VirtualFileSystem fs;
  WriteSmallTree(&fs);
  // The entry is added to the search result only, so it is the listing that gives it away; the
  // tree itself stays sound, yet the status is 1.
  fs.searches["KRO!*.*"].push_back({"KRO!1.000.KROVEVE-0123456789AB~", kAttrArchive, 10});
  EXPECT_EQ(RunShow(&fs, {}, EnterRecorded), 1);
  EXPECT_EQ(fs.errors,
            "KRO!1.000.KROVEVE-0123456789AB~:0: a temporary file left by a run that did not "
            "finish; the next run in this directory removes it\n");
}

}  // namespace
