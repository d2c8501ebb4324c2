// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#ifndef KROVEVE_TESTS_E2E_CHECK_AGREES_H_
#define KROVEVE_TESTS_E2E_CHECK_AGREES_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"

// What `kroveve --check` and a run must agree on, for any board: the
// dry run goes first, then the run on the same board.

// True when `status` is a run's runtime error: the run ended where --check,
// which writes nothing, goes on.
inline bool EndedByRuntimeError(int status) { return status != 0 && status != 1; }

// The status --check gives for a board whose run gave `run`, having warned
// (`run_warned`) or not; the one place that knows how the two statuses
// relate: 0 for nothing to warn of, 1 for warnings of a run that succeeds,
// 3 for a run that fails, at start-up or with a runtime error.
inline int CheckStatusForRun(const RunResult& run, bool run_warned) {
  if (run.status == 0) return run_warned ? 1 : 0;
  return 3;
}

// The lines of standard error, each with its line end.
inline std::vector<std::string> ErrorLines(const std::string& errors) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < errors.size()) {
    std::size_t end = errors.find('\n', start);
    end = end == std::string::npos ? errors.size() : end + 1;
    lines.push_back(errors.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The warnings of standard error: its lines without the verdict of
// --check and the notes of what a run did about an earlier tree.
inline std::vector<std::string> Warnings(const std::string& errors) {
  std::vector<std::string> warnings;
  for (const std::string& line : ErrorLines(errors)) {
    if (line.rfind("kroveve: --check: ", 0) == 0 || line.rfind("kroveve: removed ", 0) == 0 ||
        IsRunDoneLine(line)) {
      continue;
    }
    warnings.push_back(line);
  }
  return warnings;
}

// `check` (of --check) and `run`, on the same board, tell the same console
// and warnings, and statuses as CheckStatusForRun relates them. Where a
// runtime error ended the run, --check told the same up to it and went on.
// --check ends with one verdict line.
inline void ExpectAgreement(const RunResult& check, const RunResult& run) {
  std::vector<std::string> check_warnings = Warnings(check.errors);
  const std::vector<std::string> run_warnings = Warnings(run.errors);
  if (EndedByRuntimeError(run.status)) {
    const std::string run_console = run.console.substr(0, run.console.rfind("Runtime error "));
    EXPECT_EQ(check.console.substr(0, run_console.size()), run_console);
    if (check_warnings.size() > run_warnings.size()) check_warnings.resize(run_warnings.size());
  } else {
    EXPECT_EQ(check.console, run.console);
  }
  EXPECT_EQ(check_warnings, run_warnings) << "--check said:\n"
                                          << check.errors << "the run said:\n"
                                          << run.errors;
  EXPECT_EQ(check.status, CheckStatusForRun(run, !run_warnings.empty()))
      << "the run's status: " << run.status << "\n"
      << check.errors;
  const std::vector<std::string> lines = ErrorLines(check.errors);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("kroveve: --check: ", 0), 0u) << check.errors;
  // A run that put its tree in place ends by saying what it did, in the
  // counts --check foresaw: "N files (X new, ...)" against "N files: X new, ...".
  const std::vector<std::string> run_lines = ErrorLines(run.errors);
  if (run.status != 0) return;
  ASSERT_FALSE(run_lines.empty());
  ASSERT_TRUE(IsRunDoneLine(run_lines.back())) << run.errors;
  const std::string& verdict = lines.back();
  const std::size_t write = verdict.find("; a run would write ");
  const std::size_t open = verdict.find(" (", write);
  const std::size_t close = verdict.find(')', open);
  ASSERT_NE(close, std::string::npos) << verdict;
  const std::string foreseen = verdict.substr(write + 20, open - write - 20) + ": " +
                               verdict.substr(open + 2, close - open - 2);
  const std::string& done = run_lines.back();
  EXPECT_EQ(done.substr(9, done.find(';') - 9), foreseen) << check.errors << run.errors;
}

// Runs --check in `directory`, then the run, each through `wrapper`;
// expects them to agree and gives the run's result.
inline RunResult CheckThenRun(const std::string& directory,
                              const std::map<std::string, std::string>& environment,
                              const std::vector<std::string>& wrapper = {}) {
  RunResult check = RunKroveve(directory, environment, "", Output::kCaptured, {"--check"}, wrapper);
  RunResult run = RunKroveve(directory, environment, "", Output::kCaptured, {}, wrapper);
  ExpectAgreement(check, run);
  return run;
}

// CheckThenRun on `board`, named by `label` where it fails.
inline void ExpectCheckAgreesWithRun(Board* board, const std::string& label,
                                     const std::vector<std::string>& wrapper = {}) {
  SCOPED_TRACE(label);
  CheckThenRun(board->scratch_ / "out", board->environment_, wrapper);
}

#endif  // KROVEVE_TESTS_E2E_CHECK_AGREES_H_
