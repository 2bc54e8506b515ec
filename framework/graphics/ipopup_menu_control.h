// IPopupMenuControl: the editor's own popup menu, drawn over everything and anchored at the
// control that opened it (IGraphics::CreatePopupMenu) [GUI thread].
//
// Geometry: a panel at least as wide as the anchor, below the anchor when it fits there, else
// above it, else wherever it fits in the editor; a menu taller than the editor fills the
// editor's height and scrolls, with an arrow strip at its top and bottom. Texts too wide for the
// editor end in an ellipsis. Nothing is drawn outside the editor.
//
// Items: the text; a check mark for checked items; a triangle for items with a submenu, which
// opens in place of its parent, under a row that leads back to it; separators and titles take
// no choice and disabled items show dimmed. An item preset as chosen
// (IPopupMenu::SetChosenItemIdx) starts highlighted and in view.
//
// While it is open the graphics object sends it every event:
//   - the mouse highlights the item under it; a release on the item pressed chooses it; a press
//     on an arrow strip scrolls by one item, the wheel by one item per step; a press outside the
//     panel dismisses the menu;
//   - Up and Down move the highlight over the items that can be chosen, scrolling to keep it in
//     view; Enter chooses it (or opens its submenu, as Right does); Left goes back from a
//     submenu; Escape dismisses.
// A choice sets the chosen index on the menu that holds the item and hands that menu to
// IGraphics::SetControlValueAfterPopupMenu; a dismissal hands it null. The overlay is hidden
// first, so the caller may open another menu at once.
#pragma once

#include <string>
#include <vector>

#include "framework/graphics/ipopup_menu.h"
#include "framework/graphics/overlay_controls.h"

namespace iplug {
namespace igraphics {

class IPopupMenuControl : public IPopupMenuControlBase {
public:
  IPopupMenuControl();

  void ShowMenu(IPopupMenu& menu, const IRECT& anchor) override;
  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  bool OnKeyDown(float x, float y, const IKeyPress& key) override;

  // Closes the menu without a choice.
  void Dismiss();

  // --- What is shown (for tests and tools) ---------------------------------------------------
  // The menu (or submenu) on show; null while closed.
  IPopupMenu* GetShownMenu() const;
  const IRECT& GetPanel() const { return mPanel; }
  // The highlighted item of the shown menu, or -1.
  int GetHighlightedItem() const;
  bool IsScrolling() const { return mScrolling; }
  // Where item of the shown menu is drawn; an empty rectangle when it is scrolled out of view.
  IRECT GetItemRect(int item) const;
  IRECT GetScrollUpRect() const;
  IRECT GetScrollDownRect() const;

private:
  struct Row {
    int item = -1;    // index in the shown menu; -1 for the row leading back to the parent menu
    float h = 0.0f;   // height
    std::string text; // as drawn (ellipsized when too wide)
  };
  struct Level {
    IPopupMenu* menu = nullptr;
    std::string title; // the parent item's text, shown on the back row
  };

  void _Open(IPopupMenu& menu, const std::string& title);
  void _Layout();
  bool _Selectable(int row) const;
  // The rows from mFirst that fit in the viewport: [mFirst, _LastVisible()).
  int _LastVisible() const;
  int _MaxFirst() const;
  IRECT _Viewport() const;
  IRECT _RowRect(int row) const;
  int _RowAt(float x, float y) const;
  void _SetFirst(int first);
  void _EnsureVisible(int row);
  void _SetHighlight(int row);
  void _Move(int direction);
  void _Activate(int row);
  void _Back();
  void _Close();

  IRECT mAnchor;
  std::vector<Level> mLevels;
  std::vector<Row> mRows;
  IRECT mPanel;
  bool mScrolling = false;
  int mFirst = 0;
  int mHighlight = -1;
  int mPressed = -1;
  float mWheel = 0.0f;
};

} // namespace igraphics
} // namespace iplug
