// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "publish/pending_outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "publish/temp_name.h"

namespace {

// Outputs as a run leaves them midway: keys 1 to 3 finished (closed in that
// order), 7 and 8 being written.
PendingOutputs MidwayOutputs() {
  PendingOutputs outputs;
  outputs.AddFinished(1, "KRO!1.000", 100);
  outputs.AddFinished(2, "kro!1.001", 20);
  outputs.AddFinished(3, "Kro!1.001", 30);
  outputs.StartWriting(7, "KRO!1.002");
  outputs.StartWriting(8, "KRO!TBLE");
  return outputs;
}

TEST(PendingOutputsTest, ANameReachesOneOutputByOneRule) {
  const PendingOutputs outputs = MidwayOutputs();
  const struct {
    const char* name;
    int key;  // -1: none
  } kCases[] = {
      {"KRO!1.000", 1},   // exact
      {"kro!1.000", 1},   // its only case variant
      {"kro!1.001", 2},   // exact, though another variant comes first in byte order
      {"Kro!1.001", 3},   // exact
      {"KRO!1.001", 3},   // two variants: the first in byte order ("Kro" < "kro")
      {"kro!1.002", 7},   // being written
      {"KRO!1.003", -1},  // none
      {"KRO!1", -1},      // a prefix is no name
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const PendingOutput* reached = outputs.Reached(c.name);
    EXPECT_EQ(reached == nullptr ? -1 : reached->key, c.key);
  }
  EXPECT_EQ(outputs.Exactly("KRO!1.001"), nullptr);
  EXPECT_EQ(outputs.InOtherCase("KRO!1.000"), nullptr);  // the exact one is no variant
}

TEST(PendingOutputsTest, ANameMadeAgainReachesItsLatestOutput) {
  PendingOutputs outputs;
  outputs.AddFinished(1, "KRO!1.000", 5);
  outputs.AddFinished(2, "KRO!1.000", 6);
  EXPECT_EQ(outputs.Reached("KRO!1.000")->key, 2);  // the one closed last
  outputs.StartWriting(3, "KRO!1.000");
  EXPECT_EQ(outputs.Reached("kro!1.000")->key, 3);  // the one being written
  EXPECT_TRUE(outputs.Reached("KRO!1.000")->writing);
  outputs.StopWriting(3);
  EXPECT_EQ(outputs.Reached("KRO!1.000")->key, 2);
  outputs.ClearFinished();
  EXPECT_TRUE(outputs.empty());
}

TEST(PendingOutputsTest, OnlyTheRunsOwnDirectoryHoldsTheOutputs) {
  const struct {
    std::string name;
    bool own_directory;  // what the host says of the directory part
    bool in_own;
  } kCases[] = {
      {"KRO!1.000", false, true},
      {"OUT\\KRO!1.000", true, true},
      {"C:\\OUT\\KRO!1.000", false, false},
      {"C:KRO!1.000", true, true},
      {std::string("KRO!1.000\0junk", 14), false, true},  // a DOS name ends at its NUL
      {"OUT\\", true, false},
      {"..", true, false},
      {"OUT\\.", true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string_view last;
    const bool in_own = PendingOutputs::InOwnDirectory(
        c.name, [&c](std::string_view) { return c.own_directory; }, &last);
    EXPECT_EQ(in_own, c.in_own);
    if (in_own) {
      EXPECT_EQ(last, "KRO!1.000");
    }
  }
}

struct Shown {
  std::string name;
  std::uint64_t size;
  bool operator==(const Shown&) const = default;
};

// Runs `overlay` over the directory entries `entries` (name, size) as a
// host does, then takes the outputs not there.
std::vector<Shown> Search(OverlaidSearch overlay,
                          const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
  std::vector<Shown> shown;
  for (const auto& [name, size] : entries) {
    std::uint64_t output_size = 0;
    switch (overlay.Meet(name, &output_size)) {
      case OverlaidSearch::Entry::kAsFound:
        shown.push_back({name, size});
        break;
      case OverlaidSearch::Entry::kAsOutput:
        shown.push_back({name, output_size});
        break;
      case OverlaidSearch::Entry::kHidden:
        break;
    }
  }
  while (const PendingOutput* output = overlay.NextNotShown()) {
    shown.push_back({output->name, output->size});
  }
  return shown;
}

bool IsOutput(std::string_view name) { return name.rfind("KRO!", 0) == 0; }

TEST(PendingOutputsTest, ASearchShowsEachOutputOnceAtItsSizeAndNoTemporary) {
  PendingOutputs outputs = MidwayOutputs();
  const std::string temporary = "KRO!1.000.kroveve-abcdefghijkl~";
  ASSERT_TRUE(IsOwnTemporaryName(temporary, IsOutput));
  auto is_temporary = [](std::string_view name) { return IsOwnTemporaryName(name, IsOutput); };
  const std::vector<std::pair<std::string, std::uint64_t>> kEntries = {
      {"FILES.BBS", 3}, {"KRO!1.000", 1}, {temporary, 9}, {"KRO!1.001", 2}, {"KRO!1.001", 2}};
  OverlaidSearch all = outputs.Overlay("*.*", is_temporary);
  // The host sizes the outputs being written as the search begins.
  for (PendingOutput& output : all.outputs()) {
    if (output.writing) output.size = static_cast<std::uint64_t>(output.key) * 1000;
  }
  EXPECT_EQ(Search(std::move(all), kEntries),
            (std::vector<Shown>{{"FILES.BBS", 3},
                                {"KRO!1.000", 100},  // its earlier file, as the output is
                                {"KRO!1.001", 30},   // two variants, one entry each
                                {"KRO!1.001", 20},
                                {"KRO!1.002", 7000},  // not there yet, in the order closed
                                {"KRO!TBLE", 8000}}));
  // A third entry of a name all of whose outputs are shown is hidden.
  std::vector<std::pair<std::string, std::uint64_t>> thrice = kEntries;
  thrice.push_back({"kro!1.001", 2});
  EXPECT_EQ(Search(outputs.Overlay("KRO!1.00?", is_temporary), thrice).size(), 5u);
  EXPECT_EQ(Search(outputs.Overlay("*.BBS", is_temporary), {{"FILES.BBS", 3}}),
            (std::vector<Shown>{{"FILES.BBS", 3}}));
  // Without an overlay every entry shows as it stands.
  EXPECT_EQ(Search(OverlaidSearch(), {{temporary, 9}, {"KRO!1.000", 1}}),
            (std::vector<Shown>{{temporary, 9}, {"KRO!1.000", 1}}));
}

TEST(PendingOutputsTest, AFinishedOutputReplacesTheOneBeingWrittenInASearch) {
  PendingOutputs outputs;
  outputs.StartWriting(4, "KRO!1.000");
  outputs.StopWriting(4);
  outputs.AddFinished(0, "KRO!1.000", 12);
  outputs.AddFinished(1, "KRO!1.000", 13);  // made again
  EXPECT_EQ(Search(outputs.Overlay("*.*", nullptr), {}), (std::vector<Shown>{{"KRO!1.000", 13}}));
}

}  // namespace
