// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "publish/output_ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tree/menu_format.h"
#include "virtual_file_system.h"

namespace {

// How the host's file system lets the step move files.
struct Protocol {
  const char* name;
  bool refuse_exchange;  // no exchange, no placing in one call: renames
  bool refuse_links;     // and no hard links either
  bool through_spare;    // renames by way of a spare name, the Windows host's
};
constexpr Protocol kProtocols[] = {
    {"an exchange", false, false, false},
    {"renames and links", true, false, false},
    {"renames alone", true, true, false},
    {"renames through a spare name", true, false, true},
};

// An injected error number (the fake's are Linux's) and the run's error.
struct Fault {
  const char* name;
  int error;
  DosError dos;
};
constexpr Fault kFaults[] = {
    {"EIO", 5, kDosIoFailure},
    {"ENOSPC", 28, kDosDiskFull},
    {"EMFILE", 24, kDosTooManyOpenFiles},
    {"ENOMEM", 12, kDosNotEnoughMemory},
};

using Tree = std::map<std::string, std::string>;

// An earlier tree: a table and a menu the run replaces, a menu it repeats,
// a menu no run writes now, and a file that is no output.
Tree Earlier() {
  return {{"KRO!TBLE", "earlier table\r\n"},
          {"KRO!1.000", "earlier menu\r\n"},
          {"KRO!1.001", "same menu\r\n"},
          {"KRO!1.009", "a menu of an earlier tree\r\n"},
          {"README.TXT", "the sysop's\r\n"}};
}

// The run's outputs in the order it writes them, the table last.
const std::vector<std::pair<std::string, std::string>>& Outputs() {
  static const std::vector<std::pair<std::string, std::string>> outputs = {
      {"KRO!1.000", "new menu\r\n"},
      {"KRO!1.001", "same menu\r\n"},
      {"KRO!1.002", "a menu where nothing stood\r\n"},
      {"KRO!TBLE", "new table\r\n"}};
  return outputs;
}

Tree Fresh() {
  Tree fresh = Earlier();
  fresh.erase("KRO!1.009");
  for (const auto& [name, bytes] : Outputs()) fresh[name] = bytes;
  return fresh;
}

Tree TreeOf(const VirtualFileSystem& fs) {
  Tree tree;
  for (const auto& [name, file] : fs.files) tree[name] = file.contents;
  return tree;
}

// One run's final step with the step's move call `fail_at` (0: none)
// failing with `fault`, and the run's clean-up after a failure.
struct StepRun {
  DosError error = kDosOk;
  std::string failed;
  Tree tree;
  std::vector<LeftBehind> left;
  int calls = 0;
};

StepRun RunStep(const Protocol& protocol, int fail_at, const Fault& fault,
                bool from_then_on = false) {
  VirtualFileSystem fs;
  fs.is_output = IsOutputName;
  for (const auto& [name, bytes] : Earlier()) fs.AddFile(name, bytes);
  for (const auto& [name, bytes] : Outputs()) {
    FileHandle handle = -1;
    EXPECT_EQ(fs.Create(DosName(name), &handle), kDosOk);
    std::uint32_t count = 0;
    EXPECT_EQ(fs.Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &count),
              kDosOk);
    EXPECT_EQ(fs.Close(handle), kDosOk);
  }
  fs.moves.refuse_exchange = protocol.refuse_exchange;
  fs.moves.refuse_links = protocol.refuse_links;
  fs.moves.through_spare = protocol.through_spare;
  fs.moves.calls = 0;
  fs.moves.fail_at = fail_at;
  fs.moves.fail_error = fault.error;
  fs.moves.fail_from_then_on = from_then_on;
  StepRun run;
  DosName failed;
  run.error = fs.PutFilesInPlace(&failed);
  run.failed = std::string(failed.view());
  run.calls = fs.moves.calls;
  // The run's clean-up after a failure, which no fault breaks into.
  fs.moves.fail_at = 0;
  run.left = fs.FinalStepReport().left;
  if (run.error != kDosOk) fs.AbandonOpenFiles();
  run.tree = TreeOf(fs);
  return run;
}

