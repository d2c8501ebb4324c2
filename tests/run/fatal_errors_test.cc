// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// Failed platform calls: each kind gives its number and place, and every call
// of a representative run, failed in turn, ends the run cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <thread>

#include "concurrent_platform.h"
#include "fake_board.h"
#include "faulty_platform.h"
#include "run/run_program.h"

namespace {

void AddRepresentativeBoard(VirtualFileSystem* fs) {
  AddStartupFiles(fs,
                  ConferenceList({{"Main", "C:\\PCB\\DIR1.LST"},
                                  {"Games", "C:\\PCB\\DIR2.LST"},
                                  {"Again", "C:\\PCB\\DIR1.LST"},
                                  {"Chat", ""}}),
                  SettingsFile("Root", "Info", " > ", "A", "Files: ", "", "BBS"));
  fs->AddFile("C:\\PCB\\DIR1.LST",
              DirRecord("C:\\L\\GAMES", "", "AGames") + DirRecord("", "C:\\F\\ARC\\", "BArcade") +
                  DirRecord("C:\\L\\NONE", "", "BBoards") + DirRecord("", "C:\\F\\X\\", "CChess") +
                  DirRecord("", "C:\\F\\NOWHERE\\", "AText"));
  fs->AddFile("C:\\PCB\\DIR2.LST", DirRecord("", "C:\\F\\ARC\\", "AOne") +
                                       DirRecord("C:\\L\\GAMES", "", "ATwo") +
                                       DirRecord("", "C:\\F\\X\\", "BSub"));
  fs->AddFile("C:\\L\\GAMES", "=== Games ===\r\n");
  fs->searches["C:\\F\\ARC\\*.*"] = {
      {".", kAttrDirectory, 0}, {"PAC.ZIP", kAttrArchive, 1500}, {"FILES.BBS", kAttrArchive, 20}};
  fs->searches["C:\\F\\X\\*.*"] = {{"CHESS.EXE", kAttrArchive, 999}};
  fs->AddFile("KRO!TBLE", "old table\r\n");
  fs->AddFile("KRO!1.000", "old root\r\n");
}

// What a run on the representative board does when nothing fails.
struct CleanRun {
  std::map<std::string, VirtualFile> before, after;  // files before and after the run
  int status = -1;
  std::string console;
  std::vector<std::string> operations;  // of each eligible platform call
};

const CleanRun& TheCleanRun() {
  static const CleanRun run = [] {
    CleanRun result;
    VirtualFileSystem clean;
    AddRepresentativeBoard(&clean);
    result.before = clean.files;
    FaultyPlatform counter(&clean);
    result.status = RunProgram(&counter);
    result.after = clean.files;
    result.console = clean.console;
    result.operations = counter.operations();
    return result;
  }();
  return run;
}

// One platform call of the clean run, failed in turn.
struct SweepCall {
  int number;  // 1-based
  std::string operation;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const SweepCall& c, std::ostream* out) {
  *out << "call " << c.number << " (" << c.operation << ")";
}

std::vector<SweepCall> SweepCalls() {
  std::vector<SweepCall> calls;
  const std::vector<std::string>& operations = TheCleanRun().operations;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    calls.push_back({static_cast<int>(i + 1), operations[i]});
  }
  return calls;
}

std::string SweepCallName(const ::testing::TestParamInfo<SweepCall>& info) {
  char number[16];
  std::snprintf(number, sizeof number, "Call%03d_", info.param.number);
  return number + info.param.operation;
}

TEST(FatalErrorSweepTest, CleanRunOfTheBoard) {
  const CleanRun& clean = TheCleanRun();
  ASSERT_EQ(clean.status, 0);
  // The one warning of the board, and only it.
  const std::size_t warning = clean.console.find("WARNING : Cannot open C:\\L\\NONE\r\n");
  ASSERT_NE(warning, std::string::npos) << clean.console;
  ASSERT_EQ(clean.console.find("WARNING"), warning);
  ASSERT_EQ(clean.console.find("WARNING", warning + 1), std::string::npos);
  ASSERT_GT(clean.operations.size(), 0u);
  // The sweep is not empty of fatal cases: failing the table's creation ends
  // the run.
  VirtualFileSystem fs;
  AddRepresentativeBoard(&fs);
  FaultyPlatform faulty(&fs);
  faulty.FailCall(1, kDosAccessDenied, kFaultCreate);
  EXPECT_GT(RunProgram(&faulty), 0);
}

