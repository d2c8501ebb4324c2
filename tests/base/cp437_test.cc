// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "base/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalTextTest, ControlBytesNeverReachTheTerminal) {
  const std::string board = "\x1b]52;c;ZXZpbA==\a\x1b[2J\tA\x7F\x01\xF9\r\n";
  EXPECT_EQ(TerminalText(board, true),
            "\u2190]52;c;ZXZpbA==\a\u2190[2J\u25CBA\u2302\u263A\u2219\r\n");
  EXPECT_EQ(TerminalText(board, false), "?]52;c;ZXZpbA==\a?[2J?A??\xF9\r\n");
  EXPECT_EQ(TerminalText(std::string("\0x", 2), true), " x");
}

}  // namespace