// True when standard error would name `name`: a leftover's place, or the
// output or stale file it stands for.
bool Told(const std::vector<LeftBehind>& left, const std::string& name) {
  for (const LeftBehind& entry : left) {
    // Named as left somewhere, or as the output whose file is elsewhere.
    if (entry.left_as.view() == name || entry.name.view() == name) return true;
    // A directory not listed keeps every file of an earlier tree, said so.
    if (entry.unlisted && IsOutputName(name) && !Fresh().count(name)) return true;
  }
  return false;
}

// True when `name` is a temporary of the run's holding its new bytes: an
// abandoned output, which the next run removes as its own leftover.
bool Abandoned(const std::string& name, const std::string& bytes) {
  const std::size_t mark = name.find(".kroveve-");
  if (mark == std::string::npos) return false;
  const Tree fresh = Fresh();
  auto output = fresh.find(name.substr(0, mark));
  return output != fresh.end() && output->second == bytes;
}

// Every name at which `tree` differs from `expected`, each told in `left`.
std::string Unsaid(const Tree& tree, const Tree& expected, const std::vector<LeftBehind>& left) {
  std::string unsaid;
  for (const auto& [name, bytes] : tree) {
    auto found = expected.find(name);
    if ((found == expected.end() || found->second != bytes) && !Told(left, name) &&
        !Abandoned(name, bytes)) {
      unsaid += " +" + name;
    }
  }
  for (const auto& [name, bytes] : expected) {
    if (!tree.count(name) && !Told(left, name)) unsaid += " -" + name;
  }
  return unsaid;
}

TEST(OutputLedgerTest, AFailureAtAnyMoveOfTheStepLeavesOneTreeAndNothingUnsaid) {
  for (const Protocol& protocol : kProtocols) {
    const StepRun clean = RunStep(protocol, 0, kFaults[0]);
    ASSERT_EQ(clean.error, kDosOk) << protocol.name;
    ASSERT_EQ(clean.tree, Fresh()) << protocol.name;
    ASSERT_TRUE(clean.left.empty()) << protocol.name;
    bool failed_runs = false;
    bool finished_runs = false;
    for (int call = 1; call <= clean.calls; ++call) {
      for (const Fault& fault : kFaults) {
        const StepRun run = RunStep(protocol, call, fault);
        const std::string where = std::string(protocol.name) + ", " + fault.name + " at move " +
                                  std::to_string(call) + " of " + std::to_string(clean.calls);
        if (run.error != kDosOk) {
          // Before the commit: the run's error, at an output, and the
          // earlier tree exactly, but for what is said to be left.
          failed_runs = true;
          EXPECT_EQ(run.error, fault.dos) << where;
          EXPECT_FALSE(run.failed.empty()) << where;
          EXPECT_EQ(Unsaid(run.tree, Earlier(), run.left), "") << where;
        } else {
          // After it: the new tree exactly, but for what is said to be left.
          finished_runs = true;
          EXPECT_EQ(Unsaid(run.tree, Fresh(), run.left), "") << where;
        }
      }
    }
    EXPECT_TRUE(failed_runs && finished_runs) << protocol.name;
  }
}

}  // namespace

