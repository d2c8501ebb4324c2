// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/menu_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A table of entries given as level letters and names, e.g. "AGames".
std::unique_ptr<EntryTable> Entries(const std::vector<std::string>& descriptions,
                                    const std::vector<std::string>& listings = {}) {
  auto table = std::make_unique<EntryTable>();
  int e = 1;
  for (const std::string& d : descriptions) {
    Entry& entry = table->entry[e];
    entry.level = static_cast<std::uint8_t>(d[0] - 'A');
    entry.name.Assign(d.substr(1));
    if (static_cast<std::size_t>(e - 1) < listings.size()) {
      entry.listing_path.Assign(listings[static_cast<std::size_t>(e - 1)]);
    }
    ++e;
  }
  table->entry_count = static_cast<std::uint16_t>(e);
  table->entry[e].level = 0;
  return table;
}

TEST(MenuPlanTest, MenusInTheirWritingOrderWithNumbersTitlesAndReads) {
  // Root: Games (menu), Text (area). Games: Arcade (menu), Chess (area).
  auto entries =
      Entries({"AGames", "BArcade", "CPac", "BChess", "AText"}, {"C:\\L\\GAMES", "", "", "", ""});
  MenuPlan plan;
  PlanMenus(*entries, " > ", &plan);
  ASSERT_EQ(plan.menus.size(), 3u);
  const MenuPlan::Menu& root = plan.menus[0];
  EXPECT_EQ(root.number, 0);
  EXPECT_EQ(std::string(plan.ParentText(root).view()), "NOT");
  ASSERT_EQ(root.item_count, 2);
  EXPECT_EQ(plan.menus[1].number, 1);  // Games
  EXPECT_EQ(std::string(plan.menus[1].title.view()), "Games");
  EXPECT_EQ(plan.menus[1].position, 2);  // after the root's extra item
  EXPECT_EQ(std::string(plan.ParentText(plan.menus[1]).view()), "000");
  EXPECT_EQ(plan.menus[2].number, 2);  // Arcade, numbered when Games is made
  EXPECT_EQ(std::string(plan.menus[2].title.view()), "Games > Arcade");
  EXPECT_EQ(plan.menus[2].position, 1);
  EXPECT_EQ(std::string(plan.ParentText(plan.menus[2]).view()), "001");
  // The reads in the order the writer needs them: Games' listing, Arcade's
  // area (no listing for Arcade), Chess, then Text.
  using Kind = MenuPlan::Read::Kind;
  ASSERT_EQ(plan.reads.size(), 4u);
  EXPECT_EQ(plan.reads[0].kind, Kind::kListing);
  EXPECT_EQ(plan.reads[0].entry, 1);
  EXPECT_EQ(plan.reads[1].kind, Kind::kSummary);
  EXPECT_EQ(plan.reads[1].entry, 3);
  EXPECT_EQ(plan.reads[2].entry, 4);
  EXPECT_EQ(plan.reads[3].entry, 5);
  EXPECT_EQ(plan.items[root.first_item + 1].sub_menu, -1);
  EXPECT_EQ(plan.items[root.first_item].sub_menu, 1);
}

TEST(MenuPlanTest, ARefusedMenuKeepsItsNumberAndGivesNoneBelowIt) {
  // Root: One (menu of 254 items, refused), Two (menu of one item, with a
  // menu below).
  std::vector<std::string> descriptions = {"AOne"};
  for (int i = 0; i < 254; ++i) descriptions.push_back("BItem");
  descriptions.push_back("CDeep");  // would be a menu below the last item
  descriptions.insert(descriptions.end(), {"ATwo", "BSub", "CLeaf"});
  auto entries = Entries(descriptions);
  MenuPlan plan;
  PlanMenus(*entries, " / ", &plan);
  ASSERT_EQ(plan.menus.size(), 4u);
  EXPECT_EQ(plan.menus[1].number, 1);
  EXPECT_TRUE(plan.menus[1].refused);
  EXPECT_EQ(plan.menus[1].item_count, 0);
  EXPECT_EQ(plan.menus[2].number, 2);  // Two: the root numbered both at once
  EXPECT_FALSE(plan.menus[2].refused);
  EXPECT_EQ(plan.menus[3].number, 3);  // Sub, after the refused menu's number
  EXPECT_EQ(std::string(plan.menus[3].title.view()), "Two / Sub");
  // Nothing of the refused menu is read.
  for (const MenuPlan::Read& read : plan.reads) EXPECT_GT(read.entry, 256);
}

TEST(MenuPlanTest, ARootOfOver253ItemsIsRefused) {
  auto entries = Entries(std::vector<std::string>(254, "AArea"));
  MenuPlan plan;
  PlanMenus(*entries, " / ", &plan);
  ASSERT_EQ(plan.menus.size(), 1u);
  EXPECT_TRUE(plan.menus[0].refused);
  EXPECT_TRUE(plan.reads.empty());
}

}  // namespace
