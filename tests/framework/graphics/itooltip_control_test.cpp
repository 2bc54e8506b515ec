// The editor's tooltip, attached by enabling tooltips: it appears after the delay, also over a
// disabled control whose flags allow mouse-over, breaks into lines at "\n", wraps long lines and
// stays inside the editor.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/itooltip_control.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/probe_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

class Tooltip : public ::testing::Test {
protected:
  void SetUp() override
  {
    host.Host(g);
    g.LoadFont("Roboto-Regular", RobotoPath().c_str());
    // Must come before the lookup below, since enabling tooltips is what attaches the control.
    g.EnableTooltips(true);
    // The cast gives null for a missing control or one of another type, which the first test
    // asserts against.
    tooltip = dynamic_cast<ITooltipControl*>(g.GetTooltipControl());
  }
  // The probe is added after the tooltip control, which must still work for controls attached
  // later.
  ProbeControl* Add(const IRECT& r, const char* tip)
  {
    auto* c = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(r, "C", log)));
    c->SetTooltip(tip);
    return c;
  }
  // Moves there and rests past the delay.
  void RestAt(float x, float y)
  {
    // The order is needed: the move starts the wait, the clock then passes the delay by 50 ms, and
    // the frame is where the tooltip gets to appear.
    host.MouseMove(x, y);
    platform.AdvanceMs(kDefaultTooltipDelayMs + 50.0);
    host.Frame();
  }

  TestPlugin plugin;
  FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  HeadlessHost host{platform};
  EventLog log;
  ITooltipControl* tooltip = nullptr;
};

} // namespace

TEST_F(Tooltip, ADisabledControlShowsItsTooltipWhenItsFlagsAllowMouseOver)
{
  ASSERT_NE(tooltip, nullptr);
  ProbeControl* knob = Add(IRECT(100, 100, 200, 200), "Bass");
  knob->SetDisabled(true);
  // Disabled with its flags left as they were, the control shows no tooltip even after the full
  // delay.
  RestAt(150, 150);
  EXPECT_TRUE(tooltip->IsHidden());

  knob->SetMouseOverWhenDisabled(true);
  knob->SetMouseEventsWhenDisabled(true);
  // A small move inside the control makes the editor look again at what is under the mouse, now
  // with the new flags, and starts a new wait.
  host.MouseMove(151, 150);
  platform.AdvanceMs(kDefaultTooltipDelayMs - 50.0);
  host.Frame();
  EXPECT_TRUE(tooltip->IsHidden()); // not yet
  // Together with the step before, this makes the delay plus 50 ms.
  platform.AdvanceMs(100.0);
  host.Frame();
  ASSERT_FALSE(tooltip->IsHidden());
  EXPECT_EQ(tooltip->GetLines(), (std::vector<std::string>{"Bass"}));
  // Drawn: its panel is lighter than the black editor behind it.
  const IRECT panel = tooltip->GetPanel();
  // Close to the left edge at half height, to read the panel's background and not a letter.
  const IColor inside = host.Pixel(panel.L + 3.0f, panel.MH());
  EXPECT_GT(inside.R, 30);
  // Leaves the knob, which ends at 200. The tooltip must go at once, without waiting for a frame.
  host.MouseMove(400, 300);
  EXPECT_TRUE(tooltip->IsHidden());
}

TEST_F(Tooltip, LinesBreakAtNewlinesWrapWhenLongAndThePanelStaysInsideTheEditor)
{
  const std::string sentence = "The analog level, in dBu RMS, that corresponds to digital level of 0 dBFS peak in the "
                               "host as its signal enters this plugin.";
  struct Case {
    const char* what;
    std::string text;
    float x, y; // where the mouse rests
    size_t minLines, maxLines;
    bool above; // the panel sits above the pointer
  };
  // The corner case rests 5 units from the bottom edge, where three lines cannot fit below the
  // pointer. Where wrapping depends on the font's widths, the line count is given as a range.
  const Case cases[] = {
      {"two lines, below the pointer", "Line one\nline two", 50, 50, 2, 2, false},
      {"an empty line is kept", "a\n\nb", 50, 50, 3, 3, false},
      {"at the bottom right corner: above and inside", "Raw\nNormalized\nCalibrated", 595, 395, 3, 3, true},
      {"a long sentence wraps", sentence, 300, 200, 2, 4, false},
      {"a word longer than a line is cut", std::string(300, 'x'), 10, 10, 2, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own editor, because its probe covers the whole page and would lie over the
    // one before. Only the plugin, the clock and the log are shared.
    IGraphics graphics(&plugin, 600, 400);
    HeadlessHost h(platform);
    h.Host(graphics);
    graphics.LoadFont("Roboto-Regular", RobotoPath().c_str());
    graphics.EnableTooltips(true);
    graphics.AttachControl(new ProbeControl(graphics.GetBounds(), "Page", log))->SetTooltip(c.text.c_str());
    h.MouseMove(c.x, c.y);
    // Has to be longer than the default delay, or the assertion below fails.
    platform.AdvanceMs(1000.0);
    h.Frame();
    auto* tip = dynamic_cast<ITooltipControl*>(graphics.GetTooltipControl());
    ASSERT_FALSE(tip->IsHidden());
    EXPECT_GE(tip->GetLines().size(), c.minLines);
    EXPECT_LE(tip->GetLines().size(), c.maxLines);
    // Wrapping may drop the space at a break, so spaces and newlines are removed from both sides
    // before comparing. An empty line adds nothing here and is covered by the line count alone.
    std::string rejoined;
    for (const std::string& line : tip->GetLines())
      rejoined += line;
    std::string expected = c.text;
    std::erase(expected, '\n');
    std::erase(rejoined, ' ');
    std::erase(expected, ' ');
    EXPECT_EQ(rejoined, expected); // nothing lost in the wrapping
    const IRECT panel = tip->GetPanel();
    // The panel keeps 4 units from every edge, so it lies within 4 to 596 across and 4 to 396
    // down.
    EXPECT_TRUE(graphics.GetBounds().GetPadded(-4.0f).Contains(panel)) << panel;
    EXPECT_TRUE(graphics.GetBounds().Contains(tip->GetRECT()));
    EXPECT_LE(panel.W(), 400.0f);
    // Compares two truth values, so it checks both ways: a panel expected below must not end above
    // the pointer.
    EXPECT_EQ(panel.B <= c.y, c.above) << panel;
    for (const std::string& line : tip->GetLines()) {
      IRECT box = panel;
      EXPECT_LE(graphics.MeasureText(IText(13.0f), line.c_str(), box), panel.W()) << line;
    }
  }
}
