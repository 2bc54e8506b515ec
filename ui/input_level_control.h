// InputLevelControl: the settings page's calibration level field, bound to the
// InputCalibrationLevel parameter: the analog level, in dBu, that matches a digital full-scale
// peak [GUI thread].
//
// It shows the level as FormatLevelText writes it over its background bitmap. A click opens
// the editor's text entry; what the user commits is read by the parameter
// (IParam::StringToValue: a display text or a finite number in the C locale). An accepted level
// is sent to the plug-in and the host (the graphics object makes it one gesture); anything else
// changes nothing and the field goes on showing the current level.
#pragma once

#include <string>

#include "framework/graphics/ibitmap_base.h"
#include "framework/graphics/ieditable_text_control.h"
#include "framework/plugin/iparam.h"

// The level of param at normalizedValue as the field shows it: the number with six significant
// digits, as a standard output stream writes it in the C locale, and " dBu" ("12 dBu",
// "-3.5 dBu"). Allocates.
std::string FormatLevelText(const iplug::IParam& param, double normalizedValue);

class InputLevelControl : public iplug::igraphics::IEditableTextControl, public iplug::igraphics::IBitmapBase {
public:
  // text: how the level is written; background: drawn fitted into bounds.
  InputLevelControl(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IText& text,
                    const iplug::igraphics::IBitmap& background);
  ~InputLevelControl() override;

  // The background bitmap (not faded when disabled), then the text.
  void Draw(iplug::igraphics::IGraphics& g) override;
  // The bitmap for the new screen scale.
  void OnRescale() override;
  // The plug-in's value; the text follows it. No action.
  void SetValueFromDelegate(double value, int valIdx = 0) override;
  // The typed value, already accepted by the parameter: sent out when it differs from the
  // current one; the text then shows it as the parameter stores it.
  void SetValueFromUserInput(double value, int valIdx = 0) override;

private:
  void _ShowLevel();
};
