// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
// The whole-tree failure sweep: a second run over an earlier tree, with a
// board changed so that outputs are replaced, kept, added and removed, is
// run once for each of its system calls failing with each of EIO, ENOSPC,
// EMFILE and ENOMEM (kroveve_fail_nth_call). A run that fails ends with its
// runtime error and leaves the earlier tree; a run that exits 0 leaves the
// new tree exactly; whatever either leaves beside is named, and the next
// run removes it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "board_fixture.h"

#if defined(KROVEVE_FAIL_NTH_CALL) && defined(KROVEVE_FAIL_SYSTEM_CALLS)

namespace {

using Files = std::map<std::string, std::string>;

// A file of the output directory as a failed run must leave it.
struct FileAt {
  std::string bytes;
  ino_t inode = 0;
};
using Tree = std::map<std::string, FileAt>;

Tree TreeOf(const std::string& directory) {
  Tree tree;
  for (auto& entry : std::filesystem::directory_iterator(directory)) {
    struct stat status;
    if (lstat(entry.path().c_str(), &status) != 0) continue;
    tree[entry.path().filename().string()] = {
        S_ISREG(status.st_mode) ? ReadHostFile(entry.path()) : "<not a file>", status.st_ino};
  }
  return tree;
}

// Two conferences with menus over three download directories; the changed
// board drops the second conference (its two files are then stale), adds a
// menu to the first and a file to one directory: the table and two menus
// are replaced, one menu kept, one new.
void LayOut(Board* board, bool changed) {
  std::vector<std::pair<std::string, std::string>> conferences = {{"Main", "C:\\DIR.LST"}};
  if (!changed) conferences.push_back({"Second", "C:\\TWO.LST"});
  board->PutStartupFiles(ConferenceList(conferences));
  std::string records = DirRecord("", "", "AMenu") + DirRecord("", "C:\\F\\D1\\", "BArea 1") +
                        DirRecord("", "C:\\F\\D2\\", "BArea 2") + DirRecord("", "", "AOther") +
                        DirRecord("", "C:\\F\\D3\\", "BArea 3");
  if (changed) records += DirRecord("", "", "AAdded") + DirRecord("", "C:\\F\\D1\\", "BArea 4");
  board->Put("c/dir.lst", records);
  board->Put("c/two.lst", DirRecord("", "", "AOnly") + DirRecord("", "C:\\F\\D2\\", "BArea 5"));
  board->Put("c/f/d1/a.zip", "aaaa");
  board->Put("c/f/d2/b.zip", "bb");
  board->Put("c/f/d3/c.zip", "c");
  if (changed) board->Put("c/f/d3/d.zip", "dddddd");
}

// Puts the output folder back to exactly `files`, as new files.
void Restore(Board* board, const Files& files) {
  for (auto& entry : std::filesystem::directory_iterator(board->scratch_ / "out")) {
    std::filesystem::remove_all(entry.path());
  }
  for (const auto& [name, contents] : files) board->Put("out/" + name, contents);
}

struct ErrorCase {
  const char* name;
  int number;
  int dos_error;
};
constexpr ErrorCase kErrors[] = {
    {"EIO", EIO, 162}, {"ENOSPC", ENOSPC, 101}, {"EMFILE", EMFILE, 4}, {"ENOMEM", ENOMEM, 8}};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What a run under kroveve_fail_nth_call gave.
struct FailedRun {
  RunResult result;
  std::string failed_call;       // the launcher's line of the failed call, or ""
  long calls = 0;                // counted calls of the run
  std::vector<std::string> log;  // the launcher's line of each call
};

// The host a sweep runs on: the read-ahead's threads, and calls the host
// refuses throughout (kroveve_fail_system_calls), as a file system without
// them does.
struct Host {
  const char* name;
  const char* jobs;                                  // KROVEVE_JOBS, or null for the default
  std::vector<std::pair<int, const char*>> refused;  // errno, the calls' names
  bool console = false;                              // the console's calls are failed too
  bool disk_gone = false;  // EIO alone, from the failed call on for every call of files
};

// A board of the sweep on `host`.
struct SweepBoard : Board {
  explicit SweepBoard(const Host& host) : disk_gone_(host.disk_gone) {
    if (host.jobs != nullptr) environment_["KROVEVE_JOBS"] = host.jobs;
    if (host.console) environment_["KROVEVE_FAIL_NTH_CALL_CONSOLE"] = "1";
    for (const auto& [error, calls] : host.refused) {
      refusing_.insert(refusing_.end(), {KROVEVE_FAIL_SYSTEM_CALLS, std::to_string(error), calls});
    }
  }
  RunResult RunOnHost(const std::vector<std::string>& wrapper = {},
                      const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> all = refusing_;
    all.insert(all.end(), wrapper.begin(), wrapper.end());
    return RunKroveve(scratch_ / "out", environment_, "", Output::kCaptured, arguments, all);
  }
  std::vector<std::string> refusing_;  // the wrappers that refuse the host's calls
  bool disk_gone_;
};

// A run of the board with its `at`th counted call failing with `error`
// (0: none); a machine out of memory stays so: from a failed allocation on,
// every one fails; and so does a disk that is gone, where the board's
// host says so.
FailedRun RunFailing(SweepBoard* board, int error, long at,
                     const std::vector<std::string>& arguments = {}) {
  const std::string log = board->scratch_ / "calls.log";
  FailedRun run;
  const char* mode = board->disk_gone_ ? "*" : error == ENOMEM ? "+" : "";
  run.result = board->RunOnHost({KROVEVE_FAIL_NTH_CALL, KROVEVE_FAIL_NTH_CALL_PRELOAD,
                                 std::to_string(error), std::to_string(at) + mode, log},
                                arguments);
  std::istringstream lines(ReadHostFile(log));
  for (std::string line; std::getline(lines, line);) {
    if (run.failed_call.empty() && EndsWith(line, " FAILED")) {
      run.failed_call = line.substr(0, line.size() - 7);
    }
    if (line.rfind("calls ", 0) == 0) {
      run.calls = std::atol(line.c_str() + 6);
    } else {
      run.log.push_back(line);
    }
  }
  return run;
}

// True when a line of standard error names `name` and says that the next
// run deals with it.
bool NamedForTheNextRun(const std::string& errors, const std::string& name) {
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(name) != std::string::npos && line.find("the next run") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// How the output folder `now` differs from `expected` beyond what standard
// error names for the next run; `same_files` asks for the very files (a
// failed run's earlier tree), and with `named_may_differ` a file that is
// not as expected may be so where it is named (a take-back that failed
// too). Empty when it does not.
std::string Differences(const Tree& now, const Tree& expected, bool same_files,
                        const std::string& errors, bool named_may_differ = false,
                        const std::set<std::string>& said = {}) {
  std::string faults;
  for (const auto& [name, file] : expected) {
    auto it = now.find(name);
    if (named_may_differ && NamedForTheNextRun(errors, name)) continue;
    if (it == now.end()) {
      faults += " -" + name;
    } else if (it->second.bytes != file.bytes) {
      faults += " " + name + "(bytes)";
    } else if (same_files && it->second.inode != file.inode) {
      faults += " " + name + "(another file)";
    }
  }
  for (const auto& [name, file] : now) {
    if (!expected.count(name) && !said.count(name) && !NamedForTheNextRun(errors, name)) {
      faults += " +" + name + "(unsaid)";
    }
  }
  return faults;
}

Tree AsTree(const Files& files) {
  Tree tree;
  for (const auto& [name, bytes] : files) tree[name].bytes = bytes;
  return tree;
}

// What the sweep judges against: the earlier tree and a clean second run.
struct Baseline {
  Files earlier;
  Files fresh;
  long calls = 0;
  std::vector<std::string> log;  // of the clean second run's calls
};

// The outcome of one case: its class ("exit 0", "runtime error 162 at
// reading", ...) and what was wrong with it ("" when nothing).
struct Outcome {
  std::string kind;
  std::string fault;
  std::string call;         // the launcher's line of the failed call
  std::string differences;  // of the fault: what was wrong, without the run's texts
};

// The class of a failed run by its console's last line.
std::string FailureKind(const RunResult& result, const ErrorCase& error) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", error.dos_error);
  const std::size_t at = result.console.rfind(head);
  if (result.status == error.dos_error && at != std::string::npos &&
      EndsWith(result.console, ".\r\n") &&
      result.console.find("\r\n", at) + 2 == result.console.size()) {
    char line[40];
    std::snprintf(line, sizeof line, "kroveve: runtime error %03d at ", error.dos_error);
    if (result.errors.find(line) == std::string::npos) {
      return "runtime error without its stderr line";
    }
    const std::string place = result.console.substr(at + std::strlen(head));
    return std::string("runtime error at ") + place.substr(0, place.find(' '));
  }
  if (result.status == 1 && EndsWith(result.console, kStartupFailureEnd)) {
    return "start-up failure";
  }
  if (result.status == 124) return "hang";
  if (result.status > 128) return "killed by signal " + std::to_string(result.status - 128);
  return "status " + std::to_string(result.status);
}

// The earlier tree's stale files, when standard error says that the run's
// directory could not be listed for them and that the next run removes them.
std::set<std::string> StaleSaidUnlisted(const std::string& errors, const Baseline& baseline) {
  std::set<std::string> said;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("could not be listed for the files of an earlier tree") == std::string::npos ||
        line.find("the next run removes them") == std::string::npos) {
      continue;
    }
    for (const auto& [name, bytes] : baseline.earlier) {
      if (!baseline.fresh.count(name)) said.insert(name);
    }
  }
  return said;
}

