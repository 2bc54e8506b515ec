// IVKnobControl: a rotary vector knob bound to a parameter [GUI thread].
//
// Areas (IVectorBase::MakeRects): the label in a band at the top (the parameter's name when the
// label given is empty), the value text in a band at the bottom, the widget between them scaled
// by the style's widget fraction. Draw paints, in this order: DrawBackground over the bounds,
// DrawLabel, DrawWidget, DrawValue; a derived knob that replaces DrawWidget keeps the rest.
//
// The widget: a groove from angle 1 to angle 2 in the shadow colour, the value arc from the anchor
// angle to the value's angle (DrawIndicatorTrack, extra-1 colour), the knob body inside them
// (foreground colour, the pressed colour while dragged, the highlight while the mouse is over
// it, shadow and frame as the style says) and the pointer from the inner to the outer pointer
// fraction of the body's radius (extra-3 colour). Angles are degrees, 0 up, clockwise.
//
// The user: a vertical drag turns the knob (up raises it), a full turn per kDragRange units, ten
// times finer with Shift or Ctrl held; each wheel step moves it by a hundredth (a thousandth
// with Shift or Ctrl), or by one state of a stepped parameter; a double click returns it to the
// parameter's default. Every change is snapped to the parameter's steps, sent to the plug-in and
// wrapped in a host gesture: the whole drag, one wheel step, the double click. The value text is
// the parameter's display of the knob's value, followed by the parameter's unit label.
#pragma once

#include "framework/graphics/icontrol.h"
#include "framework/graphics/ivector_base.h"

namespace iplug {
namespace igraphics {

class IVKnobControl : public IControl, public IVectorBase {
public:
  // Editor units of vertical travel that turn the knob from its minimum to its maximum.
  static constexpr float kDragRange = 200.0f;
  static constexpr float kFineFactor = 10.0f;

  // a1, a2: the angles of the minimum and the maximum; aAnchor: where the value arc starts.
  // trackSize: the thickness of the groove and the value arc (0 draws neither).
  IVKnobControl(const IRECT& bounds, int paramIdx, const char* label = "", const IVStyle& style = DEFAULT_STYLE,
                float a1 = -135.0f, float a2 = 135.0f, float aAnchor = -135.0f, float trackSize = 2.0f);
  // An editor closed in the middle of a drag still ends the host's gesture.
  ~IVKnobControl() override;

  void Draw(IGraphics& g) override;
  void DrawWidget(IGraphics& g) override;
  void OnResize() override;
  void OnAttached() override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  // Keeps the value text in step with the value.
  void SetValue(double value, int valIdx = 0) override;

  // Where the pointer starts and ends, as fractions of the body's radius (0.1 and 1 at first).
  void SetInnerPointerFrac(float frac);
  void SetOuterPointerFrac(float frac);
  void SetPointerThickness(float thickness);
  float GetInnerPointerFrac() const { return mInnerPointerFrac; }
  float GetOuterPointerFrac() const { return mOuterPointerFrac; }
  // The angle of normalised value v.
  float GetAngleForValue(double v) const { return mAngle1 + static_cast<float>(v) * (mAngle2 - mAngle1); }
  bool IsDragging() const { return mDragging; }

protected:
  // The value arc: radius about (cx, cy), from min(angle, anchor) to max(angle, anchor), in the
  // extra-1 colour with the track size as thickness and the control's blend; nothing when the
  // track size is 0.
  void DrawIndicatorTrack(IGraphics& g, float angle, float cx, float cy, float radius);
  // A line at angle from innerFrac x radius to outerFrac x radius from (cx, cy), round capped.
  void DrawPointer(IGraphics& g, float angle, float cx, float cy, float radius);

  float mAngle1;
  float mAngle2;
  float mAnchorAngle;
  float mTrackSize;
  float mInnerPointerFrac = 0.1f;
  float mOuterPointerFrac = 1.0f;
  float mPointerThickness = 2.5f;

private:
  // v on the bound parameter's steps (v itself without a parameter).
  double _Snapped(double v) const;
  // Sets a value the user chose; true when it changed (and was sent).
  bool _SetUserValue(double v);
  void _UpdateValueStr();

  bool mDragging = false;
  // The unsnapped position under the mouse during a drag, so that slow drags over a coarse
  // step still get there.
  double mDragValue = 0.0;
  // Wheel steps not yet turned into a state of a stepped parameter (smooth-scrolling devices
  // send fractions).
  float mWheelRemainder = 0.0f;
};

} // namespace igraphics
} // namespace iplug
