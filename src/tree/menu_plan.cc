// SPDX-License-Identifier: MIT
// Copyright (c) 2026 KRO!VEVE developers
#include "tree/menu_plan.h"

#include "tree/menu_format.h"

namespace {

struct Planner {
  const EntryTable& entries;
  std::string_view path_separator;
  MenuPlan* plan;
  std::uint16_t next_number = 1;

  // The entries of level `depth` from `first` on, up to the first entry of
  // a lower level, into plan->items; stops at one more than a menu may hold.
  int CollectItems(EntryNumber first, std::uint8_t depth) {
    int count = 0;
    for (EntryNumber e = first; e < entries.entry_count && entries.entry[e].level >= depth; ++e) {
      if (entries.entry[e].level != depth) continue;
      MenuPlan::Item item;
      item.entry = e;
      plan->items.push_back(item);
      if (++count == MenuPlan::kMaxItems + 1) break;
    }
    return count;
  }

  // Plans the menu `menu_index` (already in plan->menus) and those below it,
  // in the order the writer creates them.
  void PlanMenu(std::size_t menu_index, EntryNumber first) {
    const std::uint8_t depth = plan->menus[menu_index].depth;
    const std::size_t first_item = plan->items.size();
    const int count = CollectItems(first, depth);
    if (count > MenuPlan::kMaxItems) {
      plan->items.resize(first_item);
      plan->menus[menu_index].refused = true;
      return;
    }
    plan->menus[menu_index].first_item = static_cast<std::uint32_t>(first_item);
    plan->menus[menu_index].item_count = static_cast<std::uint16_t>(count);
    // A menu's sub-menus are numbered when it is made, before any of them.
    std::uint16_t sub_number = next_number;
    for (int i = 0; i < count; ++i) {
      if (entries.entry[plan->items[first_item + i].entry + 1].level > depth) ++next_number;
    }
    const unsigned first_position = depth == 0 ? 2 : 1;  // after the root's extra item
    for (int i = 0; i < count; ++i) {
      const MenuPlan::Item item = plan->items[first_item + i];
      const Entry& entry = entries.entry[item.entry];
      const bool opens_menu = entries.entry[item.entry + 1].level > depth;
      if (!opens_menu || !entry.listing_path.empty()) {
        plan->items[first_item + i].read = static_cast<std::int32_t>(plan->reads.size());
        plan->reads.push_back(
            {opens_menu ? MenuPlan::Read::Kind::kListing : MenuPlan::Read::Kind::kSummary,
             item.entry});
      }
      if (!opens_menu) continue;
      MenuPlan::Menu sub;
      sub.number = sub_number++;
      sub.depth = static_cast<std::uint8_t>(depth + 1);
      sub.position = static_cast<std::uint8_t>(first_position + i);
      sub.entry = item.entry;
      sub.parent = static_cast<std::int32_t>(menu_index);
      // One level below the root a title is its item's name; deeper, its
      // parent's title, the separator and the name.
      if (depth > 0) {
        sub.title = plan->menus[menu_index].title;
        sub.title.Append(path_separator);
      }
      sub.title.Append(entry.name.view());
      plan->items[first_item + i].sub_menu = static_cast<std::int32_t>(plan->menus.size());
      plan->menus.push_back(sub);
      PlanMenu(plan->menus.size() - 1, static_cast<EntryNumber>(item.entry + 1));
    }
  }
};

}  // namespace

BoundedText<3> MenuPlan::ParentText(const Menu& menu) const {
  if (menu.parent < 0) return BoundedText<3>(kRootParentText);
  return MenuNumberText(menus[static_cast<std::size_t>(menu.parent)].number);
}

void PlanMenus(const EntryTable& entries, std::string_view path_separator, MenuPlan* plan) {
  plan->menus.clear();
  plan->items.clear();
  plan->reads.clear();
  plan->menus.push_back(MenuPlan::Menu{});
  Planner planner{entries, path_separator, plan};
  planner.PlanMenu(0, 1);
}
