// Containers: children attached during the parent's attach follow it in the drawing order;
// Hide and SetDisabled reach them through their own overrides; the container takes no mouse.
#include <gtest/gtest.h>

#include "framework/graphics/icontainer_base.h"
#include "framework/graphics/igraphics.h"
#include "tests/framework/graphics/support/probe_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// A child whose Hide keeps it hidden while it has nothing to show, like the model information.
class StubbornChild : public ProbeControl {
public:
  using ProbeControl::ProbeControl;
  void Hide(bool hide) override { ProbeControl::Hide(hide || empty); }
  bool empty = true;
};

class Panel : public IContainerBase {
public:
  Panel(const IRECT& bounds, EventLog& log, bool nested)
      : IContainerBase(bounds)
      , mLog(log)
      , mNested(nested)
  {
  }
  void OnAttached() override
  {
    AddChildControl(new ProbeControl(mRECT.GetFromTop(0.5f * mRECT.H()), "First", mLog), 7);
    if (mNested)
      AddChildControl(new Panel(mRECT.GetFromBottom(0.5f * mRECT.H()), mLog, false));
    stubborn = static_cast<StubbornChild*>(AddChildControl(new StubbornChild(mRECT, "Stubborn", mLog)));
  }
  StubbornChild* stubborn = nullptr;

private:
  EventLog& mLog;
  bool mNested;
};

} // namespace

TEST(IContainerBase, ChildrenFollowTheParentAndShareItsHiddenAndDisabledStates)
{
  IGraphics g(nullptr, 200, 100);
  EventLog log;
  g.AttachControl(new ProbeControl(IRECT(0, 0, 200, 100), "Before", log));
  auto* panel = static_cast<Panel*>(g.AttachControl(new Panel(IRECT(0, 0, 200, 100), log, true)));
  auto* after = g.AttachControl(new ProbeControl(IRECT(0, 0, 10, 10), "After", log));
  // Before, Panel, First, inner Panel, its First (tag 7 taken: none), its Stubborn, Stubborn, After.
  ASSERT_EQ(g.NControls(), 8);
  EXPECT_EQ(g.GetControl(1), panel);
  EXPECT_EQ(g.GetControl(2), panel->GetChild(0));
  EXPECT_EQ(g.GetControlWithTag(7), panel->GetChild(0));
  EXPECT_EQ(g.GetControl(3), panel->GetChild(1));
  EXPECT_EQ(g.GetControl(6), panel->stubborn);
  EXPECT_EQ(g.GetControl(7), after);
  EXPECT_EQ(panel->NChildren(), 3);
  EXPECT_EQ(panel->GetChild(3), nullptr);
  EXPECT_EQ(panel->GetChild(0)->GetParent(), panel);
  auto* inner = static_cast<Panel*>(panel->GetChild(1));

  panel->Hide(true);
  for (int i = 1; i < 7; ++i)
    EXPECT_TRUE(g.GetControl(i)->IsHidden()) << i;
  EXPECT_FALSE(after->IsHidden());
  panel->Hide(false);
  EXPECT_FALSE(inner->GetChild(0)->IsHidden());
  EXPECT_TRUE(panel->stubborn->IsHidden()); // its own rule
  panel->stubborn->empty = false;
  panel->Hide(false);
  EXPECT_FALSE(panel->stubborn->IsHidden());

  panel->SetDisabled(true);
  EXPECT_TRUE(inner->stubborn->IsDisabled());
  EXPECT_FALSE(after->IsDisabled());

  // The containers take no mouse: the press reaches the child under them, or what lies below.
  panel->SetDisabled(false);
  inner->stubborn->empty = false;
  panel->Hide(false);
  EXPECT_EQ(g.GetMouseControl(50, 60, false), panel->stubborn);
  panel->stubborn->SetIgnoreMouse(true);
  EXPECT_EQ(g.GetMouseControl(50, 60, false), inner->stubborn);
  inner->stubborn->SetIgnoreMouse(true);
  EXPECT_EQ(g.GetMouseControl(50, 60, false), inner->GetChild(0));
  EXPECT_EQ(g.GetMouseControl(50, 20, false), panel->GetChild(0));
  EXPECT_EQ(g.GetMouseControl(50, 90, false), g.GetControl(0)); // below every child: "Before"
  EXPECT_NE(g.GetMouseControl(50, 90, false), inner);
}
