// ICornerResizerControl: the grip in the editor's bottom-right corner that scales the whole
// editor [GUI thread].
//
// Attached with IGraphics::AttachCornerResizer, it takes the mouse before every control. A drag
// sets the draw scale so that the corner follows the pointer (the larger of the horizontal and
// vertical fits, limited to kMinDrawScale..kMaxDrawScale) through IGraphics::Resize, which asks
// the host for the new window size through the platform service. The layout keeps its editor
// units: nothing is rebuilt, everything is drawn larger or smaller.
//
// Its square (size units, its edges 1 unit inside the editor's corner square) is filled in a
// triangle under three grip lines: in the resting colour, in the mouse-over colour while the
// mouse is over it and in the drag colour while it is dragged.
#pragma once

#include "framework/graphics/icontrol.h"

namespace iplug {
namespace igraphics {

class ICornerResizerControl : public IControl {
public:
  // graphicsBounds: the editor's bounds; the square sits in their bottom-right corner, where it
  // stays (scaling keeps the editor's size in editor units).
  ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color = COLOR_TRANSLUCENT,
                        const IColor& mouseOverColor = COLOR_BLACK, const IColor& dragColor = COLOR_BLACK);

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;

  bool IsDragging() const { return mDragging; }
  // The colour the square is filled with now.
  const IColor& GetCurrentColor() const;

private:
  IColor mColor;
  IColor mMouseOverColor;
  IColor mDragColor;
  bool mDragging = false;
  // From the pointer to the editor's corner at the press, in window units.
  float mGrabX = 0.0f;
  float mGrabY = 0.0f;
};

} // namespace igraphics
} // namespace iplug
