// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "run/stale_outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The removal line names each table once, in numeric order (2 before 10,
// 10 before 100) whatever order or letter case the directory gave the names.
TEST(StaleOutputsTest, NamesEachTableOnceInNumericOrder) {
  const struct {
    std::vector<std::string> names;
    std::string text;
  } kCases[] = {
      {{"KRO!1.001"}, "1 file left of an earlier tree (table 1)"},
      {{"KRO!100.000", "kro!10.003", "KRO!2.000", "KRO!10.000", "KRO!9.001"},
       "5 files left of an earlier tree (tables 2, 9, 10 and 100)"},
      {{"kro!tble", "KRO!20.000", "Kro!3.000"},
       "3 files left of an earlier tree (tables 3 and 20 and KRO!TBLE)"},
      {{"kro!tble"}, "1 file left of an earlier tree (KRO!TBLE)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(DescribeStaleOutputs(c.names), c.text);
}

}  // namespace
