// QORSlimOverlayBackdropControl: darkens the whole editor behind the "Slim" knob while the user
// adjusts it; a click anywhere on it closes the slim controls [GUI thread].
#pragma once

#include "framework/graphics/icontrol.h"

class QORSlimOverlayBackdropControl : public iplug::igraphics::IControl {
public:
  // clickFunc (HideSlimControls in the editor) runs with this control at every click; it is also
  // the control's action function.
  QORSlimOverlayBackdropControl(const iplug::igraphics::IRECT& bounds, iplug::igraphics::IActionFunction clickFunc);
  ~QORSlimOverlayBackdropControl() override;

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

private:
  iplug::igraphics::IActionFunction mClickFunc;
};
