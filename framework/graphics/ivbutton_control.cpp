/*
 * Works as a push button whose value is its pressed state: a left press sets 1 and runs the
 * action, a release sets 0 without running it. Draw reads the state through IsPressed and relies
 * on the areas that OnResize computed.
 */
#include "framework/graphics/ivbutton_control.h"

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

IVButtonControl::IVButtonControl(const IRECT& bounds, IActionFunction actionFunc, const char* label,
                                 const IVStyle& style, bool labelInButton, EVShape shape)
    : IControl(bounds, std::move(actionFunc))
    , IVectorBase(style, labelInButton, true)
    , mShape(shape)
{
  // Has to precede the first layout, since MakeRects reads the attached control and the label.
  AttachIControl(this, label);
  // Quick presses are presses, not double clicks.
  SetMouseDblAsSingleClick(true);
}

void IVButtonControl::OnResize() { MakeRects(mRECT, true); }

void IVButtonControl::Draw(IGraphics& g)
{
  DrawBackground(g, mRECT);
  DrawWidget(g);
  DrawLabel(g);
}

void IVButtonControl::DrawWidget(IGraphics& g)
{
  DrawPressableShape(g, mShape, mWidgetBounds, IsPressed(), mMouseIsOver);
}

void IVButtonControl::OnMouseDown(float, float, const IMouseMod& mod)
{
  if (!mod.L)
    return;
  SetValue(1.0);
  SetDirty(true);
}

void IVButtonControl::OnMouseUp(float, float, const IMouseMod&)
{
  SetValue(0.0);
  SetDirty(false);
}

} // namespace igraphics
} // namespace iplug
