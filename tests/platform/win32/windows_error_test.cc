// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "platform/win32/windows_error.h"

#include <gtest/gtest.h>

// The mapping is many to one: 5 and 32 both give 5, and 39 and 112 both give 101.
TEST(WindowsErrorTest, MapsWindowsCodesToDosNumbers) {
  const struct {
    std::uint32_t code;
    DosError dos;
  } cases[] = {
      {0, 0},   {2, 2},    {3, 3},      {4, 4},     {5, 5},    {32, 5},   {6, 6},
      {15, 15}, {18, 18},  {39, 101},   {112, 101}, {19, 150}, {21, 152}, {123, 3},
      {206, 3}, {31, 162}, {1117, 162}, {8, 8},     {14, 8},
  };
  // The code is added because a mismatch shows only the two DOS numbers.
  for (const auto& c : cases) EXPECT_EQ(WindowsError(c.code), c.dos) << "code " << c.code;
}
