/*
 * Builds the colours and text styles that the editor's controls share, as constants made during
 * static initialisation. Each one comes from its own function and reads none of the other
 * constants defined here, so their order does not matter. The shades of the accent come from
 * SetAccentColors, which can also apply a different accent to an existing set of colours.
 */
#include "ui/palette.h"

using namespace iplug::igraphics;

namespace {

// Built from IVStyle() rather than DEFAULT_STYLE: the order in which the constants of two files
// are initialised is unspecified, and IVStyle() is the framework's default by definition.
IVColorSpec MakeControlColorSpec()
{
  IVColorSpec colors;
  colors.SetColor(kBG, COLOR_TRANSPARENT);
  colors.SetColor(kFG, AccentColor);
  colors.SetColor(kHL, HighlightColor);
  colors.SetColor(kSH, IColor(60, 0, 0, 0));
  colors.SetColor(kX2, COLOR_RED);
  // This fills kX1, kPR, kFR and kX3, which the lines above leave alone.
  SetAccentColors(colors, AccentColor);
  return colors;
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
  // The changes below must follow this call, because it has already set kFG, kPR and kX1 to other
  // shades of the accent. kFR and kX3 stay as they are.
  IVStyle style = MakeControlStyle();
  style.colorSpec.SetColor(kFG, AccentColor.WithAlpha(25));
  style.colorSpec.SetColor(kPR, AccentColor);
  style.colorSpec.SetColor(kX1, AccentColor.WithAlpha(153));
  return style;
}

} // namespace

void SetAccentColors(IVColorSpec& colors, const IColor& accent)
{
  colors.SetColor(kX1, accent);
  // Alpha runs from 0 to 255, so 76 is about 30 % opaque and 102 is 40 %. Entries not named here
  // keep their colours.
  colors.SetColor(kPR, accent.WithAlpha(76));
  colors.SetColor(kFR, accent.WithAlpha(102));
  colors.SetColor(kX3, accent.WithAddedBrightness(25));
}

const IVColorSpec ControlColorSpec = MakeControlColorSpec();
const IVStyle ControlStyle = MakeControlStyle();
const IVStyle TitleStyle = MakeTitleStyle();
const IVStyle RadioButtonStyle = MakeRadioButtonStyle();
