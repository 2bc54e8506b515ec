#include "ui/palette.h"

using namespace iplug::igraphics;

namespace {

// Built from IVStyle() rather than DEFAULT_STYLE: the order in which the constants of two files
// are initialised is unspecified, and IVStyle() is the framework's default by definition.
IVColorSpec MakeControlColorSpec()
{
  IVColorSpec spec;
  spec.SetColor(kBG, COLOR_TRANSPARENT);
  spec.SetColor(kFG, AccentColor);
  spec.SetColor(kHL, HighlightColor);
  spec.SetColor(kSH, IColor(60, 0, 0, 0));
  spec.SetColor(kX2, COLOR_RED);
  SetAccentColors(spec, AccentColor);
  return spec;
}

IVStyle MakeControlStyle()
{
  IVStyle style;
  style.hideCursor = true;
  style.showLabel = true;
  style.showValue = true;
  style.drawFrame = true;
  style.drawShadows = false;
  style.emboss = false;
  style.roundness = 0.2f;
  style.frameThickness = 2.0f;
  style.shadowOffset = 3.0f;
  style.widgetFrac = 1.0f;
  style.angle = 0.0f;
  style.colorSpec = MakeControlColorSpec();
  style.labelText = IText(17.0f, TextColor, "Roboto-Regular", EAlign::Center, EVAlign::Middle, 0.0f);
  style.valueText = IText(17.0f, TextColor, "Roboto-Regular", EAlign::Center, EVAlign::Bottom, 0.0f);
  style.labelOrientation = EOrientation::North;
  return style;
}

IVStyle MakeTitleStyle()
{
  return IVStyle().WithDrawFrame(false).WithShadowOffset(2.0f).WithValueText(
      IText(30.0f, COLOR_WHITE, "Michroma-Regular", EAlign::Center, EVAlign::Middle, 0.0f));
}

IVStyle MakeRadioButtonStyle()
{
  IVStyle style = MakeControlStyle();
  style.colorSpec.SetColor(kFG, AccentColor.WithAlpha(25));
  style.colorSpec.SetColor(kPR, AccentColor);
  style.colorSpec.SetColor(kX1, AccentColor.WithAlpha(153));
  return style;
}

} // namespace

void SetAccentColors(IVColorSpec& spec, const IColor& accent)
{
  spec.SetColor(kX1, accent);
  spec.SetColor(kPR, accent.WithAlpha(76));
  spec.SetColor(kFR, accent.WithAlpha(102));
  spec.SetColor(kX3, accent.WithAddedBrightness(25));
}

const IVColorSpec ControlColorSpec = MakeControlColorSpec();
const IVStyle ControlStyle = MakeControlStyle();
const IVStyle TitleStyle = MakeTitleStyle();
const IVStyle RadioButtonStyle = MakeRadioButtonStyle();
