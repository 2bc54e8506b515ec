/*
 * Keeps a level text in step with its parameter and draws it over a bitmap. Values come from the
 * delegate or from the text entry, and both routes end in _ShowLevel, which reads the parameter
 * instead of trusting the value it was called for.
 */
#include "ui/input_level_control.h"

#include <locale>
#include <sstream>

#include "framework/graphics/igraphics.h"
#include "ui/editor_protocol.h"

using namespace iplug::igraphics;

std::string FormatLevelText(const iplug::IParam& param, double normalizedValue)
{
  std::ostringstream text;
  // The field reads the same whatever locale the host process runs in.
  text.imbue(std::locale::classic());
  text << param.FromNormalized(normalizedValue) << " dBu";
  return text.str();
}

InputLevelControl::InputLevelControl(const IRECT& bounds, const IText& text, const IBitmap& background)
    : IEditableTextControl(bounds, "", text, COLOR_TRANSPARENT, kParamInputCalibrationLevel)
    , IBitmapBase(background)
{
  IBitmapBase::AttachIControl(this);
}

InputLevelControl::~InputLevelControl() = default;

void InputLevelControl::Draw(IGraphics& g)
{
  g.DrawFittedBitmap(mBitmap, mRECT);
  IEditableTextControl::Draw(g);
}

void InputLevelControl::OnRescale() { ReloadBitmapForScale(); }

void InputLevelControl::SetValueFromDelegate(double value, int valIdx)
{
  ITextControl::SetValueFromDelegate(value, valIdx);
  _ShowLevel();
}

void InputLevelControl::SetValueFromUserInput(double value, int valIdx)
{
  // Entering the current level again sends nothing, but the text is still rewritten in its
  // standard form.
  if (value != GetValue(valIdx)) {
    SetValue(value, valIdx);
    // The true argument triggers the action that sends the value, so the new value must be set
    // first.
    SetDirty(true, valIdx);
  }
  _ShowLevel();
}

void InputLevelControl::_ShowLevel()
{
  if (const iplug::IParam* param = GetParam()) {
    // The parameter's own value: what it stored after rounding to its step and range.
    SetStr(FormatLevelText(*param, param->GetNormalized()).c_str());
  }
  // False asks for a redraw without an action; a value from the delegate is therefore not sent
  // back.
  SetDirty(false);
}
