// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/summary_read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "concurrent_platform.h"
#include "fake_board.h"
#include "run/run_program.h"

namespace {

// Three lists of menus, sub-menus and file areas over 24 download
// directories, with the cases that must stay at their turn: missing
// directories, the working directory, a path without its separator, a menu
// refused for its size, records no menu shows, a listing file missing; and
// the warnings of a listing file of LF line ends or of a first line with no
// end, and of a name that holds CR LF.
void AddBoard(VirtualFileSystem* fs) {
  std::vector<std::pair<std::string, std::string>> conferences;
  for (int l = 1; l <= 3; ++l) {
    std::string list = "C:\\L" + std::to_string(l) + ".LST";
    conferences.push_back({"Conference " + std::to_string(l), list});
    std::string records = DirRecord("", "C:\\F\\D0\\", "CHidden");
    for (int e = 0; e < 90; ++e) {
      static const char* kShape[] = {"A", "B", "C", "C", "B", "C"};
      std::string level = kShape[e % 6];
      std::string download = "C:\\F\\D" + std::to_string((e * 7 + l) % 24) + "\\";
      if (e % 17 == 3) download = "C:\\GONE\\";
      if (e % 23 == 5) download = "";
      if (e % 29 == 7) download = "C:\\F\\D1";
      std::string listing = level == "C"  ? ""
                            : e % 13 == 1 ? "C:\\NOLIST"
                            : e % 11 == 0 ? "C:\\UNIXLIST"
                            : e % 19 == 6 ? "C:\\LONGLIST"
                                          : "C:\\LISTING";
      records += DirRecord(listing, download, level + "Area " + std::to_string(e));
    }
    records += DirRecord("", "C:\\F\\D2\\", "AWrapped\r\nname");
    if (l == 2) {
      records += DirRecord("", "", "ACrowded");
      for (int i = 0; i < 254; ++i) records += DirRecord("", "C:\\F\\D3\\", "BItem");
    }
    fs->AddFile(list, records);
  }
  fs->AddFile("C:\\LISTING", "=== Listing ===\r\n");
  fs->AddFile("C:\\UNIXLIST", "=== Unix ===\nmore\n");
  fs->AddFile("C:\\LONGLIST", std::string(70000, 'L') + "\r\n");
  AddStartupFiles(fs, ConferenceList(conferences));
  for (int d = 0; d < 24; ++d) {
    std::vector<VirtualEntry> entries = {{".", kAttrDirectory, 0}, {"..", kAttrDirectory, 0}};
    for (int f = 0; f < d % 5 + 1; ++f) {
      entries.push_back({"FILE" + std::to_string(f) + ".ZIP", kAttrArchive,
                         static_cast<std::uint64_t>(1000 * d + f)});
    }
    fs->searches["C:\\F\\D" + std::to_string(d) + "\\*.*"] = entries;
  }
  fs->searches["C:\\F\\D1*.*"] = {{"D1", kAttrDirectory, 0}};
  fs->searches["*.*"] = {{"KRO!VEVE.CFG", kAttrArchive, 48}};
}

struct Outcome {
  int status;
  std::string console;
  std::string errors;
  std::map<std::string, std::string> files;
};

Outcome RunBoard(VirtualFileSystem* fs, ConcurrentPlatform* platform) {
  Outcome outcome;
  outcome.status = RunProgram(platform, {}, platform);
  outcome.console = fs->console;
  outcome.errors = fs->errors;
  for (const auto& [name, file] : fs->files) outcome.files[name] = file.contents;
  return outcome;
}

void ExpectSame(const Outcome& parallel, const Outcome& sequential) {
  EXPECT_EQ(parallel.status, sequential.status);
  EXPECT_EQ(parallel.console, sequential.console);
  EXPECT_EQ(parallel.errors, sequential.errors);
  EXPECT_EQ(parallel.files, sequential.files);
}

TEST(SummaryReadAheadTest, ThreadsFinishingInAnyOrderGiveTheSequentialRunByteForByte) {
  VirtualFileSystem sequential_fs;
  AddBoard(&sequential_fs);
  ConcurrentPlatform one_thread(&sequential_fs, 0, 1);
  const Outcome sequential = RunBoard(&sequential_fs, &one_thread);
  ASSERT_EQ(sequential.status, 0);
  ASSERT_GT(one_thread.working_directory_on_main, 0);
  ASSERT_NE(sequential.errors.find("C:\\GONE\\"), std::string::npos);
  ASSERT_NE(sequential.console.find("more that 253"), std::string::npos);
  for (const char* warning :
       {"C:\\UNIXLIST (record 2 of C:\\L1.LST) ends its first line with a line feed",
        "C:\\LONGLIST (record 8 of C:\\L1.LST) has a first line with no end",
        "\"Wrapped  name\" (record 92 of C:\\L1.LST) holds a carriage return and a line feed"}) {
    ASSERT_NE(sequential.errors.find(warning), std::string::npos) << warning;
  }

  // A slow machine may let the writer reach a job before any worker in one
  // run, never in all of them.
  int searches_off_main = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    VirtualFileSystem fs;
    AddBoard(&fs);
    fs.environment["KROVEVE_JOBS"] = std::to_string(2 + seed % 7);
    ConcurrentPlatform platform(&fs, 64, seed);
    ExpectSame(RunBoard(&fs, &platform), sequential);
    searches_off_main += platform.searches_off_main;
    // The run's own directory changes as it goes: what is shown of it is
    // searched by the writer at its turn, every time.
    EXPECT_EQ(platform.working_directory_on_main, one_thread.working_directory_on_main);
    EXPECT_EQ(fs.open_searches, 0);
  }
  EXPECT_GT(searches_off_main, 0);
}

