/*
 * Checks the parser for "#" colour codes, the limits on alpha, brightness and blend weight, and
 * the defaults of the style and its colour list, on plain values with no graphics object.
 */
#include "framework/graphics/icolor.h"

#include <gtest/gtest.h>

#include "framework/graphics/ivstyle.h"

using namespace iplug::igraphics;

TEST(IColor, TheColourCodeParserTakesSixOrEightHexDigitsAndNothingElse)
{
  struct Case {
    const char* code;
    std::optional<IColor> colour;
  };
  // With eight digits the alpha comes first: "#80FF0000" is alpha 0x80 = 128, then red 255. Six
  // digits give alpha 255.
  const Case cases[] = {
      {"#5085E8", IColor(255, 80, 133, 232)},
      {"#5085e8", IColor(255, 80, 133, 232)},
      {"#80FF0000", IColor(128, 255, 0, 0)},
      {"", std::nullopt},
      {"5085E8", std::nullopt},
      {"#5085E", std::nullopt},
      {"#5085E8F", std::nullopt},
      {"#5085G8", std::nullopt},
      {"#5085E8 ", std::nullopt},
      {"red", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IColor::FromColorCode(c.code), c.colour) << c.code;
}

TEST(IColor, AlphaReplacementBrighteningAndOpacityStayInRange)
{
  const IColor accent(255, 80, 133, 232);
  EXPECT_EQ(accent.WithAlpha(76), IColor(76, 80, 133, 232));
  EXPECT_EQ(accent.WithAlpha(300).A, 255);
  EXPECT_EQ(accent.WithAddedBrightness(25), IColor(255, 105, 158, 255)); // 232 + 25 is limited to 255
  // Half of 255 is 127.5, which is rounded up and not cut to 127.
  EXPECT_EQ(accent.WithOpacity(0.5f).A, 128);
  EXPECT_EQ(BlendWeight(nullptr), 1.0f);
  // A weight above 1 counts as 1.
  const IBlend over(EBlend::Default, 2.0f);
  EXPECT_EQ(BlendWeight(&over), 1.0f);
}

TEST(IVStyle, TheDefaultStyleHasShadowsTheLabelAboveAndATransparentBackground)
{
  EXPECT_TRUE(DEFAULT_STYLE.drawShadows);
  EXPECT_EQ(DEFAULT_STYLE.GetColor(kSH), IColor(60, 0, 0, 0));
  EXPECT_EQ(DEFAULT_STYLE.GetColor(kBG), COLOR_TRANSPARENT);
  EXPECT_EQ(DEFAULT_STYLE.labelOrientation, EOrientation::North);
  const IVStyle changed = DEFAULT_STYLE.WithRoundness(0.666f).WithColor(kFR, COLOR_BLACK).WithDrawShadows(false);
  EXPECT_EQ(changed.GetColor(kFR), COLOR_BLACK);
  EXPECT_FALSE(changed.drawShadows);
  EXPECT_TRUE(DEFAULT_STYLE.drawShadows); // copies, never the original
  // Only the first two entries are given, so kX3 must fall back to its default.
  const IVColorSpec partial{COLOR_RED, COLOR_GREEN};
  EXPECT_EQ(partial.GetColor(kFG), COLOR_GREEN);
  EXPECT_EQ(partial.GetColor(kX3), DEFAULT_X3COLOR);
}
