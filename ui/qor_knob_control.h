// QORKnobControl: the editor's knob, the framework's vector knob drawn over a bitmap
// [GUI thread].
//
// Mouse handling, value text and parameter binding are the vector knob's; the widget is drawn
// here, in this order: the value arc (extra-1 colour), the knob bitmap over it (its transparent
// ring lets the arc show), and a glowing pointer dot, which turns to the extra-3 colour while
// the mouse is over the knob. Angles run from -135 (minimum, lower left) to 135 degrees (maximum,
// lower right), the arc starting at -135.
#pragma once

#include "framework/graphics/ibitmap_base.h"
#include "framework/graphics/ivknob_control.h"

class QORKnobControl : public iplug::igraphics::IVKnobControl, public iplug::igraphics::IBitmapBase {
public:
  // An empty label shows the parameter's name. The style is always ControlStyle.
  QORKnobControl(const iplug::igraphics::IRECT& bounds, int paramIdx, const char* label,
                 const iplug::igraphics::IBitmap& bitmap);
  ~QORKnobControl() override;

  // Reloads the bitmap for the new screen scale (rounded up).
  void OnRescale() override;
  void DrawWidget(iplug::igraphics::IGraphics& g) override;
  // A panel in the background colour, outlined in the frame colour, with round corners; nothing
  // while the background is transparent (as it is in ControlStyle). The Slim knob, which floats
  // over the other knobs, has one.
  void DrawBackground(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& rect) override;

  static constexpr float kDotRadius = 3.0f;
  static constexpr float kPanelRadius = 8.0f;
  // The value arc's radius for a widget w x h.
  static float ArcRadius(float w, float h) { return (std::min(w, h) * 0.5f - 2.0f * 0.5f) * 0.73f; }
};
