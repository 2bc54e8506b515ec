// ISVGButtonControl: a momentary button drawn with SVG images, one for rest and one for while it
// is pressed [GUI thread].
//
// The press runs the action function, by default the framework's click animation
// (DefaultClickActionFunc), whose end runs the animation-end function; the button has no value
// of its own to send, and quick presses are all presses, never double clicks. While pressed its
// image is drawn slightly smaller, pushed in, so that a button with the same image for both
// states still answers the press. Controls derived from it
// draw their own hover shape, since they know it (a square, a circle), before calling Draw.
#pragma once

#include "framework/graphics/ibitmap.h"
#include "framework/graphics/icontrol.h"

namespace iplug {
namespace igraphics {

class ISVGButtonControl : public IControl {
public:
  ISVGButtonControl(const IRECT& bounds, IActionFunction actionFunc, const ISVG& offSVG, const ISVG& onSVG);

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;

  bool IsPressed() const { return GetValue() > 0.5; }

protected:
  ISVG mOffSVG;
  ISVG mOnSVG;
};

} // namespace igraphics
} // namespace iplug
