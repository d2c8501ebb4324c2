// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/jobs.h"

#include <gtest/gtest.h>

#include "virtual_file_system.h"

namespace {

// A host of `processors` whose searches may run `limit` at once.
class Host : public ReadAheadHost {
 public:
  Host(unsigned processors, unsigned limit) : processors_(processors), limit_(limit) {}
  unsigned OnlineProcessors() override { return processors_; }
  // The argument is checked on each call, so a caller that sizes the limit from another handle
  // count fails the test, though it still gets `limit_` back.
  unsigned ConcurrentSearchLimit(unsigned run_handles) override {
    EXPECT_EQ(run_handles, kRunHandles);
    return limit_;
  }
  bool InWorkingDirectory(const DosName&) override { return true; }
  ReaderThread StartReader(std::function<void()> body) override {
    return ReaderThread(std::thread(std::move(body)));
  }

 private:
  unsigned processors_;
  unsigned limit_;
};

// One row: the variable and the host's two figures go in, the worker count and whether a warning
// is due come out. A row with `warned` set needs a non-null `jobs`, because the expected message
// builds a string from it.
struct JobsCase {
  const char* jobs;  // null: not set
  unsigned processors;
  unsigned limit;
  unsigned workers;
  bool warned;
};

TEST(ReadAheadWorkersTest, FromTheVariableOrTwiceTheProcessorsWithinTheLimits) {
  // An empty or rejected value falls back to the processor rule: "four" on 2 processors gives 2 *
  // 2 = 4. An accepted number is not held to the 32 of that rule, so "100" gives 100.
  const JobsCase cases[] = {
      {nullptr, 1, 1024, 4, false},  // at least 4
      {nullptr, 2, 1024, 4, false},   {nullptr, 8, 1024, 16, false}, {nullptr, 15, 1024, 30, false},
      {nullptr, 64, 1024, 32, false},  // at most 32
      {nullptr, 15, 10, 10, false},    // the platform's handle headroom
      {nullptr, 15, 0, 0, false},      // a platform for one thread
      {"1", 15, 1024, 0, false},       // the run on one thread
      {"2", 15, 1024, 2, false},      {"100", 2, 1024, 100, false},  {"1024", 2, 2000, 1024, false},
      {"", 15, 1024, 30, false},      {"0", 15, 1024, 30, true},     {"1025", 15, 1024, 30, true},
      {"four", 2, 1024, 4, true},     {"-3", 2, 1024, 4, true},      {"12345", 2, 1024, 4, true},
  };
  for (const JobsCase& c : cases) {
    SCOPED_TRACE(c.jobs == nullptr ? "unset" : c.jobs);
    // Built anew for each row, so that no variable or error text carries over from the row before.
    VirtualFileSystem fs;
    // Null adds no entry at all, which keeps the unset case apart from the empty string.
    if (c.jobs != nullptr) fs.environment["KROVEVE_JOBS"] = c.jobs;
    Host host(c.processors, c.limit);
    Diagnostics diagnostics(&fs);
    EXPECT_EQ(ReadAheadWorkers(&fs, &host, &diagnostics), c.workers);
    EXPECT_EQ(diagnostics.count(), c.warned ? 1 : 0);
    if (c.warned) {
      // The whole of the error text is compared, so the count it reports must be the fallback
      // actually returned, such as 30 for "0" on 15 processors.
      EXPECT_EQ(fs.errors, "kroveve: KROVEVE_JOBS=" + std::string(c.jobs) +
                               " is not a number of threads from 1 to 1024: " +
                               std::to_string(c.workers) + " threads read the directories\n");
    }
  }
}

}  // namespace
