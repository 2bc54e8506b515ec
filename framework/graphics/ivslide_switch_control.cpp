/*
 * Shows a value as a switch whose handle glides to its new place. SetValue, whether called by
 * OnMouseDown or from elsewhere, takes the new state's position as mSlideTo and either places the
 * handle at once or starts _SlideStep as the control's animation. mHandlePos is the handle's
 * present place as a fraction of its travel, and _SetHandlePos keeps mHandleBounds in line with
 * it.
 */
#include "framework/graphics/ivslide_switch_control.h"

#include <algorithm>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/param_value_text.h"
#include "framework/graphics/user_gesture.h"
#include "framework/plugin/iparam.h"

namespace iplug {
namespace igraphics {

IVSlideSwitchControl::IVSlideSwitchControl(const IRECT& bounds, int paramIdx, const char* label, const IVStyle& style,
                                           IActionFunction actionFunc)
    : IControl(bounds, paramIdx, std::move(actionFunc))
    , IVectorBase(style)
{
  AttachIControl(this, label);
  // Quick presses are presses, not double clicks.
  SetMouseDblAsSingleClick(true);
}

int IVSlideSwitchControl::GetSelectedIdx() const { return StateOfValue(GetValue(), kNumStates); }

void IVSlideSwitchControl::OnAttached() { _UpdateValueStr(); }

void IVSlideSwitchControl::OnResize()
{
  MakeRects(mRECT);
  _SetHandlePos(mHandlePos);
}

void IVSlideSwitchControl::_SetHandlePos(double pos)
{
  mHandlePos = std::clamp(pos, 0.0, 1.0);
  const IRECT travel = GetAdjustedHandleBounds(mWidgetBounds);
  const float w = travel.W() / kNumStates;
  // For two states on a travel 60 wide, the handle is 30 wide; position 0.5 shifts it by 0.5 * (60
  // - 30) = 15.
  mHandleBounds = travel.GetFromLeft(w).GetHShifted(static_cast<float>(mHandlePos) * (travel.W() - w));
}

void IVSlideSwitchControl::_UpdateValueStr()
{
  if (const IParam* param = GetParam())
    SetValueStr(ParamValueText(*param, GetValue()).c_str());
  else
    SetValueStr(GetSelectedIdx() ? "on" : "off");
}

void IVSlideSwitchControl::SetValue(double value, int valIdx)
{
  IControl::SetValue(value, valIdx);
  if (valIdx != 0)
    return;
  _UpdateValueStr();
  const double target = ValueOfState(GetSelectedIdx(), kNumStates);
  // Setting the same state again leaves a running slide alone instead of restarting it.
  if (target == mSlideTo && (_IsSliding() || mHandlePos == target))
    return;
  mSlideTo = target;
  // Before the first draw, while hidden or without graphics, nobody would see the slide, so the
  // handle is placed at once and a slide still running is ended.
  if (!mDrawn || IsHidden() || !GetUI()) {
    if (_IsSliding())
      OnEndAnimation();
    _SetHandlePos(target);
    return;
  }
  // From wherever the handle is, also halfway through a slide the other way.
  mSlideFrom = mHandlePos;
  SetAnimation(_SlideStep, kSlideMs);
}

bool IVSlideSwitchControl::_IsSliding() const
{
  // target returns null unless the stored callable has exactly this type, so the slide has to be
  // set as a plain function pointer; a lambda calling _SlideStep would not be recognised.
  const auto* step = GetAnimationFunction().target<void (*)(IControl*)>();
  return step && *step == &_SlideStep;
}

void IVSlideSwitchControl::_SlideStep(IControl* caller)
{
  auto* self = static_cast<IVSlideSwitchControl*>(caller);
  const double p = caller->GetAnimationProgress();
  if (p > 1.0) {
    self->_SetHandlePos(self->mSlideTo);
    caller->OnEndAnimation();
    return;
  }
  // Slow at both ends: p = 0.25 gives 0.156, 0.5 gives 0.5 and 1 gives exactly 1, so the curve
  // meets mSlideTo without a jump.
  const double eased = p * p * (3.0 - 2.0 * p);
  self->_SetHandlePos(self->mSlideFrom + (self->mSlideTo - self->mSlideFrom) * eased);
}

void IVSlideSwitchControl::Hide(bool hide)
{
  IControl::Hide(hide);
  if (hide && _IsSliding()) {
    _SetHandlePos(mSlideTo);
    OnEndAnimation();
  }
}

void IVSlideSwitchControl::OnMouseDown(float, float, const IMouseMod& mod)
{
  if (!mod.L)
    return;
  ScopedUserGesture gesture(*this, 0);
  SetValue(ValueOfState((GetSelectedIdx() + 1) % kNumStates, kNumStates));
  SetDirty(true, 0);
}

// --- Drawing ---------------------------------------------------------------------------------

void IVSlideSwitchControl::Draw(IGraphics& g)
{
  mDrawn = true;
  // Another animation (an action function's) may have replaced the slide.
  if (!_IsSliding() && mHandlePos != mSlideTo)
    _SetHandlePos(mSlideTo);
  DrawBackground(g, mRECT);
  DrawLabel(g);
  DrawWidget(g);
  DrawValue(g, false);
}

void IVSlideSwitchControl::DrawWidget(IGraphics& g)
{
  DrawTrack(g, mWidgetBounds);
  DrawHandle(g, mHandleBounds);
}

void IVSlideSwitchControl::DrawTrack(IGraphics& g, const IRECT& bounds)
{
  const IRECT track = GetAdjustedHandleBounds(bounds);
  const float radius = GetRoundedCornerRadius(track);
  if (mStyle.drawShadows)
    g.FillRoundRect(GetColor(kSH), track.GetTranslated(mStyle.shadowOffset, mStyle.shadowOffset), radius, &mBlend);
  // The colour follows the value at once, while the handle may still be sliding.
  g.FillRoundRect(GetColor(GetSelectedIdx() ? kPR : kFG), track, radius, &mBlend);
  if (mMouseIsOver)
    g.FillRoundRect(GetColor(kHL), track, radius, &mBlend);
  if (mStyle.drawFrame)
    g.DrawRoundRect(GetColor(kFR), track, radius, &mBlend, mStyle.frameThickness);
}

void IVSlideSwitchControl::DrawHandle(IGraphics& g, const IRECT& bounds)
{
  // The inset is 0.15 of the shorter side, at most 2: 1.5 for a handle 30 by 10, 2 for one 30 by
  // 20.
  const IRECT handle = bounds.GetShrunk(std::min(2.0f, 0.15f * std::min(bounds.W(), bounds.H())));
  const float radius = GetRoundedCornerRadius(handle);
  g.FillRoundRect(GetColor(kX3), handle, radius, &mBlend);
  if (mStyle.drawFrame)
    g.DrawRoundRect(GetColor(kFR), handle, radius, &mBlend, mStyle.frameThickness);
}

} // namespace igraphics
} // namespace iplug
