// The calibration level field: its text, and what typing into it does.
#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "tests/framework/graphics/support/fake_overlays.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/ui/editor_test_plugin.h"
#include "ui/editor_protocol.h"
#include "ui/input_level_control.h"

using namespace iplug::igraphics;

namespace {

// A locale that writes numbers the way many hosts' users expect them: "," as the decimal point
// and "." between thousands.
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The string holds the byte value 3, not the digit, which means groups of three digits.
  std::string do_grouping() const override { return "\3"; }
};

class ScopedGlobalLocale {
public:
  // std::locale::global installs the new locale and returns the old one, so this one initializer
  // both switches and saves.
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
  // The default, range, step and unit match those EditorTestPlugin gives this parameter.
  level.InitDouble("InputCalibrationLevel", 12.0, -60.0, 60.0, 0.1, "dBu");
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.0, "12 dBu"},   {-3.5, "-3.5 dBu"},          {0.0, "0 dBu"},     {60.0, "60 dBu"},
      {-60.0, "-60 dBu"}, {12.3456789, "12.3457 dBu"}, {-0.1, "-0.1 dBu"},
  };
  // The locale takes ownership of the facet created here. The guard lives to the end of the test,
  // so every formatting call below runs under it; a comma or a grouping dot in a text would show
  // that the global locale leaked in.
  const ScopedGlobalLocale commas(std::locale(std::locale::classic(), new CommaDecimals));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each value goes through the normalized range: 0 dBu becomes (0 + 60) / 120 = 0.5 and is
    // turned back for the text. 12.3456789 shows as 12.3457, so the 0.1 step does not round it.
    EXPECT_EQ(FormatLevelText(level, level.ToNormalized(c.value)), c.text);
  }
}

namespace {

// Attaches a level field and a fake text entry to hosted graphics, starting at 12 dBu. The plug-in
// and the platform are declared first because the graphics and the host are built from them.
class LevelFieldTest : public ::testing::Test {
protected:
  LevelFieldTest()
  {
    host.Host(g);
    g.LoadFont("Roboto-Regular", kestrane::testing::RobotoPath().c_str());
    entry = new kestrane::testing::FakeTextEntry;
    g.AttachTextEntryControl(entry);
    field = static_cast<InputLevelControl*>(
        g.AttachControl(new InputLevelControl(IRECT(121.5f, 175, 208.5f, 200), IText(14.0f, COLOR_WHITE), IBitmap()),
                        kTagInputCalibrationLevel));
    ShowLevel(12.0);
  }
  // The plug-in's value reaches the field, as when the editor opens.
  void ShowLevel(double level)
  {
    iplug::IParam* param = plugin.GetParam(kParamInputCalibrationLevel);
    // Two steps: the parameter is set first, then its normalized value is handed to the field.
    param->Set(level);
    field->SetValueFromDelegate(param->GetNormalized());
  }
  double Level() const { return plugin.GetParam(kParamInputCalibrationLevel)->Value(); }

  kestrane::testing::EditorTestPlugin plugin;
  kestrane::testing::FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  HeadlessHost host{platform};
  kestrane::testing::FakeTextEntry* entry = nullptr;
  InputLevelControl* field = nullptr;
};

} // namespace

TEST_F(LevelFieldTest, TypedLevelsTheParameterAcceptsAreSentAndOthersChangeNothing)
{
  EXPECT_STREQ(field->GetStr(), "12 dBu");
  using Events = std::vector<std::string>;
  // 10 is the index of kParamInputCalibrationLevel; an accepted change is one begin, one set and
  // one end.
  const Events sent{"begin 10", "set 10", "end 10"};
  struct Case {
    const char* typed;
    double level; // 12 when refused
    const char* shown;
    Events hostEvents;
  };
  // 100 is limited to 60, while 10.25 is kept despite the 0.1 step. Text that is not wholly a
  // finite number is refused without opening a gesture: "10,5" is not read as 10, the unit may not
  // be typed, and 1e400 is too large for a double.
  const Case cases[] = {
      {"10", 10.0, "10 dBu", sent},
      {" -3.5 ", -3.5, "-3.5 dBu", sent},
      {"10.25", 10.25, "10.25 dBu", sent},
      {"100", 60.0, "60 dBu", sent},                  // the parameter's range
      {"12", 12.0, "12 dBu", {"begin 10", "end 10"}}, // the current level: nothing to set
      {"abc", 12.0, "12 dBu", {}},
      {"10,5", 12.0, "12 dBu", {}},
      {"10 dBu", 12.0, "12 dBu", {}},
      {"", 12.0, "12 dBu", {}},
      {"nan", 12.0, "12 dBu", {}},
      {"inf", 12.0, "12 dBu", {}},
      {"1e400", 12.0, "12 dBu", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    ShowLevel(12.0);
    // Cleared after the level is reset, so only events caused by the typing are compared.
    plugin.hostEvents.clear();
    host.Click(field->GetRECT().MW(), field->GetRECT().MH());
    ASSERT_FALSE(entry->IsHidden());
    EXPECT_EQ(entry->initial, "12 dBu");
    entry->Commit(c.typed);
    EXPECT_DOUBLE_EQ(Level(), c.level);
    EXPECT_STREQ(field->GetStr(), c.shown);
    EXPECT_EQ(plugin.hostEvents, c.hostEvents) << "a typed value is one gesture";
  }

  // Cancelling changes nothing either.
  host.Click(field->GetRECT().MW(), field->GetRECT().MH());
  // The last case was refused, so the field still stands at 12 without another reset.
  entry->Cancel();
  EXPECT_DOUBLE_EQ(Level(), 12.0);
  EXPECT_STREQ(field->GetStr(), "12 dBu");
}
