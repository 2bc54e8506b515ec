// The momentary buttons, IVButtonControl and ISVGButtonControl: a press runs the action (by
// default the click animation, whose end runs the end function), the release lets go; what the
// vector button draws at rest, under the mouse and pressed.
#include <functional>
#include <gtest/gtest.h>

#include "framework/graphics/isvg_button_control.h"
#include "framework/graphics/ivbutton_control.h"
#include "framework/graphics/recording_draw_context.h"
#include "tests/framework/graphics/support/stock_control_fixture.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// The box is 100 wide and 30 high, so its centre, where the mouse events below land, is (150,
// 324).
const IRECT kBounds(100, 309, 200, 339);

} // namespace

// Both button types go through one event script, since they must share the same timing: the action
// runs on the press, the value falls back on the release, and the end function waits for the
// animation.
TEST(StockButtons, APressRunsTheActionAndTheClickAnimationEndsWithTheEndFunction)
{
  struct Case {
    const char* what;
    std::function<IControl*(StockControlEditor&, IActionFunction)> make;
  };
  const Case cases[] = {
      {"IVButtonControl", [](auto&, IActionFunction f) { return new IVButtonControl(kBounds, f, "Load"); }},
      {"ISVGButtonControl", [](auto&, IActionFunction f) { return new ISVGButtonControl(kBounds, f, ISVG(), ISVG()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StockControlEditor e;
    int actions = 0;
    int ended = 0;
    // An action handed to the constructor takes the place of the default one, so the lambda has to
    // start the click animation itself. Without that call there would be no animation whose end
    // could raise the second counter.
    IControl* button = e.Attach(c.make(e, [&](IControl* caller) {
      ++actions;
      DefaultClickActionFunc(caller);
    }));
    button->SetAnimationEndActionFunction([&](IControl*) { ++ended; });
    e.host.MouseDown(kBounds.MW(), kBounds.MH());
    // Checked before the mouse is let go, which proves that the press alone runs the action.
    EXPECT_EQ(actions, 1);
    EXPECT_GT(button->GetValue(), 0.5); // pressed
    e.host.MouseUp(kBounds.MW(), kBounds.MH());
    EXPECT_EQ(button->GetValue(), 0.0);
    e.Step(DEFAULT_ANIMATION_DURATION);
    // A step of exactly the full duration does not finish the animation yet; the clock has to pass
    // it, which the extra step of 1 does.
    EXPECT_EQ(ended, 0);
    e.Step(1);
    EXPECT_EQ(ended, 1);
    // A quick second press is a press again.
    e.host.Click(kBounds.MW(), kBounds.MH());
    // One press above and two clicks here make three actions.
    e.host.Click(kBounds.MW(), kBounds.MH());
    EXPECT_EQ(actions, 3);
  }
}

TEST(StockButtons, TheVectorButtonShowsRestHoverAndPressedAndItsLabelInside)
{
  IVStyle style;
  // With shadows off, the recorded round rectangles are the button's own fills, and the three
  // distinct colours set below tell which state painted each one.
  style.drawShadows = false;
  style.colorSpec.SetColor(kFG, COLOR_GRAY);
  style.colorSpec.SetColor(kPR, COLOR_BLUE);
  style.colorSpec.SetColor(kHL, COLOR_YELLOW);
  struct Case {
    const char* what;
    std::function<void(StockControlEditor&)> state;
    // Expected fills in drawing order: the highlight goes over the resting colour, while a press
    // replaces both with a single fill.
    std::vector<IColor> fills;
  };
  const Case cases[] = {
      {"at rest", [](auto&) {}, {COLOR_GRAY}},
      {"under the mouse", [](auto& e) { e.host.MouseMove(kBounds.MW(), kBounds.MH()); }, {COLOR_GRAY, COLOR_YELLOW}},
      {"pressed", [](auto& e) { e.host.MouseDown(kBounds.MW(), kBounds.MH()); }, {COLOR_BLUE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StockControlEditor e;
    auto* button = e.Attach(new IVButtonControl(kBounds, nullptr, "Select model...", style));
    button->SetTooltip("The model file");
    c.state(e);
    RecordingDrawContext rec(&e.g->GetResources());
    e.g->DrawControlInto(rec, *button);
    std::vector<IColor> fills;
    for (const DrawCall& call : rec.Calls("FillRoundRect"))
      fills.push_back(call.color);
    EXPECT_EQ(fills, c.fills);
    const std::vector<DrawCall> texts = rec.Calls("DrawText");
    // Stops the test here if the count is off, because the next lines index the first text.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Select model...");
    EXPECT_TRUE(button->GetWidgetBounds().Contains(texts[0].rect));
    EXPECT_STREQ(button->GetTooltip(), "The model file");
  }
  // A new label is drawn at once.
  StockControlEditor e;
  auto* button = e.Attach(new IVButtonControl(kBounds, nullptr, "Select model...", style));
  // A frame is painted first, so that the dirty flag checked below comes from the new label and
  // not from attaching the button.
  e.host.Frame();
  button->SetLabelStr("(FAILED) Amp.qor");
  EXPECT_TRUE(button->IsDirty());
  RecordingDrawContext rec(&e.g->GetResources());
  e.g->DrawControlInto(rec, *button);
  EXPECT_EQ(rec.Calls("DrawText").at(0).text, "(FAILED) Amp.qor");
}
