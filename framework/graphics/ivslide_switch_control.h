// IVSlideSwitchControl: a two-state vector switch whose handle slides along a track [GUI
// thread].
//
// Areas (IVectorBase::MakeRects): label on the side the style names, value text (the
// parameter's display, "on" / "off") at the bottom, the track in the widget area. Draw paints
// the background, the label, DrawTrack with the widget rectangle, DrawHandle with the handle
// rectangle, then the value. The handle rectangle is one state's share of the track (half of
// it), inside the frame: at the left end in state 0 (off), at the right end in state 1 (on).
//
// A click moves to the other state (a quick second click too: no double clicks here): the new
// value is sent in one host gesture and the action function runs. Whenever the state changes
// while the switch is on screen (a click, the host, a preset), the handle slides to its new end
// over kSlideMs, eased in and out, on the control's animation (so its end also runs the
// animation-end function, and an action function that starts an animation of its own ends the
// slide); a switch not yet drawn or hidden puts the handle there at once, so an opening editor
// shows no slides.
#pragma once

#include "framework/graphics/icontrol.h"
#include "framework/graphics/ivector_base.h"

namespace iplug {
namespace igraphics {

class IVSlideSwitchControl : public IControl, public IVectorBase {
public:
  static constexpr double kSlideMs = DEFAULT_ANIMATION_DURATION;

  explicit IVSlideSwitchControl(const IRECT& bounds, int paramIdx = kNoParameter, const char* label = "",
                                const IVStyle& style = DEFAULT_STYLE, IActionFunction actionFunc = nullptr);

  void Draw(IGraphics& g) override;
  void DrawWidget(IGraphics& g) override;
  void OnResize() override;
  void OnAttached() override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void SetValue(double value, int valIdx = 0) override;
  void Hide(bool hide) override;

  int GetNumStates() const { return kNumStates; }
  // The state the value stands for (StateOfValue).
  int GetSelectedIdx() const;
  // Where the handle is drawn now, and how far along the track it is (0 left .. 1 right).
  const IRECT& GetHandleBounds() const { return mHandleBounds; }
  double GetHandlePosition() const { return mHandlePos; }

protected:
  // Slots of the drawing, called with the handle over the track: the handle first in the table,
  // the track first on screen. bounds: the widget / the handle rectangle.
  virtual void DrawHandle(IGraphics& g, const IRECT& bounds);
  virtual void DrawTrack(IGraphics& g, const IRECT& bounds);

private:
  static constexpr int kNumStates = 2;
  static void _SlideStep(IControl* caller);
  bool _IsSliding() const;
  void _SetHandlePos(double pos);
  void _UpdateValueStr();

  double mHandlePos = 0.0;
  double mSlideFrom = 0.0;
  double mSlideTo = 0.0;
  bool mDrawn = false;
  IRECT mHandleBounds;
};

} // namespace igraphics
} // namespace iplug
