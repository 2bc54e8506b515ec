// IGraphics: mouse and key events from the host, mouse-over tracking and tooltips.
//
// Routing, in order of precedence:
//   - an open popup menu, then an open text entry, takes every press, move, wheel step and key
//     (the controls under it see no mouse-over meanwhile);
//   - a press goes to the topmost control that takes the mouse there (the corner resizer first),
//     which keeps it (capture) until the release: drags and the release go to it wherever the
//     mouse is;
//   - keys go to the visible, enabled controls from the top of the drawing order down until one
//     handles them, so a page shown over the others hears Escape wherever the mouse is.
#include <cassert>
#include <cmath>

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

IControl* IGraphics::GetMouseControl(float x, float y, bool mouseOver) const
{
  const auto takes = [&](const IControl* c) {
    if (!c || c->IsHidden() || c->GetIgnoreMouse())
      return false;
    if (c->IsDisabled() && !(mouseOver ? c->GetMouseOverWhenDisabled() : c->GetMouseEventsWhenDisabled()))
      return false;
    return c->IsHit(x, y);
  };
  if (takes(mCornerResizer.get()))
    return mCornerResizer.get();
  for (size_t i = mControls.size(); i-- > 0;) {
    if (takes(mControls[i].get()))
      return mControls[i].get();
  }
  return nullptr;
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  assert(OnGUIThread());
  if (!std::isfinite(x) || !std::isfinite(y))
    return;
  mMouseX = x;
  mMouseY = y;
  _HideTooltip();
  if (IsPopupMenuOpen()) {
    mMouseCapture = mPopupMenu.get();
    mPopupMenu->OnMouseDown(x, y, mod);
    return;
  }
  if (IsTextEntryOpen()) {
    mMouseCapture = mTextEntry.get();
    mTextEntry->OnMouseDown(x, y, mod);
    return;
  }
  IControl* control = GetMouseControl(x, y, false);
  const double now = GetTimeMs();
  const bool doubleClick = control && control == mLastDownControl && now - mLastDownTime <= kDoubleClickMs &&
                           std::fabs(x - mLastDownX) <= kDoubleClickDistance &&
                           std::fabs(y - mLastDownY) <= kDoubleClickDistance;
  mLastDownControl = control;
  // A third press starts counting afresh rather than making a second double click.
  mLastDownTime = doubleClick ? -1e300 : now;
  mLastDownX = x;
  mLastDownY = y;
  mMouseCapture = control;
  if (!control)
    return;
  if (doubleClick && !control->GetMouseDblAsSingleClick())
    control->OnMouseDblClick(x, y, mod);
  else
    control->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod)
{
  assert(OnGUIThread());
  if (!std::isfinite(x) || !std::isfinite(y))
    return;
  IControl* target = mMouseCapture;
  mMouseCapture = nullptr;
  mMouseX = x;
  mMouseY = y;
  if (target)
    target->OnMouseUp(x, y, mod);
  if (mCursorHidden)
    HideMouseCursor(false);
  if (!IsPopupMenuOpen() && !IsTextEntryOpen())
    _UpdateMouseOver(x, y, mod);
}

void IGraphics::OnMouseMove(float x, float y, const IMouseMod& mod)
{
  assert(OnGUIThread());
  if (!std::isfinite(x) || !std::isfinite(y))
    return;
  const float dX = x - mMouseX;
  const float dY = y - mMouseY;
  mMouseX = x;
  mMouseY = y;
  mLastMoveTime = GetTimeMs();
  if (mMouseCapture) {
    mMouseCapture->OnMouseDrag(x, y, dX, dY, mod);
    return;
  }
  if (IsPopupMenuOpen()) {
    mPopupMenu->OnMouseOver(x, y, mod);
    return;
  }
  if (IsTextEntryOpen()) {
    mTextEntry->OnMouseOver(x, y, mod);
    return;
  }
  _UpdateMouseOver(x, y, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float delta)
{
  assert(OnGUIThread());
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(delta))
    return;
  _HideTooltip();
  if (IsPopupMenuOpen()) {
    mPopupMenu->OnMouseWheel(x, y, mod, delta);
    return;
  }
  if (IsTextEntryOpen())
    return;
  if (IControl* control = GetMouseControl(x, y, false))
    control->OnMouseWheel(x, y, mod, delta);
}

void IGraphics::OnMouseOut()
{
  assert(OnGUIThread());
  _HideTooltip();
  if (IsPopupMenuOpen())
    mPopupMenu->OnMouseOut();
  if (mMouseOver) {
    IControl* previous = mMouseOver;
    mMouseOver = nullptr;
    previous->OnMouseOut();
  }
}

bool IGraphics::OnKeyDown(float x, float y, const IKeyPress& key)
{
  assert(OnGUIThread());
  _HideTooltip();
  return _RouteKey(&IControl::OnKeyDown, x, y, key);
}

bool IGraphics::OnKeyUp(float x, float y, const IKeyPress& key)
{
  assert(OnGUIThread());
  return _RouteKey(&IControl::OnKeyUp, x, y, key);
}

bool IGraphics::_RouteKey(bool (IControl::*handler)(float, float, const IKeyPress&), float x, float y,
                          const IKeyPress& key)
{
  if (IsPopupMenuOpen()) {
    (mPopupMenu.get()->*handler)(x, y, key);
    return true;
  }
  if (IsTextEntryOpen()) {
    (mTextEntry.get()->*handler)(x, y, key);
    return true;
  }
  for (size_t i = mControls.size(); i-- > 0;) {
    IControl* control = mControls[i].get();
    if (control->IsHidden() || control->IsDisabled())
      continue;
    if ((control->*handler)(x, y, key))
      return true;
  }
  return false;
}

void IGraphics::_UpdateMouseOver(float x, float y, const IMouseMod& mod)
{
  if (!mEnableMouseOver)
    return;
  IControl* over = GetMouseControl(x, y, true);
  if (over != mMouseOver) {
    IControl* previous = mMouseOver;
    mMouseOver = over;
    if (previous)
      previous->OnMouseOut();
    if (mTooltipFor && mTooltipFor != over)
      _HideTooltip();
  }
  if (over)
    over->OnMouseOver(x, y, mod);
}

void IGraphics::_UpdateTooltip()
{
  if (!mEnableTooltips || !mTooltip)
    return;
  IControl* over = mMouseOver;
  if (IsPopupMenuOpen() || IsTextEntryOpen() || mMouseCapture || !over || !over->HasTooltip()) {
    _HideTooltip();
    return;
  }
  if (mTooltipFor == over || mFrameTime - mLastMoveTime < mTooltipDelayMs)
    return;
  mTooltipFor = over;
  mTooltip->ShowTooltip(over->GetTooltip(), mMouseX, mMouseY);
}

void IGraphics::_HideTooltip()
{
  if (!mTooltipFor)
    return;
  mTooltipFor = nullptr;
  // The mouse has to rest again before the tooltip comes back.
  mLastMoveTime = GetTimeMs();
  if (mTooltip)
    mTooltip->HideTooltip();
}

} // namespace igraphics
} // namespace iplug
