// IEditableTextControl: a text field that opens the editor's text entry over itself when clicked
// [GUI thread].
//
// The entry starts with the field's string and is drawn in the field's text (its text-entry
// colours). What the user commits:
//   - bound to a parameter: the graphics object converts the text with the parameter
//     (IParam::StringToValue) and, when it is accepted, sets the value through
//     SetValueFromUserInput, which sends it to the plug-in; a text the parameter refuses changes
//     nothing. The field then shows the parameter's display of its value, as it does for every
//     value the plug-in sends.
//   - not bound: OnTextEntryCompletion makes the text the field's string and runs the action
//     function (SetDirty with the action).
#pragma once

#include "framework/graphics/itext_control.h"

namespace iplug {
namespace igraphics {

class IEditableTextControl : public ITextControl {
public:
  IEditableTextControl(const IRECT& bounds, const char* str, const IText& text = DEFAULT_TEXT,
                       const IColor& BGColor = COLOR_TRANSPARENT, int paramIdx = kNoParameter);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnTextEntryCompletion(const char* str, int valIdx) override;
  void SetValueFromDelegate(double value, int valIdx = 0) override;
  void SetValueFromUserInput(double value, int valIdx = 0) override;

protected:
  // The string becomes the bound parameter's value text (ParamValueText: its display of the
  // control's value and its unit label); nothing for an unbound control.
  void ShowParamDisplay();
};

} // namespace igraphics
} // namespace iplug
