/*
 * Lists options as rows and turns a click on a row into the normalised value of that option.
 * OnAttached fills mOptions from the parameter when no texts were given, and _MakeRows, called
 * from there and from OnResize, derives mRows and mButtons. Hit tests, hover and drawing use these
 * stored rows, while the chosen index is not stored but worked out from the control's value by
 * GetSelectedIdx.
 */
#include "framework/graphics/ivradio_button_control.h"

#include <algorithm>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/param_value_text.h"
#include "framework/graphics/user_gesture.h"
#include "framework/plugin/iparam.h"

namespace iplug {
namespace igraphics {

IVRadioButtonControl::IVRadioButtonControl(const IRECT& bounds, int paramIdx,
                                           std::initializer_list<const char*> options, const char* label,
                                           const IVStyle& style, float buttonSize)
    : IControl(bounds, paramIdx)
    , IVectorBase(style, false, true)
    , mButtonSize(std::max(0.0f, buttonSize))
{
  AttachIControl(this, label);
  for (const char* option : options)
    mOptions.emplace_back(option ? option : "");
  // Quick presses are presses, not double clicks.
  SetMouseDblAsSingleClick(true);
}

void IVRadioButtonControl::OnAttached()
{
  if (mOptions.empty()) {
    if (const IParam* param = GetParam()) {
      const int states = param->GetNumSteps();
      for (int i = 0; i < states; ++i)
        mOptions.push_back(ParamValueText(*param, ValueOfState(i, states)));
    }
  }
  _MakeRows();
}

void IVRadioButtonControl::OnResize()
{
  MakeRects(mRECT);
  _MakeRows();
}

void IVRadioButtonControl::_MakeRows()
{
  // One row and one button per option, in the same order: DrawWidget indexes both by option
  // without a check, so a change in the number of options must be followed by a call to this
  // method.
  mRows.clear();
  mButtons.clear();
  const int n = NOptions();
  for (int i = 0; i < n; ++i) {
    const IRECT row = mWidgetBounds.SubRectVertical(n, i);
    // Limited to the row with its shadow and frame, so a crowded list shrinks its buttons
    // instead of overlapping its rows or the bounds.
    const float margin =
        (mStyle.drawShadows ? mStyle.shadowOffset : 0.0f) + (mStyle.drawFrame ? mStyle.frameThickness : 0.0f);
    // With a button size of 10, a row 90 wide and 12 high, a shadow of 3 and a frame of 1, the
    // margin is 4 and the size is min(10, 8, 26) = 8.
    const float size = std::max(0.0f, std::min({mButtonSize, row.H() - margin, row.W() / 3.0f - margin}));
    mRows.push_back(row);
    mButtons.push_back(row.GetFromLeft(3.0f * mButtonSize).Intersect(row).GetCentredInside(size));
  }
}

const char* IVRadioButtonControl::GetOptionText(int idx) const
{
  return idx >= 0 && idx < NOptions() ? mOptions[static_cast<size_t>(idx)].c_str() : "";
}

void IVRadioButtonControl::SetOptionText(int idx, const char* text)
{
  if (idx < 0 || idx >= NOptions())
    return;
  mOptions[static_cast<size_t>(idx)] = text ? text : "";
  SetDirty(false);
}

int IVRadioButtonControl::GetSelectedIdx() const { return NOptions() == 0 ? -1 : StateOfValue(GetValue(), NOptions()); }

int IVRadioButtonControl::GetOptionAt(float x, float y) const
{
  for (size_t i = 0; i < mRows.size(); ++i) {
    if (mRows[i].Contains(x, y))
      return static_cast<int>(i);
  }
  return -1;
}

void IVRadioButtonControl::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  const int idx = GetOptionAt(x, y);
  // A click on the row already chosen opens no gesture and does not run the action function.
  if (!mod.L || idx < 0 || idx == GetSelectedIdx())
    return;
  ScopedUserGesture gesture(*this, 0);
  SetValue(ValueOfState(idx, NOptions()));
  SetDirty(true, 0);
}

void IVRadioButtonControl::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  IControl::OnMouseOver(x, y, mod);
  const int idx = GetOptionAt(x, y);
  if (idx != mHoverIdx) {
    mHoverIdx = idx;
    SetDirty(false);
  }
}

void IVRadioButtonControl::OnMouseOut()
{
  mHoverIdx = -1;
  IControl::OnMouseOut();
}

void IVRadioButtonControl::Draw(IGraphics& g)
{
  DrawBackground(g, mRECT);
  DrawLabel(g);
  DrawWidget(g);
}

void IVRadioButtonControl::DrawWidget(IGraphics& g)
{
  const int selected = GetSelectedIdx();
  const IText text = mStyle.valueText.WithAlign(EAlign::Near).WithVAlign(EVAlign::Middle);
  for (int i = 0; i < NOptions(); ++i) {
    const size_t k = static_cast<size_t>(i);
    if (i == mHoverIdx)
      g.FillRoundRect(GetColor(kHL), mRows[k], GetRoundedCornerRadius(mRows[k]), &mBlend);
    DrawPressableEllipse(g, mButtons[k], i == selected, false);
    // The text starts three nominal button sizes in, even where the circle was shrunk. The limit
    // to the row's width leaves a narrow row with an empty text box instead of a negative one.
    const IRECT textBounds = mRows[k].GetReducedFromLeft(std::min(3.0f * mButtonSize, mRows[k].W()));
    g.DrawText(text, mOptions[k].c_str(), textBounds, &mBlend);
  }
}

} // namespace igraphics
} // namespace iplug