namespace {

// The outputs whose names the moves after the `from`th call touch, in turn,
// each once.
std::vector<std::string> TouchedAfter(const std::vector<std::string>& log, std::size_t from) {
  std::vector<std::string> touched;
  for (std::size_t i = from; i < log.size(); ++i) {
    for (const auto& [name, bytes] : Outputs()) {
      const bool moved = log[i].rfind("Exchange", 0) == 0 || log[i].rfind("Rename", 0) == 0 ||
                         log[i].rfind("Remove", 0) == 0;
      const std::string whole = " " + name;
      if (moved && log[i].size() >= whole.size() &&
          log[i].compare(log[i].size() - whole.size(), whole.size(), whole) == 0 &&
          std::find(touched.begin(), touched.end(), name) == touched.end()) {
        touched.push_back(name);
      }
    }
  }
  return touched;
}

TEST(OutputLedgerTest, MovesThatKeepFailingWhileTakingBackLeaveNothingUnsaid) {
  // A file system that fails every move from some point on: the take-back
  // and the clean-up fail too, and what they leave is said.
  for (const Protocol& protocol : kProtocols) {
    const int calls = RunStep(protocol, 0, kFaults[0]).calls;
    for (int call = 1; call <= calls; ++call) {
      const StepRun run = RunStep(protocol, call, kFaults[0], true);
      const std::string where = std::string(protocol.name) + ", EIO from move " +
                                std::to_string(call) + " of " + std::to_string(calls) + " on";
      EXPECT_EQ(Unsaid(run.tree, run.error != kDosOk ? Earlier() : Fresh(), run.left), "") << where;
    }
  }
}

TEST(OutputLedgerTest, AFailedLastSwapTakesTheOthersBackNewestFirst) {
  for (const Protocol& protocol : kProtocols) {
    VirtualFileSystem fs;
    fs.is_output = IsOutputName;
    for (const auto& [name, bytes] : Earlier()) fs.AddFile(name, bytes);
    for (const auto& [name, bytes] : Outputs()) {
      FileHandle handle = -1;
      std::uint32_t count = 0;
      ASSERT_EQ(fs.Create(DosName(name), &handle), kDosOk);
      ASSERT_EQ(fs.Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &count),
                kDosOk);
      ASSERT_EQ(fs.Close(handle), kDosOk);
    }
    fs.moves.refuse_exchange = protocol.refuse_exchange;
    fs.moves.refuse_links = protocol.refuse_links;
    fs.moves.through_spare = protocol.through_spare;
    // A plant at the table's finished temporary refuses its swap, the
    // last: the two before it go back, newest first.
    const std::size_t before = fs.moves.log.size();
    for (auto& [name, file] : fs.files) {
      if (name.rfind("KRO!TBLE.kroveve-", 0) == 0) file.contents += "planted";
    }
    DosName failed;
    EXPECT_EQ(fs.PutFilesInPlace(&failed), kDosAccessDenied) << protocol.name;
    std::size_t first_undo = before;
    for (std::size_t i = before; i < fs.moves.log.size(); ++i) {
      if (fs.moves.log[i].rfind("Look KRO!TBLE.kroveve-", 0) == 0) first_undo = i + 1;
    }
    EXPECT_EQ(TouchedAfter(fs.moves.log, first_undo),
              (std::vector<std::string>{"KRO!1.002", "KRO!1.000"}))
        << protocol.name;
    fs.AbandonOpenFiles();
    Tree planted = TreeOf(fs);
    for (auto it = planted.begin(); it != planted.end();) {
      it = it->second == "new table\r\nplanted" ? planted.erase(it) : std::next(it);
    }
    EXPECT_EQ(planted, Earlier()) << protocol.name;
  }
}

// An interrupt as the process ends, once the host and its ledger are gone
// with the static objects, must still say that the new tree is whole.
TEST(OutputLedgerTest, AnInterruptAfterTheLedgerIsGoneFindsTheNewTreeWhole) {
  auto fs = std::make_unique<VirtualFileSystem>();
  fs->is_output = IsOutputName;
  fs->InstallLedgerForSignals();
  for (const auto& [name, bytes] : Earlier()) fs->AddFile(name, bytes);
  for (const auto& [name, bytes] : Outputs()) {
    FileHandle handle = -1;
    std::uint32_t count = 0;
    ASSERT_EQ(fs->Create(DosName(name), &handle), kDosOk);
    ASSERT_EQ(fs->Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &count),
              kDosOk);
    ASSERT_EQ(fs->Close(handle), kDosOk);
  }
  DosName failed;
  ASSERT_EQ(fs->PutFilesInPlace(&failed), kDosOk);
  EXPECT_EQ(OutputLedger::WhatSignalsFind(), TreeLeft::kNewWhole);
  fs.reset();
  EXPECT_EQ(OutputLedger::ForSignals(), nullptr);
  EXPECT_EQ(OutputLedger::WhatSignalsFind(), TreeLeft::kNewWhole);
}

}  // namespace
