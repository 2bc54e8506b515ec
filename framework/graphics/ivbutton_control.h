// IVButtonControl: a momentary vector button with its label drawn inside [GUI thread].
//
// It draws its style's background, then the button shape in the foreground colour (the pressed
// colour while the mouse holds it down), the highlight while the mouse is over it, its frame, and
// the label centred in it as the style's label text says. A press runs the action function, by
// default the framework's click animation (DefaultClickActionFunc) whose end runs the
// animation-end function; quick presses are all presses, never double clicks. A button has no
// value to show; the label and the tooltip are set with SetLabelStr and SetTooltip.
#pragma once

#include "framework/graphics/icontrol.h"
#include "framework/graphics/ivector_base.h"

namespace iplug {
namespace igraphics {

class IVButtonControl : public IControl, public IVectorBase {
public:
  // labelInButton false puts the label on the side the style's label orientation names.
  explicit IVButtonControl(const IRECT& bounds, IActionFunction actionFunc = DefaultClickActionFunc,
                           const char* label = "", const IVStyle& style = DEFAULT_STYLE, bool labelInButton = true,
                           EVShape shape = EVShape::Rectangle);

  void Draw(IGraphics& g) override;
  void DrawWidget(IGraphics& g) override;
  void OnResize() override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;

  bool IsPressed() const { return GetValue() > 0.5; }
  EVShape GetShape() const { return mShape; }

private:
  EVShape mShape;
};

} // namespace igraphics
} // namespace iplug
