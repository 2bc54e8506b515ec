// The host's view of a user's change: every change a control makes from the mouse is wrapped in
// a begin and an end notice for the parameters it is bound to, so the host records one automation
// gesture (a whole drag, one click, one wheel step) instead of loose values [GUI thread].
//
//   OnMouseDown: BeginUserGesture(*this);  ... drags: SetDirty(true) ...  OnMouseUp: EndUserGesture(*this);
//   a click:     { ScopedUserGesture gesture(*this); SetValue(v); SetDirty(true); }
//
// Without a plug-in object, or for values bound to no parameter, nothing is sent.
#pragma once

#include "framework/graphics/icontrol.h"

namespace iplug {
namespace igraphics {

// Begin / end notices for the parameter of value valIdx of control (every bound value for
// kNoValIdx).
void BeginUserGesture(const IControl& control, int valIdx = kNoValIdx);
void EndUserGesture(const IControl& control, int valIdx = kNoValIdx);

// A change that begins and ends within one event.
class ScopedUserGesture {
public:
  explicit ScopedUserGesture(const IControl& control, int valIdx = kNoValIdx)
      : mControl(control)
      , mValIdx(valIdx)
  {
    BeginUserGesture(mControl, mValIdx);
  }
  ~ScopedUserGesture() { EndUserGesture(mControl, mValIdx); }
  ScopedUserGesture(const ScopedUserGesture&) = delete;
  ScopedUserGesture& operator=(const ScopedUserGesture&) = delete;

private:
  const IControl& mControl;
  int mValIdx;
};

} // namespace igraphics
} // namespace iplug
