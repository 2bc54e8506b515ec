#include "framework/graphics/ieditable_text_control.h"

#include "framework/graphics/igraphics.h"
#include "framework/graphics/param_value_text.h"
#include "framework/plugin/iparam.h"

namespace iplug {
namespace igraphics {

IEditableTextControl::IEditableTextControl(const IRECT& bounds, const char* str, const IText& text,
                                           const IColor& BGColor, int paramIdx)
    : ITextControl(bounds, str, text, BGColor)
{
  SetParamIdx(paramIdx);
  SetIgnoreMouse(false);
  // The second press of a quick pair lands on the entry already open, never here as a double
  // click; a press after the entry closed must open it again however soon it comes.
  SetMouseDblAsSingleClick(true);
}

void IEditableTextControl::OnMouseDown(float, float, const IMouseMod&)
{
  if (IGraphics* g = GetUI())
    g->CreateTextEntry(*this, mText, mRECT, mStr.c_str());
}

void IEditableTextControl::OnTextEntryCompletion(const char* str, int)
{
  SetStr(str);
  SetDirty(true);
}

void IEditableTextControl::SetValueFromDelegate(double value, int valIdx)
{
  ITextControl::SetValueFromDelegate(value, valIdx);
  ShowParamDisplay();
}

void IEditableTextControl::SetValueFromUserInput(double value, int valIdx)
{
  ITextControl::SetValueFromUserInput(value, valIdx);
  ShowParamDisplay();
}

void IEditableTextControl::ShowParamDisplay()
{
  if (const IParam* param = GetParam())
    SetStr(ParamValueText(*param, GetValue()).c_str());
}

} // namespace igraphics
} // namespace iplug
