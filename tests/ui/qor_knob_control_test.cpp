// The editor's knob: the value arc under the bitmap, the pointer dot at the value's angle and its
// hover colour, the bitmap square that follows the widget's width, the label from the parameter,
// the bitmap for the screen scale, and the panel only a knob with a background colour draws.
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/ui/editor_test_plugin.h"
#include "ui/editor_protocol.h"
#include "ui/palette.h"
#include "ui/qor_knob_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Attaches knobs to an editor with a test plug-in, which supplies the parameters, and turns a
// drawing into a list of calls the tests compare by order, colour and geometry. The expected
// numbers are worked out from the widget's bounds, so they follow the layout instead of repeating
// it. The resource folder is set before a knob's bitmap is loaded, and mouse-over is switched on
// so that a move can reach the hover state.
struct KnobEditor {
  KnobEditor()
  {
    SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
    host.Host(g);
    g.LoadFont("Roboto-Regular", RobotoPath().c_str());
    g.EnableMouseOver(true);
  }
  ~KnobEditor() { SetResourceFolderOverride(""); }
  QORKnobControl* Attach(const IRECT& bounds, int paramIdx, const char* label = "")
  {
    return static_cast<QORKnobControl*>(
        g.AttachControl(new QORKnobControl(bounds, paramIdx, label, g.LoadBitmap("KnobBackground.png"))));
  }
  std::vector<DrawCall> Draw(IControl& control)
  {
    RecordingDrawContext rec(&g.GetResources());
    g.DrawControlInto(rec, control);
    return rec.Drawing();
  }
  EditorTestPlugin plugin;
  FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  HeadlessHost host{platform};
};

// Keeps the calls in drawing order, so that the first match is the one painted first.
std::vector<DrawCall> Only(const std::vector<DrawCall>& calls, const std::string& op)
{
  std::vector<DrawCall> out;
  for (const DrawCall& c : calls) {
    if (c.op == op)
      out.push_back(c);
  }
  return out;
}

} // namespace

TEST(QORKnobControl, DrawsTheArcUnderTheBitmapAndTheDotAtTheValue)
{
  KnobEditor e;
  QORKnobControl* knob = e.Attach(IRECT(48, 103, 135.33f, 227), kParamInput);
  EXPECT_STREQ(knob->GetLabelStr(), "Input") << "an empty label shows the parameter's name";
  EXPECT_FLOAT_EQ(knob->GetInnerPointerFrac(), 0.55f);
  const IRECT w = knob->GetWidgetBounds();
  const float r = QORKnobControl::ArcRadius(w.W(), w.H());
  // Half the shorter side, less 1, times 0.73: a widget 80 wide and 100 high gives 39 * 0.73 =
  // 28.47.
  EXPECT_FLOAT_EQ(r, (std::min(w.W(), w.H()) * 0.5f - 1.0f) * 0.73f);

  // The value spreads over 270 degrees from -135, so 0.5 gives -135 + 135 = 0, which is straight
  // up.
  const struct {
    double value;
    float arcEnd;
    float dotAngle;
  } cases[] = {{0.0, -135.0f, -135.0f}, {0.5, 0.0f, 0.0f}, {1.0, 135.0f, 135.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    knob->SetValue(c.value);
    const auto calls = e.Draw(*knob);
    // Arc, then bitmap, then the dot: the bitmap's transparent ring shows the arc.
    std::vector<std::string> order;
    // Drops the other calls, such as the circles that build the dot's path, so that just the
    // painting order is compared.
    for (const DrawCall& call : calls) {
      if (call.op == "DrawArc" || call.op == "DrawFittedBitmap" || call.op == "PathFill" || call.op == "PathStroke")
        order.push_back(call.op);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"DrawArc", "DrawFittedBitmap", "PathFill", "PathStroke"}));
    const DrawCall arc = Only(calls, "DrawArc").at(0);
    EXPECT_EQ(arc.color, AccentColor);
    // The arc's centre lies half a unit to the right of the widget's, while the dot below turns
    // around the widget's own centre.
    EXPECT_EQ(arc.args, (std::vector<float>{w.MW() + 0.5f, w.MH(), r, -135.0f, c.arcEnd, 2.0f}));
    const DrawCall bitmap = Only(calls, "DrawFittedBitmap").at(0);
    EXPECT_EQ(bitmap.text, "KnobBackground.png");
    EXPECT_FALSE(bitmap.blend.has_value());
    EXPECT_FLOAT_EQ(bitmap.rect.W(), w.W());
    EXPECT_FLOAT_EQ(bitmap.rect.H(), w.W()) << "a square as wide as the widget";
    EXPECT_FLOAT_EQ(bitmap.rect.MH(), w.MH());

    const auto circles = Only(calls, "PathCircle");
    // One circle is for the fill and one for the outline.
    ASSERT_EQ(circles.size(), 2u);
    // The knob counts degrees from the top and cosine and sine from the right, hence the 90 taken
    // off. With y growing downwards, value 0.5 gives t = -90 degrees, a sine of -1, and a dot
    // right above the centre.
    const float t = (c.dotAngle - 90.0f) / 180.0f * std::numbers::pi_v<float>;
    EXPECT_NEAR(circles[0].args[0], w.MW() + 0.55f * r * std::cos(t), 1e-4);
    EXPECT_NEAR(circles[0].args[1], w.MH() + 0.55f * r * std::sin(t), 1e-4);
    EXPECT_EQ(circles[0].args[2], 3.0f);
    const DrawCall fill = Only(calls, "PathFill").at(0);
    EXPECT_EQ(fill.pattern.mType, EPatternType::Radial);
    EXPECT_EQ(fill.pattern.mRadius, 4.0f);
    // The colour stays solid to 0.8 * 4 = 3.2 units, beyond the circle's radius of 3, so the fade
    // does not reach inside the dot.
    EXPECT_EQ(fill.pattern.mStops,
              (std::vector<IColorStop>{{AccentColor, 0.0f}, {AccentColor, 0.8f}, {COLOR_TRANSPARENT, 1.0f}}));
    const DrawCall outline = Only(calls, "PathStroke").at(0);
    EXPECT_EQ(outline.color, IColor(127, 0, 0, 0));
    EXPECT_EQ(outline.args, std::vector<float>{1.0f});
    EXPECT_TRUE(Only(calls, "FillRoundRect").empty()) << "no panel on a transparent background";
  }
}