Outcome Judge(SweepBoard* board, const Baseline& baseline, const Tree& before, const FailedRun& run,
              const ErrorCase& error) {
  Outcome outcome;
  const RunResult& result = run.result;
  const Tree now = TreeOf(board->scratch_ / "out");
  if (run.failed_call.empty()) {
    outcome.kind = "not reached";
  } else if (result.status == 0) {
    outcome.kind = "exit 0";
  } else {
    outcome.kind = FailureKind(result, error);
  }
  const bool failed_as_it_should =
      outcome.kind.rfind("runtime error at ", 0) == 0 || outcome.kind == "start-up failure";
  std::string faults = result.status == 0
                           ? Differences(now, AsTree(baseline.fresh), false, result.errors, false,
                                         StaleSaidUnlisted(result.errors, baseline))
                           : Differences(now, before, true, result.errors, board->disk_gone_);
  if (result.status != 0 && !failed_as_it_should) faults = " ended so;" + faults;
  outcome.differences = faults;
  if (!faults.empty()) {
    outcome.fault =
        outcome.kind + ":" + faults + "\n    console ends: " +
        result.console.substr(result.console.size() > 80 ? result.console.size() - 80 : 0) +
        "\n    stderr: " + result.errors;
  }
  // The next run, untroubled, removes whatever this one left.
  const RunResult next = board->RunOnHost();
  const std::string next_faults = next.status != 0 ? " status " + std::to_string(next.status)
                                                   : Differences(TreeOf(board->scratch_ / "out"),
                                                                 AsTree(baseline.fresh), false, "");
  if (!next_faults.empty()) {
    outcome.differences += "; the next run:" + next_faults;
    outcome.fault += (outcome.fault.empty() ? outcome.kind : std::string("\n   ")) +
                     "; the next run:" + next_faults + "\n    its stderr: " + next.errors;
  }
  return outcome;
}

