// The output mode: the parameter's three modes, a mode the model cannot serve marked as such but
// still selectable, and texts kept inside the control.
#include <gtest/gtest.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/ui/editor_test_plugin.h"
#include "ui/editor_protocol.h"
#include "ui/output_mode_control.h"
#include "ui/palette.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

TEST(OutputModeControl, MarksUnsupportedModesAndKeepsEveryTextInside)
{
  EditorTestPlugin plugin;
  FakePlatform platform;
  IGraphics g(&plugin, 600, 400);
  HeadlessHost host(platform);
  host.Host(g);
  ASSERT_TRUE(g.LoadFont("Roboto-Regular", RobotoPath().c_str()));
  auto* mode = static_cast<OutputModeControl*>(
      g.AttachControl(new OutputModeControl(IRECT(300, 177.5f, 570, 260), RadioButtonStyle), kTagOutputMode));
  ASSERT_EQ(mode->NOptions(), 3);
  EXPECT_STREQ(mode->GetLabelStr(), "Output Mode");
  EXPECT_EQ(mode->GetParamIdx(), kParamOutputMode);

  // The widest option must fit right of the buttons' column at the size drawn.
  const auto widestText = [&] {
    float widest = 0.0f;
    for (int i = 0; i < mode->NOptions(); ++i) {
      IRECT box(0, 0, 1000, 100);
      widest = std::max(widest, g.MeasureText(mode->GetStyle().valueText, mode->GetOptionText(i), box));
    }
    return widest;
  };
  const float room = mode->GetWidgetBounds().W() - 30.0f;

  struct Case {
    bool normalizedUnsupported;
    bool calibratedUnsupported;
    const char* normalized;
    const char* calibrated;
  };
  const Case cases[] = {
      {false, false, "Normalized", "Calibrated"},
      {true, false, "Normalized [Not supported by model]", "Calibrated"},
      {true, true, "Normalized [Not supported by model]", "Calibrated [Not supported by model]"},
      {false, true, "Normalized", "Calibrated [Not supported by model]"},
      {false, false, "Normalized", "Calibrated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.normalized) + " / " + c.calibrated);
    mode->SetNormalizedUnsupported(c.normalizedUnsupported);
    mode->SetCalibratedUnsupported(c.calibratedUnsupported);
    EXPECT_STREQ(mode->GetOptionText(0), "Raw");
    EXPECT_STREQ(mode->GetOptionText(1), c.normalized);
    EXPECT_STREQ(mode->GetOptionText(2), c.calibrated);
    EXPECT_LE(widestText(), room + 0.01f);
    const bool marked = c.normalizedUnsupported || c.calibratedUnsupported;
    // Shrunk only while a mark needs it, and back to the style's size without one.
    EXPECT_EQ(mode->GetStyle().valueText.mSize < RadioButtonStyle.valueText.mSize, marked);
  }

  // A marked mode can still be chosen.
  mode->SetCalibratedUnsupported(true);
  host.Frame();
  const IRECT calibrated = mode->GetButtonBounds(2);
  host.Click(calibrated.MW(), calibrated.MH());
  EXPECT_EQ(plugin.GetParam(kParamOutputMode)->Int(), kOutputModeCalibrated);
}