TEST(SummaryReadAheadTest, AFailingSearchEndsTheRunAtItsTurnAsOnOneThread) {
  for (DosError error : {kDosIoFailure, kDosTooManyOpenFiles, kDosNotEnoughMemory}) {
    SCOPED_TRACE(error);
    VirtualFileSystem sequential_fs;
    AddBoard(&sequential_fs);
    ConcurrentPlatform one_thread(&sequential_fs, 0, 1);
    one_thread.failing_searches["C:\\F\\D9\\*.*"] = error;
    const Outcome sequential = RunBoard(&sequential_fs, &one_thread);
    ASSERT_EQ(sequential.status, error);
    for (unsigned seed = 1; seed <= 4; ++seed) {
      VirtualFileSystem fs;
      AddBoard(&fs);
      fs.environment["KROVEVE_JOBS"] = "16";
      ConcurrentPlatform platform(&fs, 64, seed);
      platform.failing_searches["C:\\F\\D9\\*.*"] = error;
      ExpectSame(RunBoard(&fs, &platform), sequential);
      EXPECT_EQ(fs.OpenCount(), 0);
    }
  }
}

TEST(SummaryReadAheadTest, OneJobAndAPlatformWithoutConcurrencyStayOnOneThread) {
  for (const char* jobs : {"1", ""}) {
    VirtualFileSystem fs;
    AddBoard(&fs);
    fs.environment["KROVEVE_JOBS"] = jobs;
    ConcurrentPlatform platform(&fs, *jobs == '\0' ? 0 : 64, 3);
    EXPECT_EQ(RunBoard(&fs, &platform).status, 0);
    EXPECT_EQ(platform.searches_off_main, 0) << jobs;
  }
}

}  // namespace

