// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "inputs/host_files.h"

#include <gtest/gtest.h>

#include "dos/run_end.h"
#include "fake_board.h"
#include "run/startup_report.h"

namespace {

// These tests run OpenConferenceFile over an in-memory file system and environment, then read a
// line from the reader it hands back or look at the failure it returns. The environment gives the
// name of the host data file, and that file in turn names the conference list; an empty name there
// means the list comes from standard input. A returned failure that converts to false means the
// list is open. One that converts to true is passed to EndOnStartupFailure, which prints the
// message and ends the run by throwing RunEnd.
struct HostCase {
  const char* label;
  const char* pcbdat;    // nullptr: absent
  const char* pcbdrive;  // nullptr: absent
  std::string opened;    // the host data file name the run must use
};

TEST(OpenConferenceFileTest, JoinsPcbdriveOnlyWithoutADrive) {
  // A name counts as having a drive only when its second character is a colon. "X" is too short
  // for one and becomes "E:X"; in "AB:C" the colon comes third, so the prefix is still added and
  // gives "D:AB:C".
  const HostCase cases[] = {
      {"drive given", "C:\\BBS\\MAIN.DAT", "D:", "C:\\BBS\\MAIN.DAT"},
      {"no drive, PCBDRIVE prefix", "\\BBS\\MAIN.DAT", "D:", "D:\\BBS\\MAIN.DAT"},
      {"no drive, no PCBDRIVE", "\\BBS\\MAIN.DAT", nullptr, "\\BBS\\MAIN.DAT"},
      {"one character", "X", "E:", "E:X"},
      {"colon elsewhere", "AB:C", "D:", "D:AB:C"},
  };
  for (const HostCase& c : cases) {
    VirtualFileSystem fs;
    fs.environment["PCBDAT"] = c.pcbdat;
    if (c.pcbdrive) fs.environment["PCBDRIVE"] = c.pcbdrive;
    // The host data file exists only under the expected name, so any other way of joining the two
    // variables fails to open it.
    fs.AddFile(c.opened, HostDataFile("LIST"));
    fs.AddFile("LIST", "conference\r\n");
    Console console(&fs);
    Diagnostics diagnostics(&fs);
    TextReader conferences;
    EXPECT_FALSE(OpenConferenceFile(&fs, &console, &diagnostics, &conferences));
    Text255 line;
    conferences.ReadLine(&line);
    EXPECT_EQ(line.view(), "conference") << c.label;
    EXPECT_EQ(fs.console, "") << c.label;
  }
}

struct FailureCase {
  const char* label;
  const char* pcbdat;  // nullptr: absent
  // Picks which of the two opens fails: without the host data file the message names that file,
  // with it the message names the conference list it points to.
  bool host_file_present;
  std::string console;
};

TEST(OpenConferenceFileTest, StartupFailuresEndTheRunWithTheirMessage) {
  const FailureCase cases[] = {
      {"PCBDAT absent", nullptr, false, "\aPCBDAT environment is missing. Exiting.\n\r\n"},
      {"PCBDAT empty", "", false, "\aPCBDAT environment is missing. Exiting.\n\r\n"},
      {"host data file missing", "C:\\PCB\\PCBOARD.DAT", false,
       std::string("\aError opening C:\\PCB\\PCBOARD.DAT\r\n") + kStartupFailureEnd},
      {"conference list missing", "C:\\PCB\\PCBOARD.DAT", true,
       std::string("\aError opening C:\\PCB\\CNAMES\r\n") + kStartupFailureEnd},
  };
  for (const FailureCase& c : cases) {
    VirtualFileSystem fs;
    // A null label case leaves the variable unset, while "" sets it to nothing; both must give the
    // same message.
    if (c.pcbdat) fs.environment["PCBDAT"] = c.pcbdat;
    if (c.host_file_present) fs.AddFile("C:\\PCB\\PCBOARD.DAT", HostDataFile("C:\\PCB\\CNAMES"));
    Console console(&fs);
    Diagnostics diagnostics(&fs);
    TextReader conferences;
    try {
      StartupFailure failure = OpenConferenceFile(&fs, &console, &diagnostics, &conferences);
      ASSERT_TRUE(failure) << c.label;
      // The status can be checked only in the handler, because the run ends by an exception. The
      // console is compared after the try block, once the whole message is out.
      EndOnStartupFailure(&console, &diagnostics, failure);
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.status, 1) << c.label;
    }
    EXPECT_EQ(fs.console, c.console) << c.label;
  }
}

// Read as one line, its line 31 would be empty and the conference list
// would come from standard input, empty in a nightly job.
TEST(OpenConferenceFileTest, AHostDataFileOfLineFeedsOnlyIsAStartupFailure) {
  VirtualFileSystem fs;
  fs.environment["PCBDAT"] = "C:\\PCB\\PCBOARD.DAT";
  std::string host = HostDataFile("C:\\PCB\\CNAMES");
  // Dropping every CR leaves the same lines with bare LF ends, so the contents differ from a good
  // host data file in nothing else.
  std::erase(host, '\r');
  fs.AddFile("C:\\PCB\\PCBOARD.DAT", host);
  Console console(&fs);
  Diagnostics diagnostics(&fs);
  TextReader conferences;
  StartupFailure failure = OpenConferenceFile(&fs, &console, &diagnostics, &conferences);
  EXPECT_EQ(failure.kind, StartupFailure::kLineFeedsOnly);
  EXPECT_EQ(failure.name.view(), "C:\\PCB\\PCBOARD.DAT");
  EXPECT_EQ(fs.OpenCount(), 0);
  EXPECT_EQ(fs.errors, "");  // nothing is said of a terminal: the list is never read
}

TEST(OpenConferenceFileTest, ShortHostFileMeansStandardInput) {
  for (const std::string& host : {DosLines({"a", "b"}), HostDataFile("")}) {
    VirtualFileSystem fs;
    fs.environment["PCBDAT"] = "C:\\PCB.DAT";
    fs.AddFile("C:\\PCB.DAT", host);
    fs.input = "from stdin\r\n";
    Console console(&fs);
    Diagnostics diagnostics(&fs);
    TextReader conferences;
    EXPECT_FALSE(OpenConferenceFile(&fs, &console, &diagnostics, &conferences));
    Text255 line;
    conferences.ReadLine(&line);
    EXPECT_EQ(line.view(), "from stdin");
    EXPECT_EQ(fs.OpenCount(), 0);  // the host data file is closed
  }
}

TEST(OpenConferenceFileTest, AConferenceListToBeTypedIsAnnounced) {
  for (bool terminal : {false, true}) {
    VirtualFileSystem fs;
    fs.environment["PCBDAT"] = "C:\\PCB.DAT";
    fs.AddFile("C:\\PCB.DAT", HostDataFile(""));
    fs.input_terminal = terminal;
    Console console(&fs);
    Diagnostics diagnostics(&fs);
    TextReader conferences;
    EXPECT_FALSE(OpenConferenceFile(&fs, &console, &diagnostics, &conferences));
    // The notice goes to the error stream alone. It is not counted as a diagnostic and the console
    // output stays empty, so a run with a typed list prints nothing extra there.
    EXPECT_EQ(fs.errors, terminal ? "kroveve: line 31 of C:\\PCB.DAT is empty, so the conference "
                                    "list is read from this terminal: type it, then end it with "
                                    "Ctrl-D (Ctrl-Z and Enter on Windows)\n"
                                  : "");
    EXPECT_EQ(diagnostics.count(), 0);
    EXPECT_EQ(fs.console, "");
  }
}

}  // namespace
