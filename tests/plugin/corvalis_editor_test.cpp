// The engine's editor handlers on a stand-in layout: the Threshold knob, the EQ knobs and the
// cabinet browser follow the noise-gate, tone-stack and cabinet switches, from the moment the
// editor opens (also when it opens with the switches off) and for every later change.
#include <gtest/gtest.h>
#include <thread>

#include "framework/graphics/headless_host.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/plugin/corvalis_test_host.h"

using namespace iplug::igraphics;
using corvalis_test::Host;

namespace {

class Stand : public IControl {
public:
  explicit Stand(int paramIdx)
      : IControl(IRECT(0, 0, 10, 10), paramIdx)
  {
  }
  void Draw(IGraphics& g) override { g.FillRect(COLOR_GRAY, mRECT, &mBlend); }
};

// The controls the handlers look for, bound and tagged as the real layout binds and tags them.
struct StandInLayout {
  void Install(Corvalis& plugin)
  {
    plugin.mMakeGraphicsFunc = [&plugin] { return new IGraphics(&plugin, 600, 400, 60); };
    plugin.mLayoutFunc = [this](IGraphics* g) {
      input = g->AttachControl(new Stand(kParamInput));
      threshold = g->AttachControl(new Stand(kParamThreshold));
      for (int p : {kParamBass, kParamMiddle, kParamTreble})
        eq.push_back(g->AttachControl(new Stand(p), iplug::kNoTag, "EQ_KNOBS"));
      irToggle = g->AttachControl(new Stand(kParamIRToggle));
      irBrowser = g->AttachControl(new Stand(iplug::kNoParameter), kTagIRBrowser);
      modelBrowser = g->AttachControl(new Stand(iplug::kNoParameter), kTagModelBrowser);
    };
  }
  std::vector<bool> Disabled() const
  {
    return {threshold->IsDisabled(), eq[0]->IsDisabled(), eq[1]->IsDisabled(),       eq[2]->IsDisabled(),
            irBrowser->IsDisabled(), input->IsDisabled(), modelBrowser->IsDisabled()};
  }
  IControl* input = nullptr;
  IControl* threshold = nullptr;
  std::vector<IControl*> eq;
  IControl* irToggle = nullptr;
  IControl* irBrowser = nullptr;
  IControl* modelBrowser = nullptr;
};

} // namespace

TEST(CorvalisEditor, TheThreeSwitchesOffAtOpenDisableTheirControls)
{
  Host host;
  StandInLayout layout;
  layout.Install(host.Plugin());
  for (int p : {kParamNoiseGateActive, kParamToneStack, kParamIRToggle})
    host.SetParam(p, 0.0);
  host.Idle(); // announced while no editor is open: nothing to change yet
  kestrane::testing::FakePlatform platform;
  HeadlessHost headless(platform);
  ASSERT_NE(headless.OpenEditor(host.Plugin()), nullptr);
  // Threshold, the three EQ knobs and the cabinet browser; Input and the model browser stay.
  EXPECT_EQ(layout.Disabled(), (std::vector<bool>{true, true, true, true, true, false, false}));
  headless.Frame();
  EXPECT_FLOAT_EQ(layout.threshold->GetBlend().mWeight, GRAYED_ALPHA);
  headless.CloseEditor();

  // Reopened with everything on, nothing is disabled.
  for (int p : {kParamNoiseGateActive, kParamToneStack, kParamIRToggle})
    host.SetParam(p, 1.0);
  host.Idle();
  layout.eq.clear();
  ASSERT_NE(headless.OpenEditor(host.Plugin()), nullptr);
  EXPECT_EQ(layout.Disabled(), std::vector<bool>(7, false));
}

TEST(CorvalisEditor, EveryLaterChangeOfASwitchFollowsWhateverItsSource)
{
  Host host;
  StandInLayout layout;
  layout.Install(host.Plugin());
  kestrane::testing::FakePlatform platform;
  HeadlessHost headless(platform);
  ASSERT_NE(headless.OpenEditor(host.Plugin()), nullptr);
  Corvalis& plugin = host.Plugin();

  plugin.SendParameterValueFromUI(kParamToneStack, 0.0); // the user
  EXPECT_EQ(layout.Disabled(), (std::vector<bool>{false, true, true, true, false, false, false}));
  std::thread([&] { host.SetParam(kParamNoiseGateActive, 0.0); }).join(); // host automation
  EXPECT_FALSE(layout.threshold->IsDisabled());                           // not before the GUI thread's tick
  host.Idle();
  EXPECT_TRUE(layout.threshold->IsDisabled());
  layout.irToggle->SetValueFromUserInput(0.0); // the cabinet switch's own control
  EXPECT_TRUE(layout.irBrowser->IsDisabled());
  EXPECT_EQ(plugin.GetParam(kParamIRToggle)->Value(), 0.0);

  plugin.SendParameterValueFromUI(kParamToneStack, 1.0);
  std::thread([&] { host.SetParam(kParamNoiseGateActive, 1.0); }).join();
  host.Idle();
  layout.irToggle->SetValueFromUserInput(1.0);
  EXPECT_EQ(layout.Disabled(), std::vector<bool>(7, false));

  headless.CloseEditor();
  plugin.SendParameterValueFromUI(kParamToneStack, 0.0); // no editor: nothing is touched
  EXPECT_EQ(plugin.GetUI(), nullptr);
}
