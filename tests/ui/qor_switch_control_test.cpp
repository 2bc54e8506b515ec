// The editor's switch: the style it derives, the pill track as tall as the handle bitmap, its
// colours off, on and under the mouse, and the handle bitmap at the track's ends.
#include <gtest/gtest.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/ui/editor_test_plugin.h"
#include "ui/editor_protocol.h"
#include "ui/palette.h"
#include "ui/qor_switch_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Checks the style the switch derives and the exact shapes it draws for a value and a mouse
// position. The fixture hosts one switch with the real handle bitmap, which needs the resource
// folder override set first, and turns mouse-over on so that hovering is tracked. A test sets the
// value, moves the mouse through the host, then has Draw record the calls and compares their
// colours, rectangles and order.
struct SwitchEditor {
  SwitchEditor()
  {
    SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
    host.Host(g);
    g.LoadFont("Roboto-Regular", RobotoPath().c_str());
    g.EnableMouseOver(true);
    control = static_cast<QORSwitchControl*>(
        g.AttachControl(new QORSwitchControl(IRECT(131.33f, 237, 218.67f, 289), kParamNoiseGateActive, "Noise Gate",
                                             ControlStyle, g.LoadBitmap("SlideSwitchHandle.png"))));
  }
  ~SwitchEditor() { SetResourceFolderOverride(""); }
  std::vector<DrawCall> Draw()
  {
    RecordingDrawContext rec(&g.GetResources());
    g.DrawControlInto(rec, *control);
    return rec.Drawing();
  }
  EditorTestPlugin plugin;
  FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  HeadlessHost host{platform};
  QORSwitchControl* control = nullptr;
};

} // namespace

TEST(QORSwitchControl, DerivesItsStyleFromTheGivenOne)
{
  // Starts as a copy and the whole styles are compared, so a field not named below has to come
  // through unchanged.
  IVStyle expected = ControlStyle;
  expected.roundness = 0.666f;
  expected.showValue = false;
  expected.emboss = true;
  expected.shadowOffset = 1.5f;
  expected.drawShadows = false;
  expected.colorSpec.SetColor(kFR, COLOR_BLACK);
  expected.frameThickness = 0.5f;
  expected.widgetFrac = 0.5f;
  expected.labelOrientation = EOrientation::South;
  EXPECT_EQ(QORSwitchControl::SwitchStyle(ControlStyle), expected);
  SwitchEditor e;
  EXPECT_EQ(e.control->GetStyle(), expected);
  // y grows downwards: a label top greater than the widget's bottom is below it.
  EXPECT_GT(e.control->GetLabelBounds().T, e.control->GetWidgetBounds().B) << "the label below";
}

TEST(QORSwitchControl, TrackAndHandleFollowTheValueAndTheMouse)
{
  SwitchEditor e;
  const IRECT w = e.control->GetWidgetBounds();
  // The inset of 0.25 is half the 0.5 frame, so the outline's outer edge stays inside the widget.
  // The height of 16 does not depend on the widget's.
  const IRECT track(w.L + 0.25f, w.T + 0.25f, w.R - 0.25f, w.T + 0.25f + 16.0f);
  EXPECT_EQ(e.control->GetTrackRect(w), track);
  const struct {
    double value;
    bool mouseOver;
    IColor inner;
    bool handleRight;
  } cases[] = {
      {0.0, false, COLOR_BLACK, false},
      {1.0, false, AccentColor, true},
      {0.5, false, COLOR_BLACK, true}, // black below the middle, the handle already right
      {1.0, true, AccentColor, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << (c.mouseOver ? " over" : ""));
    e.control->SetValue(c.value);
    e.host.Frame();
    // x = 175 is the middle of the switch, (131.33 + 218.67) / 2; (5, 5) is well outside it.
    e.host.MouseMove(c.mouseOver ? 175.0f : 5.0f, c.mouseOver ? 250.0f : 5.0f);
    ASSERT_EQ(e.control->GetMouseIsOver(), c.mouseOver);
    std::vector<std::pair<IColor, IRECT>> fills;
    IRECT handle;
    for (const DrawCall& call : e.Draw()) {
      if (call.op == "FillRoundRect")
        fills.emplace_back(call.color, call.rect);
      if (call.op == "DrawRoundRect") {
        EXPECT_EQ(call.color, COLOR_BLACK);
        EXPECT_EQ(call.rect, track);
        // Four corner radii, then the frame's thickness.
        EXPECT_EQ(call.args, (std::vector<float>{7, 7, 7, 7, 0.5f}));
      }
      if (call.op == "DrawBitmap") {
        handle = call.rect;
        EXPECT_EQ(call.args, (std::vector<float>{0, 0})) << "unscaled, from its corner";
        EXPECT_FALSE(call.blend.has_value());
      }
    }
    // From back to front: the faint accent over the whole track, a dark copy moved by shadowOffset
    // and drawn although drawShadows is off, then the inner pill. The highlight has to come last,
    // or the inner pill would cover it.
    std::vector<std::pair<IColor, IRECT>> expected = {{AccentColor.WithAlpha(76), track},
                                                      {IColor(60, 0, 0, 0), track.GetTranslated(1.5f, 1.5f)},
                                                      {c.inner, track.GetPadded(-1.5f)}};
    if (c.mouseOver)
      expected.push_back({HighlightColor, track.GetPadded(-1.5f)});
    EXPECT_EQ(fills, expected);
    const IRECT& h = e.control->GetHandleBounds();
    // The handle is 22 units wide and sits flush with one end of its bounds. At 0.5 it is already
    // at the right end, not halfway.
    EXPECT_EQ(handle, c.handleRight ? IRECT(h.R - 22, h.T, h.R, h.B) : IRECT(h.L, h.T, h.L + 22, h.B));
  }
}
