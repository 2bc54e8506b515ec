// The overlays the graphics object draws above every control, as interfaces: the popup menu,
// the text entry and the tooltip [GUI thread].
//
// The stock overlays derive from these and are attached with IGraphics::AttachPopupMenuControl,
// AttachTextEntryControl and AttachTooltipControl. The graphics object keeps them out of the
// control list (tags, groups and the drawing order of the layout are unaffected), draws them
// last, and while the popup menu or the text entry is open (not hidden) sends it every mouse and
// key event. Each starts hidden.
//
//   popup menu:  IGraphics::CreatePopupMenu -> ShowMenu(menu, anchor); the overlay shows itself,
//                handles the events and ends with IGraphics::SetControlValueAfterPopupMenu(menu
//                holding the choice, or null when dismissed), then hides itself.
//   text entry:  IGraphics::CreateTextEntry -> ShowEntry(text, bounds, str); the overlay ends
//                with IGraphics::SetControlValueAfterTextEdit(str) (commit) or
//                IGraphics::CancelTextEntry() and hides itself.
//   tooltip:     the graphics object calls ShowTooltip when the mouse has rested on a control
//                with a tooltip for the tooltip delay, and HideTooltip when it moves on.
#pragma once

#include "framework/graphics/icontrol.h"
#include "framework/graphics/itext.h"

namespace iplug {
namespace igraphics {

class IPopupMenu;

class IPopupMenuControlBase : public IControl {
public:
  explicit IPopupMenuControlBase(const IRECT& bounds = IRECT())
      : IControl(bounds)
  {
  }
  // menu (not empty) stays valid until the overlay reports the result.
  virtual void ShowMenu(IPopupMenu& menu, const IRECT& anchor) = 0;
  bool IsOpen() const { return !IsHidden(); }
};

class ITextEntryControlBase : public IControl {
public:
  explicit ITextEntryControlBase(const IRECT& bounds = IRECT())
      : IControl(bounds)
  {
  }
  virtual void ShowEntry(const IText& text, const IRECT& bounds, const char* str) = 0;
  bool IsOpen() const { return !IsHidden(); }
};

class ITooltipControlBase : public IControl {
public:
  explicit ITooltipControlBase(const IRECT& bounds = IRECT())
      : IControl(bounds)
  {
  }
  // (x, y): the mouse position in editor units; text may hold "\n" line breaks.
  virtual void ShowTooltip(const char* text, float x, float y) = 0;
  virtual void HideTooltip() = 0;
};

} // namespace igraphics
} // namespace iplug