TEST(QORKnobControl, HoverTurnsOnlyTheDotLighter)
{
  KnobEditor e;
  QORKnobControl* knob = e.Attach(IRECT(48, 103, 135.33f, 227), kParamInput);
  const auto before = e.Draw(*knob);
  e.host.MouseMove(90, 165);
  ASSERT_TRUE(knob->GetMouseIsOver());
  const auto after = e.Draw(*knob);
  // The lists are compared index by index, so hovering must neither add nor drop a call.
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].op);
    // The dot's colour sits in the stops of its pattern, so it is read there; the other calls are
    // compared by their plain colour.
    if (before[i].op == "PathFill")
      EXPECT_EQ(after[i].pattern.GetStop(0).mColor, IColor(255, 105, 158, 255));
    else
      EXPECT_EQ(before[i].color, after[i].color);
  }
}

TEST(QORKnobControl, AWideWidgetGetsABitmapTallerThanItselfAndTheArcFollowsTheShorterSide)
{
  KnobEditor e;
  QORKnobControl* knob = e.Attach(IRECT(0, 0, 200, 100), kParamSlim, "Slim");
  EXPECT_STREQ(knob->GetLabelStr(), "Slim");
  const IRECT w = knob->GetWidgetBounds();
  // Without a widget wider than high the two sizes below could not be told apart.
  ASSERT_GT(w.W(), w.H());
  const auto calls = e.Draw(*knob);
  const DrawCall bitmap = Only(calls, "DrawFittedBitmap").at(0);
  // The bitmap's square follows the width even where that is the longer side, and so reaches above
  // and below the widget.
  EXPECT_FLOAT_EQ(bitmap.rect.H(), w.W());
  EXPECT_FLOAT_EQ(Only(calls, "DrawArc").at(0).args[2], (w.H() * 0.5f - 1.0f) * 0.73f);
}

TEST(QORKnobControl, ABackgroundColourMakesAPanelAndTheBitmapFollowsTheScreenScale)
{
  KnobEditor e;
  QORKnobControl* knob = e.Attach(IRECT(250, 128, 350, 272), kParamSlim, "Slim");
  // The panel depends on this colour; the style's own background is fully transparent.
  knob->SetColor(kBG, PanelColor);
  const auto panel = Only(e.Draw(*knob), "FillRoundRect");
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_EQ(panel[0].color, PanelColor);
  // The knob's bounds less half a unit on each side.
  EXPECT_EQ(panel[0].rect, IRECT(250.5f, 128.5f, 349.5f, 271.5f));

  EXPECT_EQ(knob->GetBitmap().GetScale(), 1);
  e.platform.screenScale = 2.0f;
  e.g.SetScreenScale(2.0f);
  // The knob has to change its bitmap when the scale changes after it was attached.
  EXPECT_EQ(knob->GetBitmap().GetScale(), 2);
  EXPECT_EQ(knob->GetBitmap().W(), 88.0f) << "the same size in editor units";
  e.g.SetScreenScale(1.5f);
  // Cutting 1.5 down would give the 1x bitmap, which would then be drawn enlarged.
  EXPECT_EQ(knob->GetBitmap().GetScale(), 2) << "rounded up";
}
