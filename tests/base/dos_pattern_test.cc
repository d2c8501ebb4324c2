// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "base/dos_pattern.h"

#include <gtest/gtest.h>

namespace {

// Matching ignores case, and ".*" also accepts a name with no dot, so "FILES*.*" takes "files". A
// "?" stands for one character here: "?.ZIP" takes A.ZIP but not AB.ZIP, and "DIR*" must match
// from the name's first character.
TEST(MatchesDosPatternTest, WildcardsAsDosHasThem) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},         {"*.*", "A.B.C", true},
      {"*.*", ".hidden", true},        {"FILES*.*", "files", true},
      {"FILES*.*", "FILES.BBS", true}, {"FILES*.*", "FILE.BBS", false},
      {"*.BBS", "files.bbs", true},    {"*.BBS", "FILES.TXT", false},
      {"?.ZIP", "A.ZIP", true},        {"?.ZIP", "AB.ZIP", false},
      {"DIR*", "DIR1", true},          {"DIR*", "XDIR", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

}  // namespace
