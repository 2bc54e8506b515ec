// The palette and the three styles: the colour roles, and how the derived styles differ from
// the one they are based on.
#include <gtest/gtest.h>

#include "ui/palette.h"

using namespace iplug::igraphics;

TEST(Palette, ControlColorSpecHoldsTheAccentAndItsDerivedForms)
{
  const struct {
    EVColor role;
    IColor color;
  } expected[] = {
      {kBG, IColor(0, 0, 0, 0)},        {kFG, IColor(255, 80, 133, 232)}, {kPR, IColor(76, 80, 133, 232)},
      {kFR, IColor(102, 80, 133, 232)}, {kHL, IColor(25, 242, 242, 242)}, {kSH, IColor(60, 0, 0, 0)},
      {kX1, IColor(255, 80, 133, 232)}, {kX2, IColor(255, 255, 0, 0)},    {kX3, IColor(255, 105, 158, 255)},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.role);
    EXPECT_EQ(ControlColorSpec.GetColor(e.role), e.color);
    EXPECT_EQ(ControlStyle.GetColor(e.role), e.color);
  }
}

TEST(Palette, TheDerivedStylesDifferOnlyWhereTheyShould)
{
  IVStyle radio = RadioButtonStyle;
  EXPECT_EQ(radio.GetColor(kFG), IColor(25, 80, 133, 232));
  EXPECT_EQ(radio.GetColor(kPR), AccentColor);
  EXPECT_EQ(radio.GetColor(kX1), IColor(153, 80, 133, 232));
  radio.colorSpec = ControlColorSpec;
  EXPECT_EQ(radio, ControlStyle);

  EXPECT_FALSE(ControlStyle.drawShadows);
  EXPECT_FLOAT_EQ(ControlStyle.roundness, 0.2f);
  EXPECT_FLOAT_EQ(ControlStyle.frameThickness, 2.0f);
  EXPECT_EQ(ControlStyle.labelText, IText(17.0f, TextColor, "Roboto-Regular", EAlign::Center, EVAlign::Middle));
  EXPECT_EQ(ControlStyle.valueText, IText(17.0f, TextColor, "Roboto-Regular", EAlign::Center, EVAlign::Bottom));

  // The title keeps the framework's default look but for its text, the frame and the offset.
  IVStyle title = TitleStyle;
  EXPECT_EQ(title.valueText, IText(30.0f, COLOR_WHITE, "Michroma-Regular", EAlign::Center, EVAlign::Middle));
  EXPECT_TRUE(title.drawShadows);
  EXPECT_EQ(title.GetColor(kSH), IColor(60, 0, 0, 0));
  title.valueText = DEFAULT_STYLE.valueText;
  title.drawFrame = true;
  title.shadowOffset = DEFAULT_STYLE.shadowOffset;
  EXPECT_EQ(title, DEFAULT_STYLE);
}
