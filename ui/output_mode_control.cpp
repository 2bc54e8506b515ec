/*
 * Keeps the option labels within the width of the control. Attachment, resizing and each change of
 * a label lead to _FitOptionTexts, which measures all labels and puts one common text size into
 * the style. mOptionText keeps the size given at construction, so each fit starts from it and the
 * labels can grow back when there is room.
 */
#include "ui/output_mode_control.h"

#include <algorithm>
#include <string>

#include "framework/graphics/igraphics.h"
#include "ui/editor_protocol.h"
#include "ui/text_fit.h"

using namespace iplug::igraphics;

namespace {

constexpr float kButtonSize = 10.0f;
constexpr const char* kUnsupportedSuffix = " [Not supported by model]";

} // namespace

OutputModeControl::OutputModeControl(const IRECT& bounds, const IVStyle& style)
    : IVRadioButtonControl(bounds, kParamOutputMode, {}, "Output Mode", style, kButtonSize)
    , mOptionText(style.valueText)
{
}

void OutputModeControl::OnAttached()
{
  IVRadioButtonControl::OnAttached();
  _FitOptionTexts();
}

void OutputModeControl::OnResize()
{
  IVRadioButtonControl::OnResize();
  _FitOptionTexts();
}

void OutputModeControl::SetNormalizedUnsupported(bool unsupported)
{
  _SetOption(kOutputModeNormalized, "Normalized", unsupported);
}

void OutputModeControl::SetCalibratedUnsupported(bool unsupported)
{
  _SetOption(kOutputModeCalibrated, "Calibrated", unsupported);
}

void OutputModeControl::_SetOption(int idx, const char* mode, bool unsupported)
{
  std::string text = mode;
  if (unsupported)
    text += kUnsupportedSuffix;
  SetOptionText(idx, text.c_str());
  _FitOptionTexts();
}

void OutputModeControl::_FitOptionTexts()
{
  IGraphics* g = GetUI();
  // SetStyle below resizes the control, which comes back here.
  if (!g || mFitting)
    return;
  // The texts start right of the buttons' column, three buttons wide.
  const float width = GetWidgetBounds().W() - 3.0f * kButtonSize;
  // Starting at 1 means the texts only ever shrink. With a size of 16 and factors 1, 0.75 and 1,
  // all options are drawn at 12.
  float scale = 1.0f;
  for (int i = 0; i < NOptions(); ++i)
    scale = std::min(scale, FitScale(*g, mOptionText, GetOptionText(i), width));
  const IText fitted = mOptionText.WithSize(mOptionText.mSize * scale);
  // When the size is already right, this return avoids another SetStyle and the resize it causes.
  if (fitted == mStyle.valueText)
    return;
  mFitting = true;
  SetStyle(mStyle.WithValueText(fitted));
  mFitting = false;
}