Baseline MakeBaseline(const Host& host) {
  Baseline baseline;
  SweepBoard board(host);
  LayOut(&board, false);
  EXPECT_EQ(board.RunOnHost().status, 0);
  baseline.earlier = board.OutFiles();
  LayOut(&board, true);
  // Threads make a few calls more or fewer from run to run: the sweep goes
  // to the most of three clean runs.
  for (int run = 0; run < 3; ++run) {
    Restore(&board, baseline.earlier);
    const FailedRun clean = RunFailing(&board, 0, 0);
    EXPECT_EQ(clean.result.status, 0) << clean.result.errors;
    baseline.fresh = board.OutFiles();
    if (clean.calls > baseline.calls) {
      baseline.calls = clean.calls;
      baseline.log = clean.log;
    }
  }
  return baseline;
}

struct SweepCase {
  const ErrorCase* error;
  long at;
};

// Runs `cases` on `workers` processes, each on a board of its own, and
// gives each case's outcome. Processes, not threads: each forks the
// program, which a threaded parent may not do safely.
std::vector<Outcome> RunCases(const Baseline& baseline, const std::vector<SweepCase>& cases,
                              const Host& host, int workers) {
  ScratchDirectory reports;
  std::vector<pid_t> children;
  for (int worker = 0; worker < workers; ++worker) {
    const pid_t child = fork();
    if (child == 0) {
      {
        SweepBoard board(host);
        LayOut(&board, true);
        std::ofstream report(reports / std::to_string(worker), std::ios::binary);
        for (std::size_t i = static_cast<std::size_t>(worker); i < cases.size();
             i += static_cast<std::size_t>(workers)) {
          Restore(&board, baseline.earlier);
          const Tree before = TreeOf(board.scratch_ / "out");
          const FailedRun run = RunFailing(&board, cases[i].error->number, cases[i].at);
          const Outcome outcome = Judge(&board, baseline, before, run, *cases[i].error);
          const std::string where = run.failed_call.empty() ? "(none)" : run.failed_call;
          // One record per case: its index, class, call and fault, each
          // ended by a NUL.
          report << i << '\0' << outcome.kind << '\0' << where << '\0' << outcome.fault << '\0'
                 << outcome.differences << '\0';
        }
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a sweep worker died";
  }
  std::vector<Outcome> outcomes(cases.size());
  for (int worker = 0; worker < workers; ++worker) {
    std::istringstream report(ReadHostFile(reports / std::to_string(worker)));
    for (std::string index, kind, where, fault, differences;
         std::getline(report, index, '\0') && std::getline(report, kind, '\0') &&
         std::getline(report, where, '\0') && std::getline(report, fault, '\0') &&
         std::getline(report, differences, '\0');) {
      Outcome& outcome = outcomes.at(std::stoul(index));
      outcome.kind = kind;
      outcome.call = where;
      outcome.differences = differences;
      outcome.fault = fault.empty() ? "" : "call " + where + ": " + fault;
    }
  }
  return outcomes;
}

// What the sweep meets and no program can mend: each row is met and
// shown, not failed; a fault the sweep finds is mended, never made a row.
struct KnownFault {
  const char* what;
  const char* only_on;  // the host whose sweep meets it, or null for each sweep of all four errors
  bool (*matches)(const Outcome& outcome, const Baseline& baseline);
};

const KnownFault kKnownFaults[] = {
    {"memory gone from the program's first allocation on, before the C++ runtime made its "
     "reserve for throwing: no exception can be thrown, and the run dies of SIGABRT before "
     "it reads or writes a file",
     nullptr,
     [](const Outcome& outcome, const Baseline& baseline) {
       std::istringstream call(outcome.call);
       long number = 0;
       std::string name;
       call >> number >> name;
       long first_file = 0;
       while (first_file < static_cast<long>(baseline.log.size()) &&
              baseline.log[static_cast<std::size_t>(first_file)].find(" openat ") ==
                  std::string::npos) {
         ++first_file;
       }
       return outcome.kind == "killed by signal 6" && outcome.differences == " ended so;" &&
              (name == "brk" || name == "mmap") && number <= first_file;
     }},
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const Host& host, std::ostream* out) { *out << host.name; }

// Skipped under the sanitizers: their runtime must be the first library
// loaded, and their allocator stands on the calls the sweep fails.
void SkipWhereSanitized() {
#ifdef KROVEVE_SANITIZED
  GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's runtime";
#endif
}

class FailureSweepTest : public ::testing::TestWithParam<Host> {
 protected:
  void SetUp() override { SkipWhereSanitized(); }
};

class LockedDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { SkipWhereSanitized(); }
};

class StaleForesightTest : public ::testing::Test {
 protected:
  void SetUp() override { SkipWhereSanitized(); }
};

TEST_P(FailureSweepTest, EveryCallOfASecondRunFailedInTurnLeavesOneTreeAndSaysTheRest) {
  const Host& host = GetParam();
  const Baseline baseline = MakeBaseline(host);
  ASSERT_GT(baseline.calls, 100);
  // The board does what the sweep is for: 3 replaced, 1 kept, 1 new, 2 stale.
  ASSERT_EQ(baseline.fresh.size(), 6u);
  ASSERT_EQ(baseline.earlier.size(), 7u);
  std::vector<SweepCase> cases;
  for (const ErrorCase& error : kErrors) {
    if (host.disk_gone && error.number != EIO) continue;
    for (long at = 1; at <= baseline.calls; ++at) cases.push_back({&error, at});
  }
  const std::vector<Outcome> outcomes = RunCases(baseline, cases, host, 4);
  std::map<std::string, int> kinds;
  std::map<std::string, std::set<std::string>> calls_of_kind;
  int faults = 0;
  std::vector<int> known_met(std::size(kKnownFaults));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Outcome& outcome = outcomes[i];
    ++kinds[outcome.kind];
    std::istringstream call(outcome.call);
    std::string number, name;
    if (call >> number >> name) calls_of_kind[outcome.kind].insert(name);
    if (outcome.fault.empty()) continue;
    bool known = false;
    for (std::size_t k = 0; k < std::size(kKnownFaults) && !known; ++k) {
      known = kKnownFaults[k].matches(outcome, baseline);
      if (known) ++known_met[k];
    }
    if (known) continue;
    ++faults;
    ADD_FAILURE() << cases[i].error->name << " at " << outcome.fault;
  }
  for (std::size_t k = 0; k < std::size(kKnownFaults); ++k) {
    std::printf("known fault met %d times: %s\n", known_met[k], kKnownFaults[k].what);
    // On one thread the calls come in one order: a row no run meets is mended.
    const char* only_on = kKnownFaults[k].only_on;
    const bool here = only_on == nullptr ? !host.disk_gone : std::string(only_on) == host.name;
    if (host.jobs != nullptr && here) {
      EXPECT_GT(known_met[k], 0) << "no longer met, so its row goes: " << kKnownFaults[k].what;
    }
  }
  std::ostringstream summary;
  summary << cases.size() << " runs over " << baseline.calls << " calls, " << faults << " wrong:";
  for (const auto& [kind, count] : kinds) {
    summary << "\n  " << count << " " << kind << ":";
    for (const std::string& name : calls_of_kind[kind]) summary << " " << name;
  }
  std::printf("%s\n", summary.str().c_str());
  RecordProperty("summary", summary.str());
}

