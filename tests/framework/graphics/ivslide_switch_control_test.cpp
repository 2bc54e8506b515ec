// IVSlideSwitchControl on the fake clock: the handle slides to its other end whatever changes the
// value, turns round halfway, jumps while the switch is not on screen; the click's gesture; the
// order of the two drawing slots.
#include <functional>
#include <gtest/gtest.h>

#include "framework/graphics/ivslide_switch_control.h"
#include "tests/framework/graphics/support/stock_control_fixture.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

constexpr int kSwitch = 1; // the test plug-in's bool parameter
const IRECT kBounds(100, 100, 188, 152);

// The track a handle travels along: the widget inside the frame and the shadow.
IRECT Travel(const IVSlideSwitchControl& s) { return s.GetAdjustedHandleBounds(s.GetWidgetBounds()); }

class RecordingSwitch : public IVSlideSwitchControl {
public:
  using IVSlideSwitchControl::IVSlideSwitchControl;
  std::vector<std::string> slots;
  IRECT handle;

protected:
  void DrawHandle(IGraphics& g, const IRECT& bounds) override
  {
    slots.push_back("handle");
    handle = bounds;
    IVSlideSwitchControl::DrawHandle(g, bounds);
  }
  void DrawTrack(IGraphics& g, const IRECT& bounds) override
  {
    slots.push_back("track");
    IVSlideSwitchControl::DrawTrack(g, bounds);
  }
};

} // namespace

TEST(IVSlideSwitchControl, TheHandleSlidesToTheOtherEndWhateverChangesTheValue)
{
  struct Case {
    const char* what;
    std::function<void(StockControlEditor&)> change;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"a click", [](auto& e) { e.host.Click(kBounds.MW(), kBounds.MH()); }, {"begin 1", "set 1", "end 1"}},
      {"the plug-in", [](auto& e) { e.FromDelegate(kSwitch, 1.0); }, {}},
      {"the host", [](auto& e) { e.FromHost(kSwitch, 1.0); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StockControlEditor e;
    auto* s = e.Attach(new RecordingSwitch(kBounds, kSwitch, "Switch"));
    e.host.Frame();
    const IRECT travel = Travel(*s);
    EXPECT_EQ(s->GetHandleBounds().L, travel.L);
    EXPECT_FLOAT_EQ(s->GetHandleBounds().W(), 0.5f * travel.W());
    EXPECT_EQ(s->slots, (std::vector<std::string>{"track", "handle"}));

    c.change(e);
    EXPECT_EQ(e.Param(kSwitch), 1.0);
    EXPECT_EQ(e.Log(), c.log);
    EXPECT_EQ(s->GetHandlePosition(), 0.0); // not before the next frame
    e.Step(50);
    EXPECT_NEAR(s->GetHandlePosition(), 0.5, 1e-9); // eased: halfway at half time
    EXPECT_FLOAT_EQ(s->handle.L, travel.L + 0.25f * travel.W());
    e.Step(51);
    EXPECT_EQ(s->GetHandlePosition(), 1.0);
    EXPECT_EQ(s->handle.R, travel.R);
    EXPECT_FALSE(s->GetAnimationFunction());
    const int painted = e.host.PaintedFrames();
    e.Step(16);
    EXPECT_EQ(e.host.PaintedFrames(), painted); // at rest
  }
}

TEST(IVSlideSwitchControl, AQuickSecondClickTurnsTheHandleRoundFromWhereItIs)
{
  StockControlEditor e;
  auto* s = e.Attach(new IVSlideSwitchControl(kBounds, kSwitch));
  e.host.Frame();
  e.host.Click(kBounds.MW(), kBounds.MH());
  e.Step(30);
  const double turn = s->GetHandlePosition();
  ASSERT_GT(turn, 0.0);
  ASSERT_LT(turn, 1.0);
  e.host.Click(kBounds.MW(), kBounds.MH());
  EXPECT_EQ(e.Param(kSwitch), 0.0);
  e.Step(1);
  EXPECT_LT(s->GetHandlePosition(), turn);
  EXPECT_GT(s->GetHandlePosition(), 0.0);
  e.Step(IVSlideSwitchControl::kSlideMs);
  EXPECT_EQ(s->GetHandlePosition(), 0.0);
  EXPECT_EQ(e.Log(), (std::vector<std::string>{"begin 1", "set 1", "end 1", "begin 1", "set 1", "end 1"}));
}

TEST(IVSlideSwitchControl, ASwitchNotYetDrawnOrHiddenPutsItsHandleThereAtOnce)
{
  StockControlEditor e;
  auto* fresh = e.Attach(new IVSlideSwitchControl(kBounds, kSwitch));
  auto* hidden = e.Attach(new IVSlideSwitchControl(kBounds.GetVShifted(100), kSwitch));
  e.FromDelegate(kSwitch, 1.0); // as an opening editor shows the saved values
  EXPECT_EQ(fresh->GetHandlePosition(), 1.0);
  EXPECT_EQ(fresh->GetHandleBounds().R, Travel(*fresh).R);
  EXPECT_FALSE(fresh->GetAnimationFunction());

  e.host.Frame();
  hidden->Hide(true);
  e.FromDelegate(kSwitch, 0.0);
  EXPECT_EQ(hidden->GetHandlePosition(), 0.0);
  EXPECT_FALSE(hidden->GetAnimationFunction());
  EXPECT_TRUE(fresh->GetAnimationFunction()); // on screen: it slides
  // Hiding halfway through a slide ends it where it was going.
  e.Step(50);
  fresh->Hide(true);
  EXPECT_EQ(fresh->GetHandlePosition(), 0.0);
  EXPECT_FALSE(fresh->GetAnimationFunction());
}
