// IPopupMenu: the items of a popup menu and, after it closed, the user's choice [GUI thread].
//
// A menu owns its items and an item owns its submenu. Items carry a text, a tag (the caller's
// own number, -1 when unused) and flags (disabled, title, checked, separator). The popup-menu
// overlay shows a menu that a control passes to IGraphics::CreatePopupMenu; when it closes, the
// chosen index is set on the menu (or submenu) that holds the chosen item and that menu reaches
// the control's OnPopupMenuSelection (null when the menu was dismissed).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace iplug {
namespace igraphics {

class IPopupMenu {
public:
  class Item {
  public:
    enum Flags { kNoFlags = 0, kDisabled = 1 << 0, kTitle = 1 << 1, kChecked = 1 << 2, kSeparator = 1 << 3 };

    explicit Item(const char* text, int flags = kNoFlags, int tag = -1);
    // Takes ownership of submenu.
    Item(const char* text, IPopupMenu* submenu, int tag = -1);

    const char* GetText() const { return mText.c_str(); }
    void SetText(const char* text) { mText = text ? text : ""; }
    int GetTag() const { return mTag; }
    void SetTag(int tag) { mTag = tag; }
    int GetFlags() const { return mFlags; }
    bool GetEnabled() const { return !(mFlags & kDisabled); }
    bool GetChecked() const { return (mFlags & kChecked) != 0; }
    bool GetIsTitle() const { return (mFlags & kTitle) != 0; }
    bool GetIsSeparator() const { return (mFlags & kSeparator) != 0; }
    void SetEnabled(bool enabled) { SetFlag(kDisabled, !enabled); }
    void SetChecked(bool checked) { SetFlag(kChecked, checked); }
    void SetTitle(bool title) { SetFlag(kTitle, title); }
    IPopupMenu* GetSubmenu() const { return mSubmenu.get(); }
    // Takes ownership; null removes the submenu.
    void SetSubmenu(IPopupMenu* submenu) { mSubmenu.reset(submenu); }

  private:
    void SetFlag(int flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }

    std::string mText;
    std::unique_ptr<IPopupMenu> mSubmenu;
    int mFlags;
    int mTag;
  };

  explicit IPopupMenu(const char* rootTitle = "", std::initializer_list<const char*> items = {});
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;

  // Takes ownership of item. index -1 (or past the end) appends; otherwise the item is inserted
  // before the item at index. Returns the item.
  Item* AddItem(Item* item, int index = -1);
  Item* AddItem(const char* text, int index = -1, int flags = Item::kNoFlags);
  Item* AddItem(const char* text, IPopupMenu* submenu, int index = -1);
  Item* AddSeparator(int index = -1);
  // Nothing for an index outside the menu.
  void RemoveItem(int index);
  // Removes every item and forgets the choice.
  void Clear();

  int NItems() const { return static_cast<int>(mItems.size()); }
  // Null for an index outside the menu.
  Item* GetItem(int index) const;
  const char* GetItemText(int index) const;
  // The index of item in this menu, or -1.
  int GetIndexOfItem(const Item* item) const;
  // True when any item of this menu has a submenu.
  bool HasSubmenus() const;

  // The chosen index (-1: none). The overlay presets it from SetChosenItemIdx and sets it when
  // the user chooses.
  int GetChosenItemIdx() const { return mChosenItemIdx; }
  void SetChosenItemIdx(int index) { mChosenItemIdx = index; }
  Item* GetChosenItem() const { return GetItem(mChosenItemIdx); }

  void CheckItem(int index, bool checked);
  // Checks the item at index and unchecks every other one (an index outside the menu unchecks all).
  void CheckItemAlone(int index);
  bool IsItemChecked(int index) const;

  const char* GetRootTitle() const { return mRootTitle.c_str(); }
  void SetRootTitle(const char* title) { mRootTitle = title ? title : ""; }

  // Optional function run when the menu closed with a choice, before OnPopupMenuSelection.
  void SetFunction(std::function<void(IPopupMenu*)> func) { mFunc = std::move(func); }
  void ExecFunction()
  {
    if (mFunc)
      mFunc(this);
  }

private:
  std::string mRootTitle;
  std::vector<std::unique_ptr<Item>> mItems;
  int mChosenItemIdx = -1;
  std::function<void(IPopupMenu*)> mFunc;
};

} // namespace igraphics
} // namespace iplug
