// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "base/dos_name_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Joined(const std::vector<std::string_view>& parts) {
  std::string joined;
  for (std::string_view part : parts) joined += "[" + std::string(part) + "]";
  return joined;
}

// The rules both hosts map names by: "." is nothing, ".." never leaves a
// drive's root, and a relative name climbs only as far as it is allowed.
TEST(DosNamePartsTest, DotsAsDosTakesThem) {
  const struct {
    const char* rest;
    std::size_t climb;
    const char* parts;
    std::size_t ups;
  } kCases[] = {
      {"\\PCB\\MAIN\\DIR.LST", 0, "[PCB][MAIN][DIR.LST]", 0},
      {"PCB//MAIN/.\\DIR.LST", 0, "[PCB][MAIN][DIR.LST]", 0},
      {"\\..\\SECRET", 0, "[SECRET]", 0},
      {"\\PCB\\..\\..\\..\\PCB\\INSIDE", 0, "[PCB][INSIDE]", 0},
      {"..\\..\\..\\PCB\\DIR1", 1, "[PCB][DIR1]", 1},
      {"..\\..\\X", 5, "[X]", 2},
      {"A\\..\\..\\B", 1, "[B]", 1},
      {"", 3, "", 0},
      {".", 0, "", 0},
  };
  for (const auto& c : kCases) {
    std::vector<std::string_view> parts;
    EXPECT_EQ(ResolveDosParts(c.rest, c.climb, &parts), c.ups) << c.rest;
    EXPECT_EQ(Joined(parts), c.parts) << c.rest;
  }
}

TEST(DosNamePartsTest, DrivesAreLettersWithAColon) {
  EXPECT_EQ(DosDrive("C:\\PCB"), 2);
  EXPECT_EQ(DosDrive("z:name"), 25);
  EXPECT_EQ(DosDrive("A:"), 0);
  EXPECT_EQ(DosDrive("\\PCB"), -1);
  EXPECT_EQ(DosDrive("1:\\X"), -1);
  EXPECT_EQ(DosDrive("C"), -1);
}

// DOS opens a device for these names in any directory, with any extension:
// no host is ever asked for them.
TEST(DosNamePartsTest, DeviceNamesInAnyCaseAndWithAnyExtension) {
  const struct {
    const char* name;
    bool device;
  } kCases[] = {
      {"CON", true},
      {"C:\\PCB\\CON", true},
      {"c:\\pcb\\con.txt", true},
      {"NUL", true},
      {"aux.", true},
      {"PRN", true},
      {"C:\\COM1", true},
      {"LPT9.DAT", true},
      {"clock$", true},
      {"C:\\PCB\\CON ", true},
      {"C:CON", true},
      {"CON:", true},
      {"COM0", false},
      {"COM10", false},
      {"LPT", false},
      {"CONSOLE", false},
      {"C:\\CON\\FILE", false},
      {"NULL.TXT", false},
      {"", false},
      {"C:\\PCB\\", false},
      {"XCON", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(NamesDosDevice(c.name), c.device) << c.name;
  EXPECT_TRUE(SearchesDosDevice("C:\\PCB\\CON\\*.*"));
  EXPECT_TRUE(SearchesDosDevice("C:\\PCB\\NUL"));
  EXPECT_FALSE(SearchesDosDevice("C:\\PCB\\CON*.*"));
  EXPECT_FALSE(SearchesDosDevice("C:\\FILES\\*.*"));
}

}  // namespace