class FatalErrorSweepCallTest : public ::testing::TestWithParam<SweepCall> {};

// The words of a runtime error's place for a failed call of `operation`.
std::string PlaceVerb(const std::string& operation) {
  static const std::map<std::string, std::string> verbs = {
      {"OpenRead", "opening"},    {"Create", "creating"},    {"Read", "reading"},
      {"Write", "writing"},       {"Close", "closing"},      {"FileSize", "getting the size of"},
      {"FindFirst", "searching"}, {"FindNext", "searching"}, {"PutFilesInPlace", "closing"}};
  return verbs.at(operation);
}

// What a run gave: its status, console and files.
struct Outcome {
  int status = -1;
  std::string console;
  std::map<std::string, std::string> files;
};

std::map<std::string, std::string> Contents(const std::map<std::string, VirtualFile>& files) {
  std::map<std::string, std::string> contents;
  for (const auto& [name, file] : files) contents[name] = file.contents;
  return contents;
}

// What a run on one thread gives when `kind` meets the `occurrence`th call of
// `operation` (a fault mask) about `subject`; null when the run makes fewer.
const Outcome* OutcomeFailing(unsigned operation, const std::string& subject, int occurrence,
                              FaultKind kind) {
  static std::map<std::string, std::unique_ptr<Outcome>> known;
  const std::string key = std::to_string(operation) + "|" + subject + "|" +
                          std::to_string(occurrence) + "|" + FaultName(kind);
  auto found = known.find(key);
  if (found != known.end()) return found->second.get();
  VirtualFileSystem fs;
  AddRepresentativeBoard(&fs);
  FaultyPlatform faulty(&fs);
  faulty.InjectFor(subject, kind, operation, occurrence);
  auto outcome = std::make_unique<Outcome>();
  outcome->status = RunProgram(&faulty);
  outcome->console = fs.console;
  outcome->files = Contents(fs.files);
  if (!faulty.fired()) outcome.reset();
  return (known[key] = std::move(outcome)).get();
}

