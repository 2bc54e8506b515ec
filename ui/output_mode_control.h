// OutputModeControl: the settings page's choice of output level mode, "Raw", "Normalized" or
// "Calibrated", bound to the OutputMode parameter [GUI thread].
//
// A mode the loaded model cannot serve stays selectable but says so ("Normalized [Not supported
// by model]"). The option texts keep to the control's width: when one is too wide, all of them
// are drawn at the size that makes the widest fit.
#pragma once

#include "framework/graphics/ivradio_button_control.h"

class OutputModeControl : public iplug::igraphics::IVRadioButtonControl {
public:
  OutputModeControl(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IVStyle& style);

  void OnAttached() override;
  void OnResize() override;

  // Option 1 reads "Normalized", with " [Not supported by model]" when unsupported is true.
  void SetNormalizedUnsupported(bool unsupported);
  // Option 2 reads "Calibrated", with " [Not supported by model]" when unsupported is true.
  void SetCalibratedUnsupported(bool unsupported);

private:
  void _SetOption(int idx, const char* mode, bool unsupported);
  // Sizes the option texts so that the widest fits the space right of the buttons.
  void _FitOptionTexts();

  iplug::igraphics::IText mOptionText; // as the style gave it
  bool mFitting = false;
};
