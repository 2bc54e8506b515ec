/*
 * Exercises the menu as plain data, without an editor: one menu is built up, checked, given a
 * submenu and cleared, and each step relies on the order the earlier ones left.
 */
#include "framework/graphics/ipopup_menu.h"

#include <gtest/gtest.h>

using iplug::igraphics::IPopupMenu;

TEST(IPopupMenu, ItemsInsertAtAnIndexCarryTagsAndCheckMarksAndOwnTheirSubmenus)
{
  IPopupMenu menu;
  menu.AddItem(new IPopupMenu::Item("b", IPopupMenu::Item::kNoFlags, 0));
  menu.AddItem(new IPopupMenu::Item("a", IPopupMenu::Item::kNoFlags, 1), 0); // before "b"
  menu.AddItem(new IPopupMenu::Item("c", IPopupMenu::Item::kNoFlags, 2), 9); // past the end: appended
  ASSERT_EQ(menu.NItems(), 3);
  EXPECT_STREQ(menu.GetItemText(0), "a");
  EXPECT_EQ(menu.GetItem(0)->GetTag(), 1);
  EXPECT_STREQ(menu.GetItemText(2), "c");
  // Out of range, GetItem gives null while GetItemText gives an empty string.
  EXPECT_EQ(menu.GetItem(3), nullptr);
  EXPECT_STREQ(menu.GetItemText(-1), "");
  EXPECT_FALSE(menu.HasSubmenus());

  menu.CheckItem(0, true);
  // Also removes the mark just set on item 0.
  menu.CheckItemAlone(2);
  EXPECT_FALSE(menu.IsItemChecked(0));
  EXPECT_TRUE(menu.IsItemChecked(2));
  menu.SetChosenItemIdx(1);
  EXPECT_STREQ(menu.GetChosenItem()->GetText(), "b");
  EXPECT_EQ(menu.GetIndexOfItem(menu.GetItem(2)), 2);

  menu.AddItem("More", new IPopupMenu("", {"x", "y"}));
  EXPECT_TRUE(menu.HasSubmenus());
  EXPECT_EQ(menu.GetItem(3)->GetSubmenu()->NItems(), 2);
  menu.Clear();
  EXPECT_EQ(menu.NItems(), 0);
  // Clearing also forgets the choice of 1 made above.
  EXPECT_EQ(menu.GetChosenItemIdx(), -1);
}
