/*
 * Sends the host begin and end notices for the parameters bound to a control's values. Both go
 * through the same loop, so each begin has a matching end as long as the bindings stay unchanged
 * in between.
 */
#include "framework/graphics/user_gesture.h"

#include "framework/plugin/iplug_api_base.h"

namespace iplug {
namespace igraphics {

namespace {

template <typename Notify> void ForBoundParams(const IControl& control, int valIdx, Notify notify)
{
  IPlugAPIBase* delegate = control.GetDelegate();
  if (!delegate)
    return;
  for (int i = 0; i < control.NVals(); ++i) {
    if (valIdx != kNoValIdx && i != valIdx)
      continue;
    const int paramIdx = control.GetParamIdx(i);
    // Unbound values and indices past the plug-in's parameters are skipped.
    if (paramIdx >= 0 && paramIdx < delegate->NParams())
      notify(*delegate, paramIdx);
  }
}

} // namespace

void BeginUserGesture(const IControl& control, int valIdx)
{
  ForBoundParams(control, valIdx,
                 [](IPlugAPIBase& delegate, int paramIdx) { delegate.BeginInformHostOfParamChangeFromUI(paramIdx); });
}

void EndUserGesture(const IControl& control, int valIdx)
{
  ForBoundParams(control, valIdx,
                 [](IPlugAPIBase& delegate, int paramIdx) { delegate.EndInformHostOfParamChangeFromUI(paramIdx); });
}

} // namespace igraphics
} // namespace iplug
