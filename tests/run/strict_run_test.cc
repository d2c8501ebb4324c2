// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// `--strict` as RunProgram decides it: what counts as a warning, and that a
// warned run never reaches the final step.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_board.h"
#include "platform/platform_wrapper.h"
#include "run/run_program.h"

namespace {

// Counts the final steps a run asks for; with `console_fails`, every write
// to the console fails as a closed standard output does.
class StepCounter : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  DosError PutFilesInPlace(DosName* failed) override {
    ++steps;
    return PlatformWrapper::PutFilesInPlace(failed);
  }
  DosError Write(FileHandle handle, const void* buffer, std::uint32_t size,
                 std::uint32_t* count) override {
    if (console_fails && handle == kConsoleHandle) return kDosInvalidHandle;
    return PlatformWrapper::Write(handle, buffer, size, count);
  }
  int steps = 0;
  bool console_fails = false;
};

// A board of one conference with an earlier table in place; `records` is
// its DIR.LST.
void AddBoard(VirtualFileSystem* fs, const std::string& records) {
  AddStartupFiles(fs, ConferenceList({{"Main", "C:\\DIR.LST"}}));
  fs->AddFile("C:\\DIR.LST", records);
  fs->searches["C:\\F\\*.*"] = {};
  fs->AddFile("KRO!TBLE", "earlier\r\n");
}

struct StrictCase {
  const char* label;
  std::string records;
  std::vector<std::string> arguments;
  int status;
  int steps;           // final steps asked for
  std::string before;  // standard error before a plain run's lines
  std::string after;   // and after them
};

// Only warnings stop the tree: notes such as the ignored arguments do not,
// and the count is said in the singular or the plural.
TEST(StrictRunTest, WarningsAloneKeepTheEarlierTree) {
  const std::string area = DirRecord("", "C:\\F\\", "AArea");
  const std::string unsearchable = DirRecord("", "C:\\GONE\\", "AGone");
  const StrictCase kCases[] = {
      {"clean", area, {"--strict"}, 0, 1, "", ""},
      {"a note", area, {"NODE1", "--strict"}, 0, 1, "kroveve: arguments ignored: 'NODE1'\n", ""},
      {"one warning",
       area + unsearchable,
       {"--strict"},
       1,
       0,
       "",
       "kroveve: --strict: 1 warning, so no file was changed\n"},
      {"three warnings and a note",
       unsearchable + unsearchable + unsearchable,
       {"--strict", "NODE1"},
       1,
       0,
       "kroveve: arguments ignored: 'NODE1'\n",
       "kroveve: --strict: 3 warnings, so no file was changed\n"},
      {"warned, not strict", area + unsearchable, {}, 0, 1, "", ""},
  };
  for (const StrictCase& c : kCases) {
    SCOPED_TRACE(c.label);
    VirtualFileSystem fs;
    AddBoard(&fs, c.records);
    VirtualFileSystem plain_fs;
    AddBoard(&plain_fs, c.records);
    StepCounter counter(&fs);
    EXPECT_EQ(RunProgram(&counter, c.arguments), c.status);
    EXPECT_EQ(counter.steps, c.steps);
    ASSERT_EQ(RunProgram(&plain_fs), 0);
    // The console is the run's report either way.
    EXPECT_EQ(fs.console, plain_fs.console);
    if (c.steps == 0) {
      EXPECT_EQ(fs.Contents("KRO!TBLE"), "earlier\r\n");
      EXPECT_NE(std::find(fs.log.begin(), fs.log.end(), "drop KRO!TBLE"), fs.log.end());
    } else {
      EXPECT_EQ(fs.Contents("KRO!TBLE"), plain_fs.Contents("KRO!TBLE"));
    }
    // A run that put its tree in place says so last; one refused does not.
    const std::string done = "kroveve: 2 files: 1 new, 1 replaced, 0 unchanged; 0 removed\n";
    ASSERT_TRUE(plain_fs.errors.ends_with(done)) << plain_fs.errors;
    const std::string warned = plain_fs.errors.substr(0, plain_fs.errors.size() - done.size());
    EXPECT_EQ(fs.errors, c.before + warned + (c.steps == 0 ? "" : done) + c.after);
    EXPECT_EQ(fs.OpenCount(), 0);
  }
}

// The note that the conference list is read from a terminal is no warning:
// a strict run over a typed list is a plain one.
TEST(StrictRunTest, AListTypedAtATerminalIsNoWarning) {
  VirtualFileSystem fs;
  AddStartupFiles(&fs, "");
  fs.AddFile("C:\\PCB\\PCBOARD.DAT", DosLines({"short host file"}));
  fs.input = ConferenceList({{"Typed", ""}});
  fs.input_terminal = true;
  StepCounter counter(&fs);
  EXPECT_EQ(RunProgram(&counter, {"--strict"}), 0);
  EXPECT_EQ(counter.steps, 1);
  EXPECT_NE(fs.errors.find("is read from this terminal"), std::string::npos) << fs.errors;
  EXPECT_EQ(fs.Contents("KRO!TBLE"), "\r\n");
}

// A warned strict run whose console cannot be written ends with that runtime
// error, as any run does, and its files are dropped all the same.
TEST(StrictRunTest, AConsoleFailureKeepsItsOwnStatus) {
  VirtualFileSystem fs;
  AddBoard(&fs, DirRecord("", "C:\\GONE\\", "AGone"));
  StepCounter counter(&fs);
  counter.console_fails = true;
  EXPECT_EQ(RunProgram(&counter, {"--strict"}), kDosInvalidHandle);
  EXPECT_EQ(counter.steps, 0);
  EXPECT_EQ(fs.Contents("KRO!TBLE"), "earlier\r\n");
  EXPECT_EQ(fs.errors.find("--strict"), std::string::npos) << fs.errors;
  EXPECT_NE(fs.errors.find("runtime error 006"), std::string::npos) << fs.errors;
  EXPECT_EQ(fs.OpenCount(), 0);
}

}  // namespace
