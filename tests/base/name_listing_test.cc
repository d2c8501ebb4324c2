// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "base/name_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What `listing` gives for `part`: the name found, "-" for none, and "/"
// after a directory.
std::string Found(const NameListing& listing, std::string_view part) {
  std::string found = "unset";
  bool is_directory = false;
  if (!listing.Find(part, &found, &is_directory)) return "-";
  return is_directory ? found + "/" : found;
}

// The names of a directory read in an order no rule depends on: the
// variants of one name apart, the exact names among them not first.
NameListing ReadListing() {
  NameListing listing;
  for (const char* name : {"kro!1.001", "ZETA", "Kro!1.001", "alpha", "KRO!TBLE", "KRO!1.001"}) {
    listing.Add(name, false);
  }
  listing.Add("Dl", true);
  listing.Add("DL", false);
  listing.Sort();
  return listing;
}

// One rule for which variant a name reaches, wherever names are looked up
// without regard to case: the exact name, else the first in byte order.
TEST(NameListingTest, ANameReachesItselfElseItsFirstVariantInByteOrder) {
  const NameListing listing = ReadListing();
  const struct {
    const char* part;
    const char* found;
  } kCases[] = {
      {"kro!1.001", "kro!1.001"},  // exact, though two variants come first in byte order
      {"Kro!1.001", "Kro!1.001"},  // exact
      {"KRO!1.001", "KRO!1.001"},  // exact, the first in byte order too
      {"kRo!1.001", "KRO!1.001"},  // no exact: the first variant ("KRO" < "Kro" < "kro")
      {"kro!tble", "KRO!TBLE"},    // its only variant
      {"dl", "DL"},                // "DL" < "Dl": a file before the directory
      {"Dl", "Dl/"},               // exact, the directory
      {"ALPHA", "alpha"},
      {"KRO!1.00", "-"},  // a prefix is no name
      {"KRO!1.0011", "-"},
      {"BETA", "-"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Found(listing, c.part), c.found) << c.part;
}

TEST(NameListingTest, NamesPutInAndTakenOutKeepTheOrder) {
  NameListing listing = ReadListing();
  EXPECT_TRUE(listing.Insert("KRO!1.000"));
  EXPECT_FALSE(listing.Insert("KRO!1.000"));  // there already
  EXPECT_TRUE(listing.Insert("Kro!1.000"));
  EXPECT_TRUE(listing.Insert("aaa"));
  EXPECT_EQ(listing.size(), 11u);
  EXPECT_EQ(Found(listing, "kro!1.000"), "KRO!1.000");
  EXPECT_EQ(Found(listing, "AAA"), "aaa");
  EXPECT_EQ(Found(listing, "ZETA"), "ZETA");  // the last stays found
  listing.Erase("KRO!1.001");
  listing.Erase("KRO!1.002");  // not there: nothing changes
  EXPECT_EQ(listing.size(), 10u);
  EXPECT_EQ(Found(listing, "kRo!1.001"), "Kro!1.001");  // the next variant in byte order
  listing.Erase("KRO!1.000");
  EXPECT_EQ(Found(listing, "KRO!1.000"), "Kro!1.000");
  listing.Clear();
  EXPECT_EQ(Found(listing, "ZETA"), "-");
}

}  // namespace
