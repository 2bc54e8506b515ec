/*
 * Draws one image into the control's bounds with its blend, and marks the control dirty whenever
 * that image is replaced.
 */
#include "framework/graphics/isvg_control.h"

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

ISVGControl::ISVGControl(const IRECT& bounds, const ISVG& svg)
    : IControl(bounds)
    , mSVG(svg)
{
  SetIgnoreMouse(true);
}

void ISVGControl::Draw(IGraphics& g) { g.DrawSVG(mSVG, mRECT, &mBlend); }

void ISVGControl::SetSVG(const ISVG& svg)
{
  mSVG = svg;
  SetDirty(false);
}

} // namespace igraphics
} // namespace iplug
