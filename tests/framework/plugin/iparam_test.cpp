/*
 * Checks how IParam turns a declared range, step and set of texts into stored values, normalised
 * values, display text and parsed text. A parameter is first given its type by InitDouble,
 * InitEnum or InitBool, and the later calls follow that declaration. Set and SetNormalized store a
 * value inside the range, while StringToValue just reports what the text says and leaves the
 * constraining to its caller.
 */
#include "framework/plugin/iparam.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using iplug::IParam;
using iplug::WDL_String;

namespace {

// The value is in the parameter's own units, such as -12.34 or enum index 2, not a 0 to 1
// position.
std::string Display(const IParam& param, double value)
{
  WDL_String text;
  param.GetDisplay(value, false, text);
  return text.str();
}

} // namespace

TEST(IParam, ConstrainClampsRoundsSteppedValuesAndMapsNaNToTheDefault)
{
  IParam gain;
  gain.InitDouble("Input", 0.0, -20.0, 20.0, 0.1, "dB");
  IParam mode;
  mode.InitEnum("OutputMode", 1, {"Raw", "Normalized", "Calibrated"});
  IParam toggle;
  toggle.InitBool("Gate", true);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const IParam* param;
    double in;
    double out;
  };
  // Three texts give the enum the range 0 to 2, so 9 clamps to 2, and 1.7 rounds to 2. A half
  // rounds up for the switch. NaN gives each default: 0 for gain, 1 for mode and 1 for the switch
  // declared true.
  const Case cases[] = {
      {&gain, 25.0, 20.0}, {&gain, -25.0, -20.0}, {&gain, 3.14159, 3.14159}, // continuous: not rounded
      {&gain, nan, 0.0},   {&gain, inf, 20.0},    {&gain, -inf, -20.0},      {&mode, 1.7, 2.0},
      {&mode, 1.2, 1.0},   {&mode, -3.0, 0.0},    {&mode, 9.0, 2.0},         {&mode, nan, 1.0},
      {&toggle, 0.4, 0.0}, {&toggle, 0.5, 1.0},   {&toggle, nan, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.param->GetName()) + " " + std::to_string(c.in));
    EXPECT_DOUBLE_EQ(c.param->Constrain(c.in), c.out);
  }
}

TEST(IParam, ValuesAreStoredConstrainedAndNormalisedLinearly)
{
  IParam param;
  param.InitDouble("Output", 0.0, -40.0, 40.0, 0.1);
  EXPECT_EQ(param.Value(), 0.0);
  EXPECT_DOUBLE_EQ(param.GetNormalized(), 0.5);
  param.Set(100.0);
  EXPECT_EQ(param.Value(), 40.0);
  param.SetNormalized(0.25);
  // A quarter of the 80 wide range above the minimum: -40 + 0.25 * 80 = -20.
  EXPECT_DOUBLE_EQ(param.Value(), -20.0);
  param.Set(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(param.Value(), 0.0);
  EXPECT_DOUBLE_EQ(param.ToNormalized(-80.0), 0.0);
  EXPECT_DOUBLE_EQ(param.FromNormalized(2.0), 40.0);
}

TEST(IParam, DisplayTextsAndNumericPrecisionFollowTheDeclaration)
{
  IParam input;
  input.InitDouble("Input", 0.0, -20.0, 20.0, 0.1, "dB");
  IParam slim;
  slim.InitDouble("Slim", 0.0, 0.0, 1.0, 0.01);
  IParam mode;
  mode.InitEnum("OutputMode", 1, {"Raw", "Normalized", "Calibrated"});
  IParam toggle;
  toggle.InitBool("Gate", false);

  EXPECT_EQ(Display(input, 0.0), "0.0");
  // Rounded to one decimal this is a negative zero, which must not appear as "-0.0".
  EXPECT_EQ(Display(input, -0.04), "0.0");
  EXPECT_EQ(Display(input, -12.34), "-12.3");
  // The step sets the number of decimals: 0.01 gives two, where 0.1 above gives one.
  EXPECT_EQ(Display(slim, 0.5), "0.50");
  EXPECT_EQ(Display(mode, 0.0), "Raw");
  EXPECT_EQ(Display(mode, 1.0), "Normalized");
  EXPECT_EQ(Display(mode, 2.0), "Calibrated");
  EXPECT_EQ(Display(toggle, 0.0), "off");
  EXPECT_EQ(Display(toggle, 1.0), "on");
  EXPECT_EQ(mode.NDisplayTexts(), 3);
  EXPECT_EQ(mode.GetNumSteps(), 3);
  EXPECT_TRUE(mode.GetStepped());
  EXPECT_FALSE(input.GetStepped());
  double value = -1.0;
  EXPECT_TRUE(mode.MapDisplayText("Calibrated", &value));
  EXPECT_EQ(value, 2.0);
  EXPECT_STREQ(input.GetLabel(), "dB");
}

TEST(IParam, StringToValueTakesDisplayTextsThenAFiniteNumberInTheCLocale)
{
  IParam level;
  level.InitDouble("InputCalibrationLevel", 12.0, -60.0, 60.0, 0.1, "dBu");
  IParam mode;
  mode.InitEnum("OutputMode", 1, {"Raw", "Normalized", "Calibrated"});
  struct Case {
    const IParam* param;
    const char* text;
    bool ok;
    double value;
  };
  // Display texts must match in case, and a plain number still works for an enum. Blanks around a
  // number are accepted, but a decimal comma or a trailing unit is not. "1e999" fails because it
  // is beyond the range of a double.
  const Case cases[] = {
      {&level, "10", true, 10.0},       {&level, " -3.5 ", true, -3.5},    {&level, "+4", true, 4.0},
      {&level, "1e1", true, 10.0},      {&level, "99", true, 99.0}, // not constrained
      {&level, "0,5", false, 0.0},      {&level, "10 dBu", false, 0.0},    {&level, "loud", false, 0.0},
      {&level, "", false, 0.0},         {&level, "  ", false, 0.0},        {&level, "inf", false, 0.0},
      {&level, "nan", false, 0.0},      {&level, "1e999", false, 0.0},     {&level, "+-1", false, 0.0},
      {&mode, "Calibrated", true, 2.0}, {&mode, "calibrated", false, 0.0}, {&mode, "1", true, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case yields this number, so a failed parse that wrote to its output would show up.
    double value = -1234.0;
    EXPECT_EQ(c.param->StringToValue(c.text, &value), c.ok);
    EXPECT_DOUBLE_EQ(value, c.ok ? c.value : -1234.0);
  }
  double value = 0.0;
  EXPECT_FALSE(level.StringToValue(nullptr, &value));
}
