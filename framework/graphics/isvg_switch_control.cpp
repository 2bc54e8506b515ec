/*
 * Shows one image per state and steps through them on left clicks. The control's value is the only
 * record of the state: a click writes it, and Draw derives the image index from it.
 */
#include "framework/graphics/isvg_switch_control.h"

#include <algorithm>
#include <cassert>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/ivstyle.h"
#include "framework/graphics/user_gesture.h"

namespace iplug {
namespace igraphics {

ISVGSwitchControl::ISVGSwitchControl(const IRECT& bounds, std::initializer_list<ISVG> svgs, int paramIdx,
                                     IActionFunction actionFunc)
    : IControl(bounds, paramIdx, std::move(actionFunc))
    , mSVGs(svgs)
{
  assert(!mSVGs.empty());
  // Where assert is compiled out, one default image keeps the index used in Draw valid.
  if (mSVGs.empty())
    mSVGs.emplace_back();
  // Quick presses are presses, not double clicks.
  SetMouseDblAsSingleClick(true);
}

int ISVGSwitchControl::GetSelectedIdx() const { return StateOfValue(GetValue(), NStates()); }

void ISVGSwitchControl::Draw(IGraphics& g)
{
  if (mMouseIsOver)
    g.FillRoundRect(DEFAULT_HLCOLOR, mRECT, 0.2f * std::min(mRECT.W(), mRECT.H()), &mBlend);
  g.DrawSVG(mSVGs[static_cast<size_t>(GetSelectedIdx())], mRECT, &mBlend);
}

void ISVGSwitchControl::OnMouseDown(float, float, const IMouseMod& mod)
{
  if (!mod.L || NStates() < 2)
    return;
  // Opened before the value changes and held until return, so the gesture encloses both calls
  // below.
  ScopedUserGesture gesture(*this, 0);
  // With 3 states, state 2 leads to (2 + 1) % 3 = 0.
  SetValue(ValueOfState((GetSelectedIdx() + 1) % NStates(), NStates()));
  SetDirty(true, 0);
}

} // namespace igraphics
} // namespace iplug
