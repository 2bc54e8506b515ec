/*
 * Draws a bitmap, or the one frame of it that the control's value selects; the point constructor
 * sizes the bounds to a single frame and then delegates to the rectangle one.
 */
#include "framework/graphics/ibitmap_control.h"

#include "framework/graphics/igraphics.h"

namespace iplug {
namespace igraphics {

IBitmapControl::IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx)
    : IBitmapControl(IRECT(x, y, x + bitmap.FW(), y + bitmap.FH()), bitmap, paramIdx)
{
}

IBitmapControl::IBitmapControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx)
    : IControl(bounds, paramIdx)
    , IBitmapBase(bitmap)
{
  AttachIControl(this);
  SetIgnoreMouse(true);
}

void IBitmapControl::Draw(IGraphics& g)
{
  if (mBitmap.N() <= 1) {
    g.DrawFittedBitmap(mBitmap, mRECT, &mBlend);
    return;
  }
  // With 5 frames of 20 units side by side, a value of 0.5 gives frame 2 and a srcX of 40.
  const int frame = StateOfValue(GetValue(), mBitmap.N());
  const float srcX = mBitmap.GetFramesAreHorizontal() ? frame * mBitmap.FW() : 0.0f;
  const float srcY = mBitmap.GetFramesAreHorizontal() ? 0.0f : frame * mBitmap.FH();
  g.DrawBitmap(mBitmap, mRECT.GetFromLeft(mBitmap.FW()).GetFromTop(mBitmap.FH()), srcX, srcY, &mBlend);
}

void IBitmapControl::OnRescale() { ReloadBitmapForScale(); }

} // namespace igraphics
} // namespace iplug