const Outcome& CleanOutcome() {
  static const Outcome outcome{TheCleanRun().status, TheCleanRun().console,
                               Contents(TheCleanRun().after)};
  return outcome;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Fails call `k` of a run on the representative board with `kind`, once or
// from then on, with the read-ahead on `threads` threads when not 0 (over a
// platform that delays each search, so that the threads finish in any
// order), and judges the run by what that failure must give:
// - a start-up file that cannot be opened: its report, nothing written;
// - a listing or a directory that is unavailable: the run goes on, and gives
//   what a run that meets that same failure on one thread gives;
// - a read ahead that fails: the writer reads again at its turn, and the run
//   is the clean one;
// - standard error that cannot be written, a short read that the reader
//   reads on after: the clean run;
// - anything else is a machine failure: its runtime error, numbered, at the
//   failed call's place.
// A run that fails leaves every earlier file exactly as it was.
void FailCallAndJudge(int k, FaultKind kind, bool persistent, unsigned threads) {
  VirtualFileSystem fs;
  AddRepresentativeBoard(&fs);
  ConcurrentPlatform delaying(&fs, threads == 0 ? 0 : 64, static_cast<unsigned>(k));
  if (threads > 0) fs.environment["KROVEVE_JOBS"] = std::to_string(threads);
  FaultyPlatform faulty(&delaying);
  faulty.Inject(k, kind, kFaultAll, persistent);
  const int status = RunProgram(&faulty, {}, threads == 0 ? nullptr : &delaying);
  if (!faulty.fired()) return;
  const std::string operation = faulty.fired_operation();
  const std::string subject = faulty.fired_subject();
  const bool on_worker = faulty.fired_thread() != std::this_thread::get_id();
  const std::string where = "call " + std::to_string(k) + " (" + operation + " of " + subject +
                            (on_worker ? ", read ahead" : "") + ") given " + FaultName(kind) +
                            (persistent ? " from then on" : " once") +
                            (threads > 0 ? " on " + std::to_string(threads) + " threads" : "");
  const std::map<std::string, std::string> files = Contents(fs.files);
  const std::map<std::string, std::string> before = Contents(TheCleanRun().before);
  const bool startup_file =
      operation == "OpenRead" && (subject == "KRO!VEVE.CFG" || subject == "C:\\PCB\\PCBOARD.DAT" ||
                                  subject == "C:\\PCB\\CNAMES");
  const bool unavailable = kind.fault == Fault::kError && IsUnavailable(kind.error);

  // What the run may give when it goes on, and whether it may fail instead.
  std::vector<const Outcome*> goes_on;
  bool may_fail = true;
  if (!startup_file) {
    if (unavailable && (operation == "FindFirst" || operation == "OpenRead")) {
      // The failure of any one of the calls about it, as the read-ahead
      // need not meet them in the writer's order.
      for (int occurrence = 1;; ++occurrence) {
        const Outcome* outcome = OutcomeFailing(faulty.fired_mask(), subject, occurrence, kind);
        if (outcome == nullptr) break;
        goes_on.push_back(outcome);
      }
      may_fail = false;
    }
    if (on_worker || (operation == "Write" && subject == "standard error")) {
      goes_on.push_back(&CleanOutcome());
      may_fail = false;
    }
    if (operation == "Read" && kind.fault == Fault::kShortTransfer) {
      goes_on.push_back(&CleanOutcome());
    }
  }
  if (persistent) may_fail = true;

  if (status == 0 || !may_fail) {
    ASSERT_FALSE(goes_on.empty()) << where << ": the run went on\n" << fs.console;
    bool matched = false;
    for (const Outcome* outcome : goes_on) {
      matched = matched || (status == outcome->status && fs.console == outcome->console &&
                            files == outcome->files);
    }
    if (!matched) {
      EXPECT_EQ(status, goes_on.front()->status) << where;
      EXPECT_EQ(fs.console, goes_on.front()->console) << where;
      EXPECT_EQ(files, goes_on.front()->files) << where;
      ADD_FAILURE() << where << ": matches none of the " << goes_on.size() << " outcomes";
    }
  } else if (startup_file) {
    // From then on, the console that was to show the report fails as well.
    EXPECT_TRUE(status == 1 || (persistent && status == kind.error)) << where << ": " << status;
    if (!persistent) {
      EXPECT_TRUE(EndsWith(fs.console, "\aError opening " + subject + "\r\n" + kStartupFailureEnd))
          << where << "\n"
          << fs.console;
    }
  } else {
    // Every later call failing takes the console's writes with it: the
    // report is then lost or cut, and only the status tells. The writer
    // meets a read ahead's failure again at a call of its own.
    std::set<int> numbers = {kind.error};
    if (kind.fault == Fault::kShortTransfer) {
      numbers = {operation == "Read" ? kDosShortRead : kDosDiskFull};
      if (persistent) numbers = {kDosShortRead, kDosDiskFull};
    }
    EXPECT_TRUE(numbers.count(status)) << where << ": status " << status;
    if (!persistent) {
      char head[64];
      std::snprintf(head, sizeof head, "Runtime error %03d at ", status);
      EXPECT_TRUE(EndsWith(fs.console, head + PlaceVerb(operation) + " " + subject + ".\r\n"))
          << where << "\n"
          << fs.console;
    }
  }
  if (status != 0) {
    EXPECT_EQ(files, before) << where << ": a failed run changed the earlier files";
  }
  EXPECT_EQ(fs.OpenCount(), 0) << where;
  EXPECT_EQ(fs.open_searches, 0) << where;
}

// Every platform call of a representative run is failed in turn, with each
// kind of fault it can meet; the run must end cleanly every time, on one
// thread and with the read-ahead on.
TEST_P(FatalErrorSweepCallTest, FailingItEndsTheRunCleanly) {
  const FaultKind kinds[] = {{Fault::kError, kDosAccessDenied},   {Fault::kError, kDosDiskFull},
                             {Fault::kError, kDosWriteProtected}, {Fault::kError, kDosNotReady},
                             {Fault::kShortTransfer, kDosOk},     {Fault::kError, kDosIoFailure}};
  for (const FaultKind& kind : kinds) {
    for (bool persistent : {false, true}) {
      for (unsigned threads : {0u, 4u})
        FailCallAndJudge(GetParam().number, kind, persistent, threads);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FatalErrorSweepCallTest, ::testing::ValuesIn(SweepCalls()),
                         SweepCallName);

struct FatalCase {
  const char* label;
  unsigned operation;
  int nth;  // of that operation; counted from the last when negative
  FaultKind kind;
  int status;
  std::string console_tail;
};

// Shown by the test runner in place of the case's bytes.
void PrintTo(const FatalCase& c, std::ostream* out) { *out << c.label; }

class FatalErrorTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalErrorTest, EachKindOfFileOperationGivesItsNumberAndPlace) {
  const FatalCase& c = GetParam();
  int nth = c.nth;
  if (nth < 0) {
    VirtualFileSystem clean;
    AddRepresentativeBoard(&clean);
    FaultyPlatform counter(&clean);
    counter.FailCall(0, 0, c.operation);
    RunProgram(&counter);
    nth += counter.calls() + 1;
  }
  VirtualFileSystem fs;
  AddRepresentativeBoard(&fs);
  FaultyPlatform faulty(&fs);
  faulty.Inject(nth, c.kind, c.operation);
  EXPECT_EQ(RunProgram(&faulty), c.status);
  ASSERT_GE(fs.console.size(), c.console_tail.size());
  EXPECT_EQ(fs.console.substr(fs.console.size() - c.console_tail.size()), c.console_tail)
      << fs.console;
  EXPECT_EQ(fs.Contents("KRO!TBLE"), "old table\r\n");
  EXPECT_EQ(fs.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FatalErrorTest,
    ::testing::Values(
        FatalCase{"settings_read",
                  kFaultRead,
                  1,
                  {Fault::kError, kDosIoFailure},
                  162,
                  "Runtime error 162 at reading KRO!VEVE.CFG.\r\n"},
        FatalCase{"settings_close",
                  kFaultClose,
                  1,
                  {Fault::kError, kDosInvalidHandle},
                  6,
                  "Runtime error 006 at closing KRO!VEVE.CFG.\r\n"},
        FatalCase{"host_data_read",
                  kFaultRead,
                  2,
                  {Fault::kError, kDosNotReady},
                  152,
                  "Runtime error 152 at reading C:\\PCB\\PCBOARD.DAT.\r\n"},
        FatalCase{"table_create",
                  kFaultCreate,
                  1,
                  {Fault::kError, kDosWriteProtected},
                  150,
                  "Runtime error 150 at creating KRO!TBLE.\r\n"},
        FatalCase{"first_console_line", kFaultWrite, 1, {Fault::kError, kDosDiskFull}, 101, ""},
        FatalCase{"list_size",
                  kFaultFileSize,
                  1,
                  {Fault::kError, kDosIoFailure},
                  162,
                  "Runtime error 162 at getting the size of C:\\PCB\\DIR1.LST.\r\n"},
        FatalCase{"list_read_short",
                  kFaultRead,
                  5,
                  {Fault::kShortTransfer, kDosOk},
                  100,
                  "Runtime error 100 at reading C:\\PCB\\DIR1.LST.\r\n"},
        FatalCase{"root_menu_create",
                  kFaultCreate,
                  2,
                  {Fault::kError, kDosAccessDenied},
                  5,
                  "Runtime error 005 at creating KRO!1.000.\r\n"},
        FatalCase{"table_close",
                  kFaultClose,
                  -2,
                  {Fault::kError, kDosDiskFull},
                  101,
                  "Runtime error 101 at closing KRO!TBLE.\r\n"}),
    [](const ::testing::TestParamInfo<FatalCase>& param) { return param.param.label; });

// A platform whose Nth call of one kind runs out of memory, as an allocation
// deep in the run would.
class ExhaustedPlatform : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  DosError Create(const DosName& name, FileHandle* handle) override {
    if (++creates_ == 2) throw std::bad_alloc();
    return PlatformWrapper::Create(name, handle);
  }

 private:
  int creates_ = 0;
};

TEST(FatalErrorTest, OutOfMemoryIsError8AndKeepsTheEarlierFiles) {
  VirtualFileSystem fs;
  AddRepresentativeBoard(&fs);
  ExhaustedPlatform exhausted(&fs);
  EXPECT_EQ(RunProgram(&exhausted), 8);
  const std::string tail = "Runtime error 008 at allocating memory.\r\n";
  ASSERT_GE(fs.console.size(), tail.size());
  EXPECT_EQ(fs.console.substr(fs.console.size() - tail.size()), tail);
  EXPECT_EQ(fs.Contents("KRO!TBLE"), "old table\r\n");
  EXPECT_EQ(fs.Contents("KRO!1.000"), "old root\r\n");
  EXPECT_EQ(fs.OpenCount(), 0);
  EXPECT_EQ(fs.errors, "kroveve: runtime error 008 at allocating memory: not enough memory\n");
}

}  // namespace
