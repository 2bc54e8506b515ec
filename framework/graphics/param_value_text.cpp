/*
 * Joins a parameter's display and its unit, adding the blank only when a unit follows.
 */
#include "framework/graphics/param_value_text.h"

#include "framework/plugin/iparam.h"

namespace iplug {
namespace igraphics {

std::string ParamValueText(const IParam& param, double normalizedValue)
{
  WDL_String display;
  param.GetDisplay(normalizedValue, true, display);
  std::string text = display.Get();
  // Display texts are looked up by the real value, so the normalized one is converted and
  // constrained first.
  if (!param.GetDisplayText(param.Constrain(param.FromNormalized(normalizedValue))) && *param.GetLabel()) {
    text += ' ';
    text += param.GetLabel();
  }
  return text;
}

} // namespace igraphics
} // namespace iplug
