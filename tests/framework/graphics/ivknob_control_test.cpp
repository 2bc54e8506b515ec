// IVKnobControl: event scripts of drags, wheel steps and double clicks against the parameter's
// values and the host's gestures (also when the editor closes mid-drag); the label, widget and
// value areas; the value arc.
#include <functional>
#include <gtest/gtest.h>

#include "framework/graphics/ivknob_control.h"
#include "framework/graphics/recording_draw_context.h"
#include "tests/framework/graphics/support/stock_control_fixture.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// The test plug-in's parameters: Gain -10 .. 10 dB (default 0), Mode "Raw", "Normalized",
// "Calibrated" (default 1).
constexpr int kGain = 0;
// Indexes into the plug-in's parameter list; they also appear as the numbers in the expected log
// lines, such as "begin 2".
constexpr int kMode = 2;
const IRECT kBounds(100, 100, 190, 224);
// kX and kY are the centre of kBounds: (100 + 190) / 2 = 145 and (100 + 224) / 2 = 162.
constexpr float kX = 145;
constexpr float kY = 162;
const IMouseMod kLeft(true);
const IMouseMod kLeftShift(true, false, true);

using Log = std::vector<std::string>;

} // namespace

// Each case starts from a known value, plays one mouse script, and then compares the parameter,
// the knob, its text and the host's log. The full travel is 200 units: 40 up is 0.2 of the 20 dB
// range, so 4 dB. With Shift, 100 down is 0.5 / 10 = 0.05, so -1 dB. A wheel step is 0.01 of the
// range, or 0.2 dB, and a tenth of that with Shift.
TEST(IVKnobControl, DragsWheelStepsAndDoubleClicksSetTheParameterInsideOneGestureEach)
{
  struct Case {
    const char* what;
    int param;
    double start; // normalised
    std::function<void(StockControlEditor&)> script;
    double expected; // the parameter's value
    const char* text;
    // What the host is told, in order. A drag that leaves the value alone still opens and closes a
    // gesture, but a wheel step that changes nothing logs nothing.
    Log log;
  };
  const Log g0{"begin 0", "set 0", "end 0"};
  const Log g2{"begin 2", "set 2", "end 2"};
  // Mode has three states, at 0, 0.5 and 1. A drag of 40 from the middle reaches 0.7, which is
  // nearest to 0.5, so nothing is set; a drag of 60 reaches 0.8, which is nearer to 1, so the last
  // state is chosen.
  const Case cases[] = {
      {"a drag up by a fifth of the travel", kGain, 0.5, [](auto& e) { e.host.Drag(kX, kY, kX, kY - 40); }, 4.0,
       "4.0 dB", g0},
      {"a drag down with Shift is ten times finer", kGain, 0.5,
       [](auto& e) { e.host.Drag(kX, kY, kX, kY + 100, 4, kLeftShift); }, -1.0, "-1.0 dB", g0},
      {"a drag past the top stops at the maximum", kGain, 0.5, [](auto& e) { e.host.Drag(kX, kY, kX, kY - 300); }, 10.0,
       "10.0 dB", g0},
      {"sideways drags do not turn it", kGain, 0.5, [](auto& e) { e.host.Drag(kX, kY, kX + 60, kY); }, 0.0, "0.0 dB",
       Log{"begin 0", "end 0"}},
      {"a right-button drag does nothing", kGain, 0.5,
       [](auto& e) { e.host.Drag(kX, kY, kX, kY - 40, 4, IMouseMod(false, true)); }, 0.0, "0.0 dB", Log{}},
      {"three wheel steps up", kGain, 0.5, [](auto& e) { e.host.Wheel(kX, kY, 3); }, 0.6, "0.6 dB", g0},
      {"a wheel step down with Shift", kGain, 0.5,
       [](auto& e) { e.host.Wheel(kX, kY, -1, IMouseMod(false, false, true)); }, -0.02, "0.0 dB", g0},
      {"a wheel step at the maximum tells the host nothing", kGain, 1.0, [](auto& e) { e.host.Wheel(kX, kY, 1); }, 10.0,
       "10.0 dB", Log{}},
      {"a double click returns to the default", kGain, 0.8,
       [](auto& e) {
         // The start of 0.8 is 6 dB, so the return to 0 dB is visible. The first click opens and
         // closes a gesture without a set; only the second one sets the value.
         e.host.Click(kX, kY);
         e.host.Click(kX, kY);
       },
       0.0, "0.0 dB", Log{"begin 0", "end 0", "begin 0", "set 0", "end 0"}},
      {"a wheel step moves a stepped parameter by one state", kMode, 0.5, [](auto& e) { e.host.Wheel(kX, kY, 1); }, 2.0,
       "Calibrated", g2},
      {"half wheel steps add up to whole states", kMode, 0.5,
       [](auto& e) {
         // The first half step is kept but changes no state and logs nothing. The second completes
         // a whole step, so the log holds a single gesture.
         e.host.Wheel(kX, kY, -0.5f);
         e.host.Wheel(kX, kY, -0.5f);
       },
       0.0, "Raw", g2},
      {"a drag over a stepped parameter snaps to its states", kMode, 0.5,
       [](auto& e) { e.host.Drag(kX, kY, kX, kY - 40); }, 1.0, "Normalized", Log{"begin 2", "end 2"}},
      {"a longer one reaches the next state", kMode, 0.5, [](auto& e) { e.host.Drag(kX, kY, kX, kY - 60); }, 2.0,
       "Calibrated", g2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StockControlEditor e;
    auto* knob = e.Attach(new IVKnobControl(kBounds, c.param));
    e.FromDelegate(c.param, c.start);
    // Reading the log also empties it, so this call drops whatever the setup left there and the
    // later comparison sees the script alone.
    e.Log();
    c.script(e);
    EXPECT_NEAR(e.Param(c.param), c.expected, 1e-9);
    // The knob must hold the value the parameter really took, also after clamping or snapping to a
    // state.
    EXPECT_NEAR(knob->GetValue(), e.plugin.GetParam(c.param)->GetNormalized(), 1e-12);
    EXPECT_STREQ(knob->GetValueStr(), c.text);
    EXPECT_EQ(e.Log(), c.log);
    EXPECT_FALSE(knob->IsDragging());
  }
}

TEST(IVKnobControl, TheCursorHidesDuringADragTheValueTextFollowsItAndClosingEndsTheGesture)
{
  StockControlEditor e;
  auto* knob = e.Attach(new IVKnobControl(kBounds, kGain));
  e.FromDelegate(kGain, 0.5);
  e.host.MouseDown(kX, kY);
  // Ten units up out of 200 is 0.05 of 20 dB, hence the 1.0 dB expected below.
  e.host.MouseMove(kX, kY - 10, kLeft);
  EXPECT_TRUE(knob->IsDragging());
  EXPECT_TRUE(e.platform.cursorHidden);
  EXPECT_STREQ(knob->GetValueStr(), "1.0 dB");
  EXPECT_EQ(e.Log(), (Log{"begin 0", "set 0"})); // the gesture is still open
  e.host.MouseUp(kX, kY - 10);
  EXPECT_FALSE(e.platform.cursorHidden);
  // The previous read emptied the log, so only the end of the gesture is left.
  EXPECT_EQ(e.Log(), (Log{"end 0"}));
  // An editor closed in the middle of a drag leaves no gesture open in the host.
  e.host.MouseDown(kX, kY);
  e.host.MouseMove(kX, kY - 10, kLeft);
  // No mouse-up is sent, so the "end 0" expected next can only come from closing the editor.
  e.host.CloseEditor();
  EXPECT_EQ(e.Log(), (Log{"begin 0", "set 0", "end 0"}));
}

TEST(IVKnobControl, TheWidgetLiesBetweenTheLabelAboveAndTheValueBelowAndAnEmptyLabelIsTheParameterName)
{
  StockControlEditor e;
  auto* named = e.Attach(new IVKnobControl(kBounds, kGain));
  // The shift of 100 is more than the width of 90, so the two knobs do not overlap.
  auto* labelled = e.Attach(new IVKnobControl(kBounds.GetHShifted(100), kMode, "Output mode"));
  EXPECT_STREQ(named->GetLabelStr(), "Gain");
  EXPECT_STREQ(labelled->GetLabelStr(), "Output mode");
  for (IVKnobControl* knob : {named, labelled}) {
    const IRECT& label = knob->GetLabelBounds();
    const IRECT& widget = knob->GetWidgetBounds();
    const IRECT& value = knob->GetValueBounds();
    // The three areas are checked as a stack from top to bottom: the outer edges match the
    // control's exactly, and the inner ones may touch or leave a gap but not overlap.
    EXPECT_EQ(label.T, knob->GetRECT().T);
    EXPECT_LE(label.B, widget.T);
    EXPECT_LE(widget.B, value.T);
    EXPECT_EQ(value.B, knob->GetRECT().B);
    EXPECT_GT(widget.H(), 0.5f * kBounds.H());
  }
}

// The knob turns through 270 degrees, so value 0.25 lies at -135 + 0.25 * 270 = -67.5. The arc is
// given from the smaller angle to the larger, so with the anchor at 0 a value below the middle
// ends at the anchor instead of starting there.
TEST(IVKnobControl, TheValueArcRunsFromTheAnchorToTheValuesAngle)
{
  struct Case {
    double value;
    float anchor;
    float from;
    float to;
  };
  const Case cases[] = {{0.0, -135, -135, -135},
                        {0.25, -135, -135, -67.5f},
                        {1.0, -135, -135, 135},
                        {0.25, 0, -67.5f, 0},
                        {0.75, 0, 0, 67.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value << ", anchor " << c.anchor);
    StockControlEditor e;
    IVStyle style;
    // A colour of its own lets the loop below pick the value arc out from the other arcs drawn.
    style.colorSpec.SetColor(kX1, COLOR_ORANGE);
    auto* knob = e.Attach(new IVKnobControl(kBounds, kGain, "", style, -135, 135, c.anchor, 3));
    knob->SetValueFromDelegate(c.value);
    RecordingDrawContext rec(&e.g->GetResources());
    e.g->DrawControlInto(rec, *knob);
    std::vector<DrawCall> arcs;
    for (const DrawCall& call : rec.Calls("DrawArc")) {
      if (call.color == COLOR_ORANGE)
        arcs.push_back(call);
    }
    // Holds for value 0 too: the arc then has no length but is still drawn once.
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_FLOAT_EQ(arcs[0].args[3], c.from);
    EXPECT_FLOAT_EQ(arcs[0].args[4], c.to);
    // Matches the 3 passed as the last constructor argument.
    EXPECT_FLOAT_EQ(arcs[0].args[5], 3.0f);
    EXPECT_FLOAT_EQ(arcs[0].args[0], knob->GetWidgetBounds().MW());
  }
}
