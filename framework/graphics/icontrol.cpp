/*
 * Holds a control's values and state and turns changes to them into redraws, plug-in updates and
 * animation steps. A user change goes through SetDirty(true), which flags the control, sends the
 * bound values through SendValuesFromUI and then runs the action function; a value from the
 * plug-in stops at the redraw flag. An animation is a stored function plus a start time, and
 * Animate calls the function at each step until it is cleared. The plug-in is reached through the
 * graphics object that _SetAttached records, so before that values can change but are not sent.
 */
#include "framework/graphics/icontrol.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/igraphics.h"
#include "framework/plugin/iplug_api_base.h"

namespace iplug {
namespace igraphics {

void DefaultClickActionFunc(IControl* caller)
{
  caller->SetAnimation(DefaultAnimationFunc, DEFAULT_ANIMATION_DURATION);
}

void DefaultAnimationFunc(IControl* caller)
{
  // The test is strict, so a progress of exactly 1 runs one more step before the animation ends.
  if (caller->GetAnimationProgress() > 1.0)
    caller->OnEndAnimation();
}

void EmptyClickActionFunc(IControl*) {}

int StateOfValue(double value, int nStates)
{
  const int last = std::max(0, nStates - 1);
  // With 4 states, 0.5 x 3 = 1.5 rounds away from zero to state 2; the clamp keeps values outside
  // 0..1 on the first or last state.
  return std::clamp(static_cast<int>(std::lround(value * last)), 0, last);
}

double ValueOfState(int state, int nStates) { return nStates > 1 ? static_cast<double>(state) / (nStates - 1) : 0.0; }

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction actionFunc)
    : mRECT(bounds)
    , mTargetRECT(bounds)
    , mActionFunc(std::move(actionFunc))
{
  mVals.push_back({paramIdx, 0.0});
}

IControl::IControl(const IRECT& bounds, std::initializer_list<int> params, IActionFunction actionFunc)
    : mRECT(bounds)
    , mTargetRECT(bounds)
    , mActionFunc(std::move(actionFunc))
{
  for (int paramIdx : params)
    mVals.push_back({paramIdx, 0.0});
  // An empty list still yields one unbound value, so the default index 0 exists for every control.
  if (mVals.empty())
    mVals.push_back({kNoParameter, 0.0});
}

IControl::IControl(const IRECT& bounds, IActionFunction actionFunc)
    : IControl(bounds, kNoParameter, std::move(actionFunc))
{
}

IControl::~IControl() = default;

void IControl::_SetAttached(IGraphics* graphics, int tag, const char* group)
{
  mGraphics = graphics;
  mTag = tag;
  mGroup = group ? group : "";
}

IPlugAPIBase* IControl::GetDelegate() const { return mGraphics ? mGraphics->GetDelegate() : nullptr; }

// --- Events: the base does nothing but keep the mouse-over state ----------------------------

void IControl::OnMouseDown(float, float, const IMouseMod&) {}
void IControl::OnMouseUp(float, float, const IMouseMod&) {}
void IControl::OnMouseDrag(float, float, float, float, const IMouseMod&) {}
void IControl::OnMouseDblClick(float, float, const IMouseMod&) {}
void IControl::OnMouseWheel(float, float, const IMouseMod&, float) {}

void IControl::OnMouseOver(float, float, const IMouseMod&)
{
  // Marks the control dirty on arrival only, so further moves inside it cost no redraw.
  if (!mMouseIsOver) {
    mMouseIsOver = true;
    SetDirty(false);
  }
}

void IControl::OnMouseOut()
{
  if (mMouseIsOver) {
    mMouseIsOver = false;
    SetDirty(false);
  }
}

bool IControl::OnKeyDown(float, float, const IKeyPress&) { return false; }
bool IControl::OnKeyUp(float, float, const IKeyPress&) { return false; }
void IControl::OnMsgFromDelegate(int, int, const void*) {}
void IControl::OnPopupMenuSelection(IPopupMenu*, int) {}
void IControl::OnTextEntryCompletion(const char*, int) {}

void IControl::OnEndAnimation()
{
  // Cleared before the end function runs, so a function set there is not wiped afterwards.
  mAnimationFunc = nullptr;
  SetDirty(false);
  // Last, so the end function may start another animation.
  if (mAnimationEndActionFunc)
    mAnimationEndActionFunc(this);
}

// --- Values --------------------------------------------------------------------------------

void IControl::SetNVals(int n) { mVals.resize(static_cast<size_t>(std::max(1, n))); }

void IControl::SetValue(double value, int valIdx)
{
  if (valIdx < 0 || valIdx >= NVals())
    return;
  // NaN would reach every drawing that uses the value; it reads as 0.
  mVals[static_cast<size_t>(valIdx)].value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

double IControl::GetValue(int valIdx) const
{
  if (valIdx < 0 || valIdx >= NVals())
    return 0.0;
  return mVals[static_cast<size_t>(valIdx)].value;
}

int IControl::GetParamIdx(int valIdx) const
{
  if (valIdx < 0 || valIdx >= NVals())
    return kNoParameter;
  return mVals[static_cast<size_t>(valIdx)].paramIdx;
}

void IControl::SetParamIdx(int paramIdx, int valIdx)
{
  if (valIdx >= 0 && valIdx < NVals())
    mVals[static_cast<size_t>(valIdx)].paramIdx = paramIdx;
}

const IParam* IControl::GetParam(int valIdx) const
{
  const int paramIdx = GetParamIdx(valIdx);
  const IPlugAPIBase* delegate = GetDelegate();
  // A non-null result therefore implies a delegate, and with it a graphics object;
  // SendValuesFromUI relies on this.
  if (paramIdx == kNoParameter || !delegate || paramIdx < 0 || paramIdx >= delegate->NParams())
    return nullptr;
  return delegate->GetParam(paramIdx);
}

int IControl::LinkedToParam(int paramIdx) const
{
  // Unbound values store kNoParameter themselves, so without this check the search would report
  // the first of them as a match.
  if (paramIdx == kNoParameter)
    return kNoValIdx;
  for (int i = 0; i < NVals(); ++i) {
    if (mVals[static_cast<size_t>(i)].paramIdx == paramIdx)
      return i;
  }
  return kNoValIdx;
}

void IControl::SetValueFromDelegate(double value, int valIdx)
{
  // An unchanged value causes no redraw, and SetDirty(false) keeps a changed one from being sent
  // back to the plug-in.
  if (GetValue(valIdx) != value) {
    SetValue(value, valIdx);
    SetDirty(false);
  }
}

void IControl::SetValueFromUserInput(double value, int valIdx)
{
  SetValue(value, valIdx);
  SetDirty(true, valIdx);
}

void IControl::SetValueToDefault(int valIdx)
{
  // kNoValIdx widens the loop to all values; a given index makes first and last equal. Values
  // without a parameter keep what they hold, but the SetDirty below still runs the action
  // function.
  const int first = valIdx == kNoValIdx ? 0 : valIdx;
  const int last = valIdx == kNoValIdx ? NVals() - 1 : valIdx;
  for (int i = first; i <= last; ++i) {
    if (const IParam* param = GetParam(i))
      SetValue(param->GetDefault(true), i);
  }
  SetDirty(true, valIdx);
}

void IControl::SendValuesFromUI(int valIdx)
{
  for (int i = 0; i < NVals(); ++i) {
    // Skips unbound values and, when one index was asked for, the others. GetParam also proves
    // that the delegate and mGraphics are set, which is why they are used unchecked below.
    if ((valIdx != kNoValIdx && i != valIdx) || !GetParam(i))
      continue;
    GetDelegate()->SendParameterValueFromUI(GetParamIdx(i), GetValue(i));
    mGraphics->UpdatePeers(this, i);
  }
}

// --- State ---------------------------------------------------------------------------------

void IControl::Hide(bool hide)
{
  mHide = hide;
  // Cleared directly, without a call to OnMouseOut, so a control shown again does not start out
  // highlighted.
  if (hide)
    mMouseIsOver = false;
  SetDirty(false);
}

void IControl::SetDisabled(bool disable)
{
  mDisabled = disable;
  // Overwrites a weight given through SetBlend, and enabling sets 1 rather than the earlier
  // weight; the blend method is kept.
  mBlend.mWeight = disable ? GRAYED_ALPHA : 1.0f;
  SetDirty(false);
}

void IControl::SetDirty(bool triggerAction, int valIdx)
{
  mDirty = true;
  if (mGraphics)
    mGraphics->_OnControlDirtied();
  if (triggerAction) {
    // Sending comes first, so the plug-in has the new values by the time the action function runs.
    // valIdx limits what is sent, not whether the action runs.
    SendValuesFromUI(valIdx);
    if (mActionFunc)
      mActionFunc(this);
  }
}

void IControl::SetTargetAndDrawRECTs(const IRECT& bounds)
{
  // The area left behind is redrawn too.
  if (mGraphics)
    mGraphics->_InvalidateRect(mRECT);
  mRECT = bounds;
  mTargetRECT = bounds;
  // Runs once both bounds hold the new rectangle, so an override can lay itself out from them.
  OnResize();
  SetDirty(false);
}

// --- Animation -----------------------------------------------------------------------------

double IControl::Now() const { return mGraphics ? mGraphics->GetFrameTimeMs() : 0.0; }

void IControl::SetAnimation(IAnimationFunction func, double durationMs)
{
  mAnimationFunc = std::move(func);
  StartAnimation(durationMs);
}

void IControl::StartAnimation(double durationMs)
{
  // Restarting resets the start time but leaves the animation function alone; without a function,
  // progress stays 0 and Animate does nothing.
  mAnimationStart = mGraphics ? mGraphics->GetTimeMs() : 0.0;
  // A negative, NaN or infinite duration becomes 0, which ends a default animation at its first
  // step.
  mAnimationDuration = std::isfinite(durationMs) ? std::max(0.0, durationMs) : 0.0;
  SetDirty(false);
}

double IControl::GetAnimationProgress() const
{
  if (!mAnimationFunc)
    return 0.0;
  // The smallest double above 1, because DefaultAnimationFunc ends only when progress is greater
  // than 1.
  if (mAnimationDuration <= 0.0)
    return std::nextafter(1.0, 2.0);
  // The start is read from GetTimeMs but Now() is the frame's time; should that lie before the
  // start, the max holds progress at 0. 25 ms into a 100 ms animation gives 0.25.
  return std::max(0.0, Now() - mAnimationStart) / mAnimationDuration;
}

void IControl::Animate()
{
  if (!mAnimationFunc)
    return;
  // A copy: the function may clear or replace itself while it runs.
  IAnimationFunction func = mAnimationFunc;
  func(this);
  // Tests the member, not the copy: if func ended the animation, OnEndAnimation has already marked
  // the control dirty, and no further frame is requested here.
  if (mAnimationFunc)
    SetDirty(false);
}

} // namespace igraphics
} // namespace iplug
