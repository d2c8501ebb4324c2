// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "base/bounded_text.h"

#include <gtest/gtest.h>

TEST(BoundedTextTest, KeepsFirstCharactersAndComparesExactly) {
  BoundedText<4> id("12345");
  EXPECT_EQ(id.view(), "1234");
  id.Append("xy");
  EXPECT_EQ(id.view(), "1234");

  BoundedText<33> path("C:\\PCB\\MAIN\\DIR.LST");
  EXPECT_TRUE(path == BoundedText<255>("C:\\PCB\\MAIN\\DIR.LST"));
  EXPECT_FALSE(path == BoundedText<255>("c:\\pcb\\main\\dir.lst"));  // case counts

  BoundedText<3> with_nul(std::string_view("a\0b", 3));
  EXPECT_EQ(with_nul.size(), 3u);
  EXPECT_FALSE(with_nul == BoundedText<3>("a"));

  // Upper-cased as it is kept, to the same capacity.
  id.AssignUpper("ab1def");
  EXPECT_EQ(id.view(), "AB1D");

  BoundedText<255> title("Games");
  title.Append(std::string(300, 'x'));
  EXPECT_EQ(title.size(), 255u);
  EXPECT_EQ(title.view().substr(0, 5), "Games");
}

TEST(BoundedTextTest, AnUpperCaseCopyFoldsOnlyAsciiLettersAndKeepsTheFirstBytes) {
  BoundedText<12> name;
  name.AssignUpper("kro!1.000.kroveve-x");  // longer than the capacity
  EXPECT_EQ(name.view(), "KRO!1.000.KR");
  name.AssignUpper("\x84z~{");  // CP437 a-umlaut is no ASCII letter
  EXPECT_EQ(name.view(), "\x84Z~{");
  name.AssignUpper("");
  EXPECT_TRUE(name.empty());
}
