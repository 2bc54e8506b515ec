// IBitmapControl: a bitmap, at a point at its own size or stretched to a rectangle; with several
// frames the control's value picks the frame [GUI thread].
//
// It ignores the mouse (the background and decorations of a layout are bitmap controls) and
// reloads its bitmap for the new screen scale in OnRescale.
#pragma once

#include "framework/graphics/ibitmap_base.h"
#include "framework/graphics/icontrol.h"

namespace iplug {
namespace igraphics {

class IBitmapControl : public IControl, public IBitmapBase {
public:
  // At (x, y), the size of the bitmap in editor units (its 1x size).
  IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter);
  // Stretched to bounds.
  IBitmapControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx = kNoParameter);

  void Draw(IGraphics& g) override;
  void OnRescale() override;
};

} // namespace igraphics
} // namespace iplug
