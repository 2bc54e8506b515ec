/*
 * Keeps a menu's items in display order and addresses them by index. The text, submenu and
 * separator variants build an Item and hand it to the one AddItem that inserts, so the index rule
 * lives there. Most lookups go through GetItem, whose range check lets callers pass an index they
 * have not tested.
 */
#include "framework/graphics/ipopup_menu.h"

namespace iplug {
namespace igraphics {

IPopupMenu::Item::Item(const char* text, int flags, int tag)
    : mText(text ? text : "")
    , mFlags(flags)
    , mTag(tag)
{
}

IPopupMenu::Item::Item(const char* text, IPopupMenu* submenu, int tag)
    : mText(text ? text : "")
    , mSubmenu(submenu)
    , mFlags(kNoFlags)
    , mTag(tag)
{
}

IPopupMenu::IPopupMenu(const char* rootTitle, std::initializer_list<const char*> items)
    : mRootTitle(rootTitle ? rootTitle : "")
{
  for (const char* text : items)
    AddItem(text);
}

IPopupMenu::Item* IPopupMenu::AddItem(Item* item, int index)
{
  // Owned before the vector grows, so the item is freed if the insertion throws.
  std::unique_ptr<Item> owned(item);
  if (index < 0 || index >= NItems()) {
    mItems.push_back(std::move(owned));
    return item;
  }
  mItems.insert(mItems.begin() + index, std::move(owned));
  return item;
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, int index, int flags)
{
  return AddItem(new Item(text, flags), index);
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, IPopupMenu* submenu, int index)
{
  return AddItem(new Item(text, submenu), index);
}

IPopupMenu::Item* IPopupMenu::AddSeparator(int index) { return AddItem(new Item("", Item::kSeparator), index); }

void IPopupMenu::RemoveItem(int index)
{
  // Erasing frees the item with its submenu. Later items move down one index, but pointers to them
  // stay valid because only the owning pointers shift.
  if (index >= 0 && index < NItems())
    mItems.erase(mItems.begin() + index);
}

void IPopupMenu::Clear()
{
  mItems.clear();
  // An old index would otherwise name whichever item is added at that place next.
  mChosenItemIdx = -1;
}

IPopupMenu::Item* IPopupMenu::GetItem(int index) const
{
  if (index < 0 || index >= NItems())
    return nullptr;
  return mItems[static_cast<size_t>(index)].get();
}

const char* IPopupMenu::GetItemText(int index) const
{
  const Item* item = GetItem(index);
  return item ? item->GetText() : "";
}

int IPopupMenu::GetIndexOfItem(const Item* item) const
{
  for (int i = 0; i < NItems(); ++i) {
    // Compares addresses, not texts, and does not look into submenus.
    if (mItems[static_cast<size_t>(i)].get() == item)
      return i;
  }
  return -1;
}

bool IPopupMenu::HasSubmenus() const
{
  for (const auto& item : mItems) {
    if (item->GetSubmenu())
      return true;
  }
  return false;
}

void IPopupMenu::CheckItem(int index, bool checked)
{
  if (Item* item = GetItem(index))
    item->SetChecked(checked);
}

void IPopupMenu::CheckItemAlone(int index)
{
  for (int i = 0; i < NItems(); ++i)
    mItems[static_cast<size_t>(i)]->SetChecked(i == index);
}

bool IPopupMenu::IsItemChecked(int index) const
{
  const Item* item = GetItem(index);
  return item && item->GetChecked();
}

} // namespace igraphics
} // namespace iplug