// The number of the call of `log` that `name` begins, followed `after`
// calls later by a call that `then` begins; 0 when none is.
long CallBefore(const std::vector<std::string>& log, const std::string& name, std::size_t after,
                const std::string& then) {
  for (std::size_t i = 0; i + after < log.size(); ++i) {
    const std::string text = log[i].substr(log[i].find(' ') + 1);
    const std::string later = log[i + after].substr(log[i + after].find(' ') + 1);
    if (text.rfind(name, 0) == 0 && later.rfind(then, 0) == 0) return static_cast<long>(i) + 1;
  }
  return 0;
}

TEST_F(LockedDirectoryTest, AnOutputDirectoryUnreadForItsLockEndsTheRunAsTheMachineFailed) {
  // A directory left unheld was taken at the next output's creation and
  // cleared, as a killed run's, of the temporary the run had just made.
  const Host one_thread = {"OneThread", "1", {}};
  const Baseline baseline = MakeBaseline(one_thread);
  const long open = CallBefore(baseline.log, "openat . .", 2, "flock");
  ASSERT_GT(open, 0) << "no lock taken";
  SweepBoard board(one_thread);
  LayOut(&board, true);
  for (const ErrorCase& error : kErrors) {
    for (const long at : {open, open + 1}) {  // its opening, its status
      Restore(&board, baseline.earlier);
      const Tree before = TreeOf(board.scratch_ / "out");
      const FailedRun run = RunFailing(&board, error.number, at);
      const Outcome outcome = Judge(&board, baseline, before, run, error);
      EXPECT_EQ(outcome.kind.rfind("runtime error at ", 0), 0u)
          << error.name << " at " << run.failed_call;
      EXPECT_EQ(outcome.fault, "") << error.name << " at " << run.failed_call;
    }
  }
}

