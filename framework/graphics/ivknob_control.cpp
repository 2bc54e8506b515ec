/*
 * Draws a rotary knob and turns drags, wheel steps and double clicks into changes of one
 * normalised value. Drags and wheel steps pass through _SetUserValue, which snaps the value and
 * sends it only if it changed, while a double click restores the default directly. OnMouseDown,
 * OnMouseDrag and OnMouseUp share mDragValue and mDragging, which also marks the drag's host
 * gesture as open. DrawWidget turns the current value into the angle that both the value arc and
 * the pointer use.
 */
#include "framework/graphics/ivknob_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/param_value_text.h"
#include "framework/graphics/user_gesture.h"
#include "framework/plugin/iparam.h"

namespace iplug {
namespace igraphics {

namespace {
constexpr double kWheelStep = 0.01;
// The space between the value arc and the body: at least 2 units, a tenth of the radius on
// larger knobs.
constexpr float kMinBodyGap = 2.0f;
constexpr float kBodyGapFrac = 0.1f;
} // namespace

IVKnobControl::IVKnobControl(const IRECT& bounds, int paramIdx, const char* label, const IVStyle& style, float a1,
                             float a2, float aAnchor, float trackSize)
    : IControl(bounds, paramIdx)
    , IVectorBase(style)
    , mAngle1(a1)
    , mAngle2(a2)
    , mAnchorAngle(aAnchor)
    , mTrackSize(std::max(0.0f, trackSize))
{
  AttachIControl(this, label);
}

IVKnobControl::~IVKnobControl()
{
  if (mDragging)
    EndUserGesture(*this, 0);
}

void IVKnobControl::OnAttached()
{
  // The parameter is reachable only now, through the graphics object's plug-in.
  if (mLabelStr.empty()) {
    if (const IParam* param = GetParam())
      SetLabelStr(param->GetName());
  }
  _UpdateValueStr();
}

void IVKnobControl::OnResize() { MakeRects(mRECT); }

void IVKnobControl::SetValue(double value, int valIdx)
{
  // The base stores the value first, because _UpdateValueStr reads it back through GetValue.
  IControl::SetValue(value, valIdx);
  if (valIdx == 0)
    _UpdateValueStr();
}

void IVKnobControl::_UpdateValueStr()
{
  if (const IParam* param = GetParam()) {
    SetValueStr(ParamValueText(*param, GetValue()).c_str());
    return;
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", GetValue());
  SetValueStr(text);
}

void IVKnobControl::SetInnerPointerFrac(float frac)
{
  mInnerPointerFrac = std::clamp(frac, 0.0f, 1.0f);
  SetDirty(false);
}

void IVKnobControl::SetOuterPointerFrac(float frac)
{
  // Each fraction is clamped on its own, not against the other; DrawPointer draws nothing when the
  // outer one is not beyond the inner.
  mOuterPointerFrac = std::clamp(frac, 0.0f, 1.0f);
  SetDirty(false);
}

void IVKnobControl::SetPointerThickness(float thickness)
{
  mPointerThickness = std::max(0.0f, thickness);
  SetDirty(false);
}

// --- Drawing ---------------------------------------------------------------------------------

void IVKnobControl::Draw(IGraphics& g)
{
  DrawBackground(g, mRECT);
  DrawLabel(g);
  DrawWidget(g);
  DrawValue(g, false);
}

void IVKnobControl::DrawWidget(IGraphics& g)
{
  const IRECT& w = mWidgetBounds;
  const float cx = w.MW();
  const float cy = w.MH();
  const float outer = 0.5f * std::min(w.W(), w.H());
  // Every stroke and the shadow stay inside the widget.
  const float trackRadius = outer - 0.5f * mTrackSize;
  const float gap = std::max(kMinBodyGap, kBodyGapFrac * outer);
  // With an outer radius of 50 and a track of 2, the track's centre line is at 49, the gap is 5
  // and the body's radius is 49 - 1 - 5 = 43. Without a track the body may fill the widget.
  float bodyRadius = mTrackSize > 0.0f ? trackRadius - 0.5f * mTrackSize - gap : outer;
  if (mStyle.drawShadows)
    bodyRadius = std::min(bodyRadius, outer - mStyle.shadowOffset);
  if (mStyle.drawFrame)
    bodyRadius -= 0.5f * mStyle.frameThickness;
  const float angle = GetAngleForValue(GetValue());

  if (mTrackSize > 0.0f && trackRadius > 0.0f) {
    g.DrawArc(GetColor(kSH), cx, cy, trackRadius, mAngle1, mAngle2, &mBlend, mTrackSize);
    DrawIndicatorTrack(g, angle, cx, cy, trackRadius);
  }
  if (bodyRadius <= 0.0f)
    return;
  const IRECT body(cx - bodyRadius, cy - bodyRadius, cx + bodyRadius, cy + bodyRadius);
  DrawPressableEllipse(g, body, mDragging, mMouseIsOver);
  DrawPointer(g, angle, cx, cy, bodyRadius);
}

void IVKnobControl::DrawIndicatorTrack(IGraphics& g, float angle, float cx, float cy, float radius)
{
  if (mTrackSize <= 0.0f)
    return;
  // The smaller angle goes first, so a value on either side of the anchor works: with the default
  // end angles but an anchor of 0, value 0.25 is at -67.5 and the arc runs from -67.5 to 0.
  g.DrawArc(GetColor(kX1), cx, cy, radius, std::min(angle, mAnchorAngle), std::max(angle, mAnchorAngle), &mBlend,
            mTrackSize);
}

void IVKnobControl::DrawPointer(IGraphics& g, float angle, float cx, float cy, float radius)
{
  if (mPointerThickness <= 0.0f || mOuterPointerFrac <= mInnerPointerFrac)
    return;
  // Angle 0 points up, whereas cosine and sine start at the right, hence the quarter turn: 0 gives
  // c = 0 and s = -1, which is up because y grows downwards.
  const float t = (angle - 90.0f) * std::numbers::pi_v<float> / 180.0f;
  const float c = std::cos(t);
  const float s = std::sin(t);
  // The round cap reaches half the thickness past the end.
  const float end = std::max(0.0f, mOuterPointerFrac * radius - 0.5f * mPointerThickness);
  // At radius 43 with the default pointer, end is 41.75 and start 4.3. On a tiny body the
  // shortened end can fall below the inner fraction, and the limit keeps the line from running
  // backwards.
  const float start = std::min(end, mInnerPointerFrac * radius);
  g.PathClear();
  g.PathMoveTo(cx + start * c, cy + start * s);
  g.PathLineTo(cx + end * c, cy + end * s);
  IStrokeOptions options;
  options.mCapOption = ELineCap::Round;
  g.PathStroke(GetColor(kX3), mPointerThickness, options, &mBlend);
}

// --- The user --------------------------------------------------------------------------------

double IVKnobControl::_Snapped(double v) const
{
  v = std::clamp(v, 0.0, 1.0);
  if (const IParam* param = GetParam())
    return param->ToNormalized(param->Constrain(param->FromNormalized(v)));
  return v;
}

bool IVKnobControl::_SetUserValue(double v)
{
  const double snapped = _Snapped(v);
  // Drag moves that stay on the same step end here, so the host gets no repeated values.
  if (snapped == GetValue())
    return false;
  SetValue(snapped);
  SetDirty(true, 0);
  return true;
}

void IVKnobControl::OnMouseDown(float, float, const IMouseMod& mod)
{
  if (!mod.L)
    return;
  mDragging = true;
  mDragValue = GetValue();
  BeginUserGesture(*this, 0);
  if (mStyle.hideCursor && GetUI())
    GetUI()->HideMouseCursor(true, true);
  SetDirty(false);
}

void IVKnobControl::OnMouseUp(float, float, const IMouseMod&)
{
  // A release without a drag begun here must not end a gesture that was never opened.
  if (!mDragging)
    return;
  mDragging = false;
  EndUserGesture(*this, 0);
  SetDirty(false);
}

void IVKnobControl::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod)
{
  if (!mDragging)
    return;
  const float range = (mod.S || mod.C) ? kDragRange * kFineFactor : kDragRange;
  // dY is positive downwards, so it is subtracted: moving 20 units up adds 0.1, or 0.01 in fine
  // mode. The clamp drops travel beyond an end, so turning back starts from that end.
  mDragValue = std::clamp(mDragValue - static_cast<double>(dY) / range, 0.0, 1.0);
  _SetUserValue(mDragValue);
}

void IVKnobControl::OnMouseDblClick(float, float, const IMouseMod&)
{
  const IParam* param = GetParam();
  if (!param || param->GetDefault(true) == GetValue())
    return;
  ScopedUserGesture gesture(*this, 0);
  SetValueToDefault(0);
}

void IVKnobControl::OnMouseWheel(float, float, const IMouseMod& mod, float d)
{
  const IParam* param = GetParam();
  const int states = param ? param->GetNumSteps() : 0;
  double change;
  if (states > 1) {
    mWheelRemainder += d;
    // trunc rounds towards zero, so both directions behave alike. With five states, three events
    // of 0.4 add up to 1.2: one whole step changes the value by 1/4 and 0.2 stays for the next
    // event.
    const float whole = std::trunc(mWheelRemainder);
    mWheelRemainder -= whole;
    change = whole / (states - 1);
  } else {
    change = d * ((mod.S || mod.C) ? kWheelStep / kFineFactor : kWheelStep);
  }
  // Nothing reaches the host at either end of the range.
  if (_Snapped(GetValue() + change) == GetValue())
    return;
  ScopedUserGesture gesture(*this, 0);
  _SetUserValue(GetValue() + change);
}

} // namespace igraphics
} // namespace iplug
