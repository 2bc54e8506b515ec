#include "framework/graphics/isvg_button_control.h"

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

namespace {
// The share of the bounds a pressed image fills.
constexpr float kPressedScale = 0.9f;
} // namespace

ISVGButtonControl::ISVGButtonControl(const IRECT& bounds, IActionFunction actionFunc, const ISVG& offSVG,
                                     const ISVG& onSVG)
    : IControl(bounds, std::move(actionFunc))
    , mOffSVG(offSVG)
    , mOnSVG(onSVG)
{
  // Quick presses are presses, not double clicks.
  SetMouseDblAsSingleClick(true);
}

void ISVGButtonControl::Draw(IGraphics& g)
{
  if (IsPressed())
    g.DrawSVG(mOnSVG, mRECT.GetScaledAboutCentre(kPressedScale), &mBlend);
  else
    g.DrawSVG(mOffSVG, mRECT, &mBlend);
}

void ISVGButtonControl::OnMouseDown(float, float, const IMouseMod& mod)
{
  if (!mod.L)
    return;
  SetValue(1.0);
  SetDirty(true);
}

void ISVGButtonControl::OnMouseUp(float, float, const IMouseMod&)
{
  SetValue(0.0);
  SetDirty(false);
}

} // namespace igraphics
} // namespace iplug