TEST_F(StaleForesightTest, ACheckWhoseListingForStaleFilesFailsSaysSo) {
  // The foresight took any end of its listing of the run's directory for
  // the last name: "nothing to warn about", without the stale removals.
  const Host one_thread = {"OneThread", "1", {}};
  const Baseline baseline = MakeBaseline(one_thread);
  SweepBoard board(one_thread);
  LayOut(&board, true);
  Restore(&board, baseline.earlier);
  const FailedRun clean = RunFailing(&board, 0, 0, {"--check"});
  ASSERT_NE(clean.result.errors.find("and remove 2 files left of an earlier tree (table 2)"),
            std::string::npos)
      << clean.result.errors;
  // The calls from the check's first opening of "." after its last output
  // (its look for stale names) to its end.
  long opened = 0;
  for (std::size_t i = 0; i < clean.log.size(); ++i) {
    if (clean.log[i].find(" openat . KRO!TBLE") != std::string::npos) opened = static_cast<long>(i);
  }
  while (opened < static_cast<long>(clean.log.size()) &&
         clean.log[static_cast<std::size_t>(opened)].find(" openat . .") == std::string::npos) {
    ++opened;
  }
  const long listed = static_cast<long>(clean.log.size());
  ASSERT_LT(opened, listed) << "the check looks for no stale name";
  for (const ErrorCase& error : kErrors) {
    for (long at = opened + 1; at <= listed; ++at) {
      Restore(&board, baseline.earlier);
      const FailedRun run = RunFailing(&board, error.number, at, {"--check"});
      const bool foreseen =
          run.result.errors.find("and remove 2 files left of an earlier tree (table 2)") !=
          std::string::npos;
      const bool said = NamedForTheNextRun(run.result.errors, "could not be listed for the files");
      EXPECT_TRUE(foreseen || (said && run.result.status == 1))
          << error.name << " at " << run.failed_call << ": status " << run.result.status << "\n"
          << run.result.errors;
    }
  }
}

// The read-ahead off and on; a file system that cannot swap two names at
// once, with hard links and without (the step's fallback); the console's
// calls failed too; and a disk that fails every call from one on.
INSTANTIATE_TEST_SUITE_P(
    Hosts, FailureSweepTest,
    ::testing::Values(Host{"OneThread", "1", {}}, Host{"DefaultThreads", nullptr, {}},
                      Host{"NoExchange", "1", {{EINVAL, "renameat2"}}},
                      Host{"NoExchangeNorLinks", "1", {{EINVAL, "renameat2"}, {EPERM, "link"}}},
                      Host{"Console", "1", {}, true}, Host{"DiskGone", "1", {}, false, true},
                      Host{"DiskGoneThreads", nullptr, {}, false, true}),
    [](const ::testing::TestParamInfo<Host>& host) { return std::string(host.param.name); });

}  // namespace

#endif
