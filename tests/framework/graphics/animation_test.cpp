// Animations on the platform clock: the default click action's 100 ms animation and its end
// function, progress, a 0 ms animation, chaining from an end function, and redraws while running.
#include <gtest/gtest.h>

#include "framework/graphics/headless_host.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/probe_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Drives the animations of one ProbeControl through a HeadlessHost whose time comes from a
// FakePlatform, so each test sets exactly how many milliseconds pass. SetUp hosts the graphics,
// attaches the control and draws a first frame; Step then moves the clock before drawing, because
// an animation advances, and its end function runs, as part of a frame. The tests compare
// progress, draw counts and end calls between such steps.
class Animation : public ::testing::Test {
protected:
  void SetUp() override
  {
    host.Host(g);
    control = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(0, 0, 50, 50), "A", log)));
    host.Frame();
  }
  void Step(double ms)
  {
    platform.AdvanceMs(ms);
    host.Frame();
  }

  // Declared before host, whose initialiser takes it: members are built in declaration order.
  FakePlatform platform;
  IGraphics g{nullptr, 200, 100};
  HeadlessHost host{platform};
  EventLog log;
  ProbeControl* control = nullptr;
};

} // namespace

TEST_F(Animation, TheDefaultClickRunsAHundredMillisecondsThenTheEndFunctionOnce)
{
  int ended = 0;
  control->SetActionFunction(DefaultClickActionFunc);
  control->SetAnimationEndActionFunction([&](IControl*) { ++ended; });
  // Passing true triggers the action function, and that is what installs the animation checked
  // next.
  control->SetDirty(true);
  ASSERT_TRUE(control->GetAnimationFunction());
  EXPECT_DOUBLE_EQ(control->GetAnimationDuration(), DEFAULT_ANIMATION_DURATION);
  const int draws = control->draws;
  Step(40);
  EXPECT_NEAR(control->GetAnimationProgress(), 0.4, 1e-9);
  Step(60); // exactly at the end: not yet past it
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(control->draws, draws + 2); // redrawn at every frame while it runs
  // Now 101 ms of 100 have passed, so progress is above 1 and the animation ends.
  Step(1);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(control->GetAnimationFunction());
  EXPECT_EQ(control->GetAnimationProgress(), 0.0);
  Step(16);
  Step(16);
  EXPECT_EQ(ended, 1);
  const int settled = control->draws;
  Step(16);
  EXPECT_EQ(control->draws, settled); // at rest again
}

TEST_F(Animation, AZeroMillisecondAnimationEndsAtItsFirstStepWithAFiniteProgress)
{
  std::vector<double> seen;
  int ended = 0;
  control->SetAnimationEndActionFunction([&](IControl*) { ++ended; });
  control->SetAnimation(
      [&](IControl* c) {
        seen.push_back(c->GetAnimationProgress());
        if (c->GetAnimationProgress() > 1.0)
          c->OnEndAnimation();
      },
      0.0);
  // Dividing 0 ms by 0 ms would give NaN, which fails the test above 1.0, and the animation would
  // never end.
  host.Frame(); // no time has passed at all
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(std::isfinite(seen[0]));
  EXPECT_GT(seen[0], 1.0);
  EXPECT_LT(seen[0], 1.0 + 1e-9);
  EXPECT_EQ(ended, 1);
  host.Frame();
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(Animation, AnEndFunctionMayStartTheNextAnimation)
{
  int phase = 0;
  control->SetAnimationEndActionFunction([&](IControl* c) {
    if (++phase == 1)
      c->SetAnimation(DefaultAnimationFunc, 50);
  });
  control->SetAnimation(DefaultAnimationFunc, 30);
  Step(31);
  EXPECT_EQ(phase, 1);
  // Ending the 30 ms animation must not clear the one its end function has just installed.
  ASSERT_TRUE(control->GetAnimationFunction());
  Step(30);
  EXPECT_EQ(phase, 1);
  // 30 + 21 = 51 ms of the second animation's 50.
  Step(21);
  EXPECT_EQ(phase, 2);
  EXPECT_FALSE(control->GetAnimationFunction());
}
