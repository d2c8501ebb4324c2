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

TEST(TerminalTextTest, EightBitControlsOnlyReachAConsoleOfCodePage437) {
  // 0x9B is CSI and 0x9D OSC to an ISO 8859 terminal; to code page 437 they
  // are the cent sign and the yen sign.
  const std::string board =
      "\x9b"
      "31m\x9d"
      "0;x\x80\x9f\xA0\xF9";
  EXPECT_EQ(TerminalText(board, false), "?31m?0;x??\xA0\xF9");
  EXPECT_EQ(TerminalText(board, false, true), board);
  EXPECT_EQ(TerminalText(board, true),
            "\u00A2"
            "31m\u00A5"
            "0;x\u00C7\u0192\u00E1\u2219");
}

}  // namespace

TEST(Cp437UnicodeTest, EveryByteRoundTripsAndKnownLettersMap) {
  for (int byte = 0; byte <= 0xFF; ++byte) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<unsigned char>(byte))), byte) << byte;
  }
  const struct {
    unsigned char byte;
    char32_t unicode;
  } kLetters[] = {{'A', U'A'},       {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x90, U'\u00C9'},
                  {0x9A, U'\u00DC'}, {0x9E, U'\u20A7'}, {0xE1, U'\u00DF'}, {0xFF, U'\u00A0'}};
  for (const auto& letter : kLetters) {
    EXPECT_EQ(Cp437ToUnicode(letter.byte), letter.unicode) << int{letter.byte};
  }
  // Characters the code page lacks have no byte.
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
  EXPECT_EQ(UnicodeToCp437(U'\u0161'), -1);
}