namespace {

TEST(SummaryReadAheadTest, AReadTakenOutOfThePlansOrderIsAFaultThatShows) {
  VirtualFileSystem fs;
  fs.searches["C:\\A\\*.*"] = {{"A.ZIP", kAttrArchive, 1}};
  fs.searches["C:\\B\\*.*"] = {{"B.ZIP", kAttrArchive, 2}};
  auto entries = std::make_unique<EntryTable>();
  entries->entry[1].download_path.Assign("C:\\A\\");
  entries->entry[1].name.Assign("A");
  entries->entry[2].download_path.Assign("C:\\B\\");
  entries->entry[2].name.Assign("B");
  entries->entry_count = 3;
  MenuPlan plan;
  PlanMenus(*entries, " / ", &plan);
  ASSERT_EQ(plan.reads.size(), 2u);
  for (unsigned workers : {0u, 2u}) {
    SCOPED_TRACE(workers);
    ConcurrentPlatform platform(&fs, 64, 1);
    SummaryReadAhead read_ahead(&platform, &platform, workers, Text255("."), Text255("."));
    read_ahead.Begin(*entries, plan);
    EXPECT_THROW(read_ahead.TakeSummary(1), std::logic_error);
    EXPECT_EQ(std::string(read_ahead.TakeSummary(0).text.view()), "1 Files, 1 bytes");
    EXPECT_EQ(std::string(read_ahead.TakeSummary(1).text.view()), "1 Files, 2 bytes");
    EXPECT_THROW(read_ahead.TakeSummary(2), std::logic_error);
    read_ahead.End();
  }
}

}  // namespace

namespace {

TEST(SummaryReadAheadTest, APlanOfSeveralWindowsOfReadsGivesWhatOneThreadGives) {
  // Every test tree had fewer reads than the window: a fault at its edge
  // deadlocked only runs larger than any of them.
  VirtualFileSystem fs;
  auto entries = std::make_unique<EntryTable>();
  for (int e = 1; e <= EntryTable::kCapacity; ++e) {
    const std::string directory = "C:\\D" + std::to_string(e) + "\\";
    entries->entry[e].download_path.Assign(directory);
    entries->entry[e].name.Assign("Area " + std::to_string(e));
    std::vector<VirtualEntry> files;
    for (int f = 0; f < e % 4; ++f) {
      files.push_back(
          {"F" + std::to_string(f) + ".ZIP", kAttrArchive, static_cast<std::uint64_t>(e * 10 + f)});
    }
    if (e % 37 != 0) fs.searches[directory + "*.*"] = files;  // else missing
  }
  entries->entry_count = EntryTable::kCapacity + 1;
  // Reads over the entries again and again: several windows of them.
  MenuPlan plan;
  const std::size_t kReads = 4 * SummaryReadAhead::kWindow + 3;
  for (std::size_t r = 0; r < kReads; ++r) {
    plan.reads.push_back({MenuPlan::Read::Kind::kSummary,
                          static_cast<std::uint16_t>(1 + (r * 7) % EntryTable::kCapacity)});
  }
  auto take_all = [&](unsigned workers, unsigned seed) {
    ConcurrentPlatform platform(&fs, 64, seed);
    SummaryReadAhead read_ahead(&platform, &platform, workers, Text255("."), Text255("."));
    std::string all;
    for (int tree = 0; tree < 2; ++tree) {  // and the next tree starts clean
      read_ahead.Begin(*entries, plan);
      for (std::size_t r = 0; r < kReads; ++r) {
        // A writer held up now and then lets the workers fill the window.
        if (workers > 0 && r % 200 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const DirectorySummary summary = read_ahead.TakeSummary(r);
        all += std::string(summary.text.view()) + " " + std::to_string(summary.unavailable) + "\n";
      }
      read_ahead.End();
    }
    return all;
  };
  const std::string one_thread = take_all(0, 1);
  ASSERT_EQ(std::count(one_thread.begin(), one_thread.end(), '\n'),
            static_cast<std::ptrdiff_t>(2 * kReads));
  ASSERT_NE(one_thread.find("3 Files, 1,293 bytes"), std::string::npos);
  for (unsigned workers : {1u, 2u, 32u}) {
    for (unsigned seed : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, seed " + std::to_string(seed));
      // A read-ahead stuck at its window never returns: end the test then.
      auto all = std::async(std::launch::async, take_all, workers, seed);
      if (all.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "the read-ahead is stuck: no result in 60 s\n");
        std::_Exit(1);
      }
      EXPECT_EQ(all.get(), one_thread);
    }
  }
}

}  // namespace
