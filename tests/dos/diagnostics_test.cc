// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "dos/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "virtual_file_system.h"

namespace {

// A CR or LF that a name from the board or the disk brings never splits a
// warning: a log read a line at a time sees one warning a line.
TEST(DiagnosticsTest, EveryWarningIsOneLineWhateverTheNameHolds) {
  const struct {
    ConsoleKind kind;
    std::string line;
  } kCases[] = {
      {ConsoleKind::kRedirected,
       "kroveve: cannot open the listing file A?B??C (record 2 of DIR.LST): /fake/A?B??C: no such "
       "file\n"},
      {ConsoleKind::kTerminal,
       "kroveve: cannot open the listing file A?B??C (record 2 of DIR.LST): /fake/A?B??C: no such "
       "file\n"},
      {ConsoleKind::kUtf8Terminal,
       "kroveve: cannot open the listing file A\u25D9B\u266A\u25D9C (record 2 of DIR.LST): "
       "/fake/A\u25D9B\u266A\u25D9C: no such file\n"},
  };
  for (const auto& c : kCases) {
    VirtualFileSystem fs;
    fs.error_kind = c.kind;
    Diagnostics diagnostics(&fs);
    // The raw name reaches the warning twice, as given and inside the host path after "/fake/", so
    // both places must come out clean.
    diagnostics.CannotUse("open the listing file", "A\nB\r\nC", kDosFileNotFound,
                          " (record 2 of DIR.LST)");
    EXPECT_EQ(fs.errors, c.line) << static_cast<int>(c.kind);
  }
}

// Standard input has no host file to look up: its reason names it alone.
TEST(DiagnosticsTest, RuntimeErrorOnStandardInputNamesIt) {
  VirtualFileSystem fs;
  Diagnostics diagnostics(&fs);
  // The code is printed with three digits, 013. Both calls pass the same error, so the second
  // shows what an ordinary name adds: its host path before the reason.
  diagnostics.RuntimeError(kDosInvalidData, "reading", kStandardInputName);
  diagnostics.RuntimeError(kDosInvalidData, "reading", "C:\\PCB\\CNAMES");
  EXPECT_EQ(fs.errors,
            "kroveve: runtime error 013 at reading standard input: a line with no end within 64 "
            "KiB: not a text file\n"
            "kroveve: runtime error 013 at reading C:\\PCB\\CNAMES: /fake/C:\\PCB\\CNAMES: a line "
            "with no end within 64 KiB: not a text file\n");
}

// The host tells facts; the first that explains the failure is told, in
// this order, so a link planted in the run's directory is named as one
// whatever it leads to.
TEST(DiagnosticsTest, WhatTheHostFoundIsToldFirstFactFirst) {
  // Gives the facts a path and a kind and leaves the other fields at their defaults. The cases
  // below then set just the fields they are about.
  auto facts = [](FileKind kind) {
    NameFacts found;
    found.path.Assign("/board/KRO!1.001");
    found.kind = kind;
    return found;
  };
  // No path is set here, and the expected reason has none in front of it.
  NameFacts device;
  device.dos_device = true;
  NameFacts missing;
  // The path is the part that was found and `missing` is the first name not found below it; the
  // reason joins the two.
  missing.path.Assign("/board/pcb");
  missing.missing.Assign("MAIN");
  // Two facts hold at once, a link and a directory. In the run's directory the link is told; the
  // copy below clears only that flag, and then the kind is told instead.
  NameFacts own_link = facts(FileKind::kDirectory);
  own_link.symbolic_link = true;
  own_link.in_working_directory = true;
  NameFacts far_link = own_link;
  far_link.in_working_directory = false;
  // A plain file's kind gives no reason by itself, so this pair shows that the link count is told
  // only in the run's own directory. Elsewhere the same 3 links say nothing.
  NameFacts linked = facts(FileKind::kFile);
  linked.links = 3;
  linked.in_working_directory = true;
  NameFacts far_linked = linked;
  far_linked.in_working_directory = false;
  NameFacts unreadable = facts(FileKind::kUnknown);
  unreadable.host_error.Assign("Permission denied");
  // Carries both a host error and the read-only mark to fix their order: the error is told and the
  // mark is not. The next case has the mark alone, so it is told there.
  NameFacts refused = facts(FileKind::kFile);
  refused.host_error.Assign("Permission denied");
  refused.read_only = true;
  NameFacts read_only = facts(FileKind::kFile);
  read_only.read_only = true;
  // Wanting a directory turns the meaning of the kind round: a file now becomes the reason, while
  // a directory, which `far_link` reports as one, explains nothing.
  NameFacts wanted_directory = facts(FileKind::kFile);
  wanted_directory.wanted_directory = true;
  NameFacts searchable = facts(FileKind::kDirectory);
  searchable.wanted_directory = true;
  const struct {
    const char* what;
    NameFacts facts;
    std::string said;  // in the parentheses; empty: none
  } kCases[] = {
      {"nothing found", NameFacts(), ""},
      {"a device name", device, "a DOS device name: DOS would open the device, never a file"},
      {"a missing part", missing, "/board/pcb has no MAIN in any letter case"},
      {"a link here", own_link,
       "/board/KRO!1.001: a symbolic link in the run's own directory, "
       "which is not followed"},
      {"a link elsewhere", far_link, "/board/KRO!1.001: a directory"},
      {"hard links here", linked,
       "/board/KRO!1.001: a file of 3 hard links in the run's own "
       "directory, whose bytes may be another file's"},
      {"hard links elsewhere", far_linked, ""},
      {"nothing followed", unreadable, "/board/KRO!1.001: Permission denied"},
      {"a file for a directory", wanted_directory, "/board/KRO!1.001: not a directory"},
      {"a directory as wanted", searchable, ""},
      {"a FIFO", facts(FileKind::kFifo), "/board/KRO!1.001: a FIFO"},
      {"a device", facts(FileKind::kDevice), "/board/KRO!1.001: a device"},
      {"a socket", facts(FileKind::kSocket), "/board/KRO!1.001: a socket"},
      {"refused before read-only", refused, "/board/KRO!1.001: Permission denied"},
      {"read-only", read_only, "/board/KRO!1.001: read-only: its owner's write bit is clear"},
  };
  for (const auto& c : kCases) {
    VirtualFileSystem fs;
    // The fake file system answers the lookup with these facts, so no real link, device or FIFO
    // has to be made.
    fs.name_facts = c.facts;
    // The DOS error is the same for each row, so only the parentheses vary. With no reason they
    // must be gone altogether, not left empty.
    EXPECT_EQ(Diagnostics(&fs).Describe("KRO!1.001", kDosAccessDenied),
              "/fake/KRO!1.001: " + std::string(DosErrorWords(kDosAccessDenied)) +
                  (c.said.empty() ? "" : " (" + c.said + ")"))
        << c.what;
  }
}

// The host's notices are notes: told while installed, made safe like any
// line, never counted as warnings.
TEST(DiagnosticsTest, HostNoticesAreToldAsNotes) {
  VirtualFileSystem fs;
  fs.error_kind = ConsoleKind::kTerminal;
  Diagnostics diagnostics(&fs);
  {
    // The inner block limits how long the notices are installed: its end must clear the pointer in
    // `fs`, which is checked right after it.
    NoticesInstalled installed(&fs, &diagnostics);
    // An ASSERT, since the calls below go through this pointer and could not go on with a null
    // one.
    ASSERT_EQ(fs.notices, &diagnostics);
    HostNotice notice;
    notice.kind = HostNoticeKind::kSharedFileReplaced;
    notice.name.Assign("KRO\r1.001");
    notice.links = 2;
    fs.notices->Tell(notice);
    // The notice is used again, so `links` is still 2 from the first one; the expected line for
    // this kind does not mention it.
    notice.kind = HostNoticeKind::kOddFileReplaced;
    notice.name.Assign("KRO!1.000");
    fs.notices->Tell(notice);
    for (HostNoticeKind kind : {HostNoticeKind::kLockWaitUnreadable,
                                HostNoticeKind::kWaitingForLock, HostNoticeKind::kStillLocked}) {
      // A fresh notice, so no name or link count is carried over. The 300 seconds are set for all
      // three kinds, though the line for waiting does not show them.
      HostNotice wait;
      wait.kind = kind;
      wait.seconds = 300;
      fs.notices->Tell(wait);
    }
  }
  EXPECT_EQ(fs.notices, nullptr);
  EXPECT_EQ(diagnostics.count(), 0);
  EXPECT_EQ(fs.errors,
            "kroveve: KRO?1.001 was a file shared by 2 hard links: it is replaced by a new file "
            "with the default mode and the run's own owner, and nothing of it is kept\n"
            "kroveve: KRO!1.000 was not a plain file: it is replaced by a new file with the "
            "default mode and the run's own owner, and nothing of it is kept\n"
            "kroveve: KROVEVE_LOCK_WAIT is not a number of seconds from 0 to 604800; waiting 300 "
            "s\n"
            "kroveve: another run is writing in this directory; waiting for it to end\n"
            "kroveve: the directory is still locked after 300 s (KROVEVE_LOCK_WAIT): another "
            "run, or anyone who can read the directory, holds its lock; no file was changed\n");
}

// Another user's file at an output's name is a warning, counted as one: a
// --strict run refuses, and --check tells it as the run does.
TEST(DiagnosticsTest, AnotherUsersFileAtAnOutputsNameIsAWarning) {
  VirtualFileSystem fs;
  Diagnostics diagnostics(&fs);
  // Declared last, so it is destroyed first, while `diagnostics` and `fs` still exist.
  NoticesInstalled installed(&fs, &diagnostics);
  HostNotice notice;
  notice.kind = HostNoticeKind::kForeignFileReplaced;
  notice.name.Assign("KRO!1.000");
  notice.owner.Assign("nobody");
  // Takes the same way as the notes of the test above, yet this kind raises the count.
  fs.notices->Tell(notice);
  EXPECT_EQ(diagnostics.count(), 1);
  EXPECT_EQ(fs.errors,
            "kroveve: KRO!1.000 was a file of nobody, neither the run's user nor the directory's "
            "owner: it is replaced by a new file with the default mode and the run's own owner, "
            "and nothing of it is kept\n");
}

// A final step cut short is a note once the run has settled it, and a
// warning where a run would (a dry run: exit 1) or where it cannot be.
TEST(DiagnosticsTest, AFinalStepCutShortIsANoteOnceSettled) {
  const std::string cut_short = "a final step cut short (a run killed outright, or a power cut)";
  // The base case; the others are copies of it, directly or through another copy, and keep
  // whatever they do not set. 1499 is printed without a separator.
  UnfinishedStepFacts undone;
  undone.directory.Assign("/srv/bbs");
  undone.repaired = true;
  undone.put_back = 1499;
  // One file put back and two taken away show the singular and the plural in the same line.
  UnfinishedStepFacts undone_with_new = undone;
  undone_with_new.put_back = 1;
  undone_with_new.taken_away = 2;
  // `put_back` is still 1499 from the copy, but a finished step tells only what was put in place.
  UnfinishedStepFacts finished = undone;
  finished.finished = true;
  finished.put_in_place = 1;
  UnfinishedStepFacts foreseen = undone;
  foreseen.repaired = false;
  // The copy still says repaired with 1499 files put back; a count of unsettled names above zero
  // overrides both and makes it a warning.
  UnfinishedStepFacts unsettled = undone;
  unsettled.unsettled = 3;
  UnfinishedStepFacts refused = unsettled;
  refused.unsettled = 1;
  // With an error set, the line says that the name could not be put back and why, instead of
  // saying that it holds neither file.
  refused.error = kDosAccessDenied;
  const struct {
    UnfinishedStepFacts facts;
    int warnings;
    // Without the program's name and the line end, which the check below adds.
    std::string line;
  } kCases[] = {
      {undone, 0, cut_short + " was undone in /srv/bbs: 1499 earlier files put back"},
      {undone_with_new, 0,
       cut_short + " was undone in /srv/bbs: 1 earlier file put back, 2 new files removed"},
      {finished, 0, cut_short + " was finished in /srv/bbs: 1 new file put in place"},
      {foreseen, 1,
       "/srv/bbs holds " + cut_short + ": a run first undoes it: 1499 earlier files put back"},
      {unsettled, 1,
       cut_short + " in /srv/bbs cannot be settled: 3 of its names hold neither the earlier nor "
                   "the new file; its journal KRO!TBLE.kroveve-stepabcd1234~ stays, and so do "
                   "the temporaries it names"},
      {refused, 1,
       cut_short + " in /srv/bbs cannot be settled: 1 of its names could not be put back (" +
           std::string(DosErrorWords(kDosAccessDenied)) +
           "); its journal KRO!TBLE.kroveve-stepabcd1234~ stays, and so do the temporaries it "
           "names"},
  };
  for (const auto& c : kCases) {
    VirtualFileSystem fs;
    Diagnostics diagnostics(&fs);
    HostNotice notice;
    notice.kind = HostNoticeKind::kUnfinishedStep;
    // Set for each case, but only the lines of the steps that cannot be settled name the journal.
    notice.name.Assign("KRO!TBLE.kroveve-stepabcd1234~");
    notice.step = c.facts;
    // Calls the receiver directly; nothing is installed in `fs` for this test.
    diagnostics.Tell(notice);
    EXPECT_EQ(fs.errors, "kroveve: " + c.line + "\n");
    EXPECT_EQ(diagnostics.count(), c.warnings) << c.line;
  }
}

// Each program's lines begin with its own name.
TEST(DiagnosticsTest, LinesNameTheProgram) {
  VirtualFileSystem fs;
  Diagnostics(&fs, "kroveve-levels").Warn("DIR.LST holds no record");
  EXPECT_EQ(fs.errors, "kroveve-levels: DIR.LST holds no record\n");
}

// The two warnings of a wrong tree name what the sysop must find: the
// figures and the line of the host data file, the byte and where it is
// written, the board's bytes never raw; each counts as a warning.
TEST(DiagnosticsTest, WrongTreesAreToldWithTheirFigures) {
  VirtualFileSystem fs;
  Diagnostics diagnostics(&fs);
  // Conferences count from 0, so 1 held means only number 0 exists, and a highest of 1 leaves
  // exactly conference 1 out. In the next call 3 held are 0 to 2, and a highest of 9 leaves out 3
  // to 9.
  diagnostics.FewerConferences("C:\\PCB\\CNAMES", 1, "C:\\PCB\\PCBOARD.DAT", 1);
  diagnostics.FewerConferences("CNAMES", 3, "PCBOARD.DAT", 9);
  // The number is the byte's offset from 0: in "All\tfi\x1b" offset 3 is the tab, told as 0x09.
  // The escape byte at the end is also masked in the quoted name but not reported. A tab is to
  // become a space, while the 0x7F of the next call is to be taken out.
  diagnostics.BrokenByte("the name", "All\tfi\x1b", 3, " (record 2 of DIR.LST)",
                         "KRO!1.001 line 5");
  diagnostics.BrokenByte("the info line", "\x7F=", 0, " (record 1 of DIR.LST)", "KRO!1.000 line 9");
  EXPECT_EQ(fs.errors,
            "kroveve: C:\\PCB\\CNAMES holds 1 conference (0), but line 108 of "
            "C:\\PCB\\PCBOARD.DAT says the highest is conference 1: conference 1 is not "
            "processed and has no line in KRO!TBLE; restore C:\\PCB\\CNAMES from a backup, or "
            "lower line 108\n"
            "kroveve: CNAMES holds 3 conferences (0 to 2), but line 108 of PCBOARD.DAT says the "
            "highest is conference 9: conferences 3 to 9 are not processed and have no line in "
            "KRO!TBLE; restore CNAMES from a backup, or lower line 108\n"
            "kroveve: the name \"All?fi?\" (record 2 of DIR.LST) holds the control byte 0x09, "
            "which the lister shows broken (KRO!1.001 line 5): use a space in its place\n"
            "kroveve: the info line \"?=\" (record 1 of DIR.LST) holds the control byte 0x7F, "
            "which the lister shows broken (KRO!1.000 line 9): take it out\n");
  EXPECT_EQ(diagnostics.count(), 4);
}

}  // namespace
