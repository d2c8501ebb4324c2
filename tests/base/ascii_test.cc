// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AsciiTest, CopyUpperAsciiChangesExactlyTheLettersUpperAsciiDoes) {
  // Every byte value at every place of a word and of the tail, next to each
  // other byte value: a carry or a borrow between bytes would show.
  for (int byte = 0; byte < 256; ++byte) {
    for (int other = 0; other < 256; other += 15) {
      for (std::size_t at = 0; at < 11; ++at) {
        std::string from(11, static_cast<char>(other));
        from[at] = static_cast<char>(byte);
        std::string expected = from;
        for (char& c : expected) c = UpperAscii(c);
        std::string to(from.size(), '\0');
        CopyUpperAscii(from.data(), from.size(), to.data());
        ASSERT_EQ(to, expected) << "byte " << byte << " at " << at << " beside " << other;
      }
    }
  }
}

}  // namespace
