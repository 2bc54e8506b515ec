// The calibration level field: its text, and what typing into it does.
#include <gtest/gtest.h>

#include <locale>

#include "ui/input_level_control.h"

namespace {

// A locale that writes numbers the way many hosts' users expect them: "," as the decimal point
// and "." between thousands.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

class ScopedGlobalLocale {
public:
  explicit ScopedGlobalLocale(const std::locale& locale)
      : mPrevious(std::locale::global(locale))
  {
  }
  ~ScopedGlobalLocale() { std::locale::global(mPrevious); }

private:
  std::locale mPrevious;
};

} // namespace

TEST(FormatLevelText, SixSignificantDigitsAndTheUnitInEveryLocale)
{
  iplug::IParam level;
  level.InitDouble("InputCalibrationLevel", 12.0, -60.0, 60.0, 0.1, "dBu");
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.0, "12 dBu"},   {-3.5, "-3.5 dBu"},          {0.0, "0 dBu"},     {60.0, "60 dBu"},
      {-60.0, "-60 dBu"}, {12.3456789, "12.3457 dBu"}, {-0.1, "-0.1 dBu"},
  };
  const ScopedGlobalLocale commas(std::locale(std::locale::classic(), new CommaDecimals));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatLevelText(level, level.ToNormalized(c.value)), c.text);
  }
}
