#include "framework/graphics/icorner_resizer_control.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

namespace {

// Light grip lines, so the corner can be found on any background; stronger while in use.
constexpr int kGripAlphaAtRest = 70;
constexpr int kGripAlphaActive = 210;

} // namespace

ICornerResizerControl::ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color,
                                             const IColor& mouseOverColor, const IColor& dragColor)
    // The editor's corner square of size units with its edges 1 unit inside.
    : IControl(IRECT(graphicsBounds.R - size + 1.0f, graphicsBounds.B - size + 1.0f, graphicsBounds.R - 1.0f,
                     graphicsBounds.B - 1.0f))
    , mColor(color)
    , mMouseOverColor(mouseOverColor)
    , mDragColor(dragColor)
{
  // Every press starts a drag; a quick second press must not be taken for a double click.
  SetMouseDblAsSingleClick(true);
}

const IColor& ICornerResizerControl::GetCurrentColor() const
{
  if (mDragging)
    return mDragColor;
  return mMouseIsOver ? mMouseOverColor : mColor;
}

void ICornerResizerControl::Draw(IGraphics& g)
{
  const IRECT& r = mRECT;
  g.PathClear();
  g.PathMoveTo(r.R, r.T);
  g.PathLineTo(r.R, r.B);
  g.PathLineTo(r.L, r.B);
  g.PathClose();
  g.PathFill(GetCurrentColor(), IFillOptions(), &mBlend);
  const bool active = mDragging || mMouseIsOver;
  const IColor grip = COLOR_WHITE.WithAlpha(active ? kGripAlphaActive : kGripAlphaAtRest);
  for (int i = 1; i <= 3; ++i) {
    const float d = r.W() * (0.25f * static_cast<float>(i));
    g.DrawLine(grip, r.R - d, r.B - 1.5f, r.R - 1.5f, r.B - d, &mBlend, 1.0f);
  }
}

void ICornerResizerControl::OnMouseDown(float x, float y, const IMouseMod&)
{
  IGraphics* g = GetUI();
  if (!g)
    return;
  const float scale = g->GetDrawScale();
  mGrabX = (static_cast<float>(g->Width()) - x) * scale;
  mGrabY = (static_cast<float>(g->Height()) - y) * scale;
  mDragging = true;
  SetDirty(false);
}

void ICornerResizerControl::OnMouseDrag(float x, float y, float, float, const IMouseMod&)
{
  IGraphics* g = GetUI();
  if (!g || !mDragging)
    return;
  // The host divides window positions by the draw scale in force when the event came; back in
  // window units, the corner is where the pointer is plus where it was grabbed.
  const float scale = g->GetDrawScale();
  const float w = static_cast<float>(g->Width());
  const float h = static_cast<float>(g->Height());
  const float fit = std::max((x * scale + mGrabX) / w, (y * scale + mGrabY) / h);
  if (!std::isfinite(fit))
    return;
  g->Resize(g->Width(), g->Height(), std::clamp(fit, kMinDrawScale, kMaxDrawScale));
}

void ICornerResizerControl::OnMouseUp(float, float, const IMouseMod&)
{
  mDragging = false;
  SetDirty(false);
}

} // namespace igraphics
} // namespace iplug
