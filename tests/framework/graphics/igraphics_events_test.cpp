// Event routing of IGraphics: hit order and the mouse flags, capture, double clicks, mouse-over
// tracking (also over disabled controls), key dispatch, overlays first, and the corner resizer.
#include <functional>
#include <gtest/gtest.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/ipopup_menu.h"
#include "tests/framework/graphics/support/fake_overlays.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/probe_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;
using iplug::kNoParameter;

namespace {

// Members are built in the order they are declared: plugin and platform must come before g and
// host, which are handed them. Every probe added through Add writes to the one shared log, so the
// order of entries across controls can be compared.
class GraphicsEvents : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Hosting connects g to the fake platform, whose clock the double-click and tooltip tests move
    // by hand.
    host.Host(g);
    g.EnableMouseOver(true);
  }
  // Attaching writes entries of its own, so tests call Take() after their last Add to start from
  // an empty log.
  ProbeControl* Add(const IRECT& r, const char* name, int tag = iplug::kNoTag, const char* group = "")
  {
    return static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(r, name, log), tag, group));
  }
  // The log since the last call.
  EventLog Take()
  {
    EventLog taken;
    // The swap leaves the member empty, so each comparison covers only what happened since the one
    // before.
    taken.swap(log);
    return taken;
  }

  TestPlugin plugin;
  FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  HeadlessHost host{platform};
  EventLog log;
};

} // namespace

TEST_F(GraphicsEvents, ClicksAndMouseOverGoToTheTopmostControlThatTakesThem)
{
  struct Case {
    const char* what;
    // Runs on the upper control once both are attached.
    std::function<void(IControl& top)> setup;
    const char* click; // who gets the press at the overlap
    const char* over;  // who gets the mouse-over there
  };
  const Case cases[] = {
      {"both plain", [](IControl&) {}, "Top", "Top"},
      {"top hidden", [](IControl& c) { c.Hide(true); }, "Bottom", "Bottom"},
      {"top ignores the mouse", [](IControl& c) { c.SetIgnoreMouse(true); }, "Bottom", "Bottom"},
      {"top disabled", [](IControl& c) { c.SetDisabled(true); }, "Bottom", "Bottom"},
      {"top disabled, mouse-over allowed",
       [](IControl& c) {
         c.SetDisabled(true);
         c.SetMouseOverWhenDisabled(true);
       },
       "Bottom", "Top"},
      {"top disabled, both allowed",
       [](IControl& c) {
         c.SetDisabled(true);
         c.SetMouseOverWhenDisabled(true);
         c.SetMouseEventsWhenDisabled(true);
       },
       "Top", "Top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own graphics object and log, so flags and mouse state from one case
    // cannot leak into the next.
    IGraphics graphics(&plugin, 600, 400);
    graphics.EnableMouseOver(true);
    EventLog events;
    auto* bottom = new ProbeControl(IRECT(0, 0, 100, 100), "Bottom", events);
    auto* top = new ProbeControl(IRECT(50, 50, 150, 150), "Top", events);
    graphics.AttachControl(bottom);
    graphics.AttachControl(top);
    c.setup(*top);
    events.clear();
    // The point 75,75 lies in both squares, which overlap from 50 to 100 in each direction.
    EXPECT_EQ(graphics.GetMouseControl(75, 75, false), std::string(c.click) == "Top" ? top : bottom);
    graphics.OnMouseMove(75, 75, IMouseMod());
    graphics.OnMouseDown(75, 75, IMouseMod(true));
    graphics.OnMouseUp(75, 75, IMouseMod(true));
    EXPECT_EQ(events.front(), std::string("over ") + c.over);
    // The press is the second entry even when the mouse-over and the press go to different
    // controls, so pressing does not itself move the mouse-over.
    EXPECT_EQ(events[1], std::string("down ") + c.click + " 75,75");
  }
}

TEST_F(GraphicsEvents, APressCapturesTheMouseUntilTheRelease)
{
  Add(IRECT(0, 0, 100, 100), "A");
  Add(IRECT(100, 0, 200, 100), "B");
  // Puts the mouse over A beforehand, so that its "over A" entry is dropped here and does not show
  // up among the drag entries.
  host.MouseMove(50, 50);
  Take();
  host.MouseDown(50, 50);
  host.MouseMove(120, 60, IMouseMod(true)); // over B, still A's drag
  host.MouseMove(130, 40, IMouseMod(true));
  host.MouseUp(130, 40);
  // Each drag carries the step from the previous position, not from the press: 50,50 to 120,60 is
  // 70,10, then on to 130,40 is 10,-20. The mouse-over passes from A to B only after the release,
  // although the pointer was over B during the drag.
  EXPECT_EQ(Take(), (EventLog{"down A 50,50", "drag A 120,60 d70,10", "drag A 130,40 d10,-20", "up A 130,40", "out A",
                              "over B"}));
  EXPECT_EQ(g.GetCapturedControl(), nullptr);
  EXPECT_EQ(g.GetMouseOverControl(), g.GetControl(1));
  host.MouseMove(150, 50);
  host.MouseMove(500, 300); // nothing there
  EXPECT_EQ(Take(), (EventLog{"out B"}));
  EXPECT_EQ(g.GetMouseOverControl(), nullptr);
}

TEST_F(GraphicsEvents, TwoPressesCloseInTimeAndPlaceMakeADoubleClick)
{
  // Without mouse-over the log holds no "over" or "out" entries between the presses.
  g.EnableMouseOver(false);
  ProbeControl* a = Add(IRECT(0, 0, 100, 100), "A");
  Add(IRECT(100, 0, 200, 100), "B");
  Take();
  const auto press = [&](float x, float y, double afterMs) {
    // The clock moves before the click, so afterMs is the time since the previous press.
    platform.AdvanceMs(afterMs);
    host.Click(x, y);
  };
  press(10, 10, 0);
  press(12, 11, 300); // double
  press(12, 11, 100); // a third press starts again
  press(12, 11, 500); // too late for a double
  press(30, 30, 100); // too far
  press(150, 10, 1000);
  press(101, 10, 50); // soon, but far from the last press
  EventLog presses;
  for (const std::string& e : Take()) {
    // Releases are left out, as only the kind of each press matters here. rfind with position 0
    // tests whether the entry starts with "up".
    if (e.rfind("up", 0) != 0)
      presses.push_back(e);
  }
  EXPECT_EQ(presses, (EventLog{"down A 10,10", "double A", "down A 12,11", "down A 12,11", "down A 30,30",
                               "down B 150,10", "down B 101,10"}));
  // With this flag the second quick press arrives as an ordinary "down" in place of "double".
  a->SetMouseDblAsSingleClick(true);
  press(10, 10, 1000);
  press(10, 10, 100);
  EXPECT_EQ(Take(), (EventLog{"down A 10,10", "up A 10,10", "down A 10,10", "up A 10,10"}));
}

TEST_F(GraphicsEvents, KeysGoFromTheTopDownToVisibleEnabledControlsUntilOneHandlesThem)
{
  ProbeControl* page = Add(IRECT(0, 0, 600, 400), "Page");
  // The page accepts Escape alone. Each control that is asked logs the key even when it declines
  // it, so the log shows the whole path of a key.
  page->handlesKey = kVK_ESCAPE;
  Add(IRECT(0, 0, 50, 50), "Above");
  Add(IRECT(0, 0, 50, 50), "Hidden")->Hide(true);
  Add(IRECT(500, 300, 550, 350), "Disabled")->SetDisabled(true);
  Take();
  // The mouse is elsewhere: keys do not follow it.
  EXPECT_TRUE(host.KeyDown(IKeyPress("", kVK_ESCAPE), 590, 10));
  // "Hidden" and "Disabled" were attached later and lie higher, yet they are passed over. "Above"
  // is asked next and declines, then the page accepts, which makes KeyDown return true.
  EXPECT_EQ(Take(), (EventLog{"key Above 27", "key Page 27"}));
  EXPECT_FALSE(host.KeyDown(IKeyPress("a", 'A')));
  EXPECT_EQ(Take(), (EventLog{"key Above 65", "key Page 65"}));
  page->Hide(true);
  EXPECT_FALSE(host.KeyDown(IKeyPress("", kVK_ESCAPE)));
  EXPECT_EQ(Take(), (EventLog{"key Above 27"}));
}

TEST_F(GraphicsEvents, AnOpenTextEntryOrMenuTakesEveryKeyAndPressFirst)
{
  ProbeControl* a = Add(IRECT(0, 0, 100, 100), "A");
  // A would accept Return itself, so the empty log further down proves that the open entry kept
  // the key from it.
  a->handlesKey = kVK_RETURN;
  auto* entry = new FakeTextEntry;
  auto* popup = new FakePopupMenu;
  g.AttachTextEntryControl(entry);
  g.AttachPopupMenuControl(popup);
  Take();

  g.CreateTextEntry(*a, IText(), IRECT(10, 10, 90, 30), "12");
  EXPECT_TRUE(g.IsTextEntryOpen());
  EXPECT_EQ(entry->initial, "12");
  EXPECT_TRUE(host.KeyDown(IKeyPress("7", '7')));
  EXPECT_TRUE(host.KeyDown(IKeyPress("", kVK_RETURN)));
  EXPECT_EQ(entry->typed, "7");
  // This point is inside A but outside the entry's rectangle, and A still gets no press while the
  // entry is open.
  host.Click(50, 50);
  EXPECT_TRUE(Take().empty());
  entry->Commit("7");
  EXPECT_EQ(Take(), (EventLog{"text A 7"})); // A's value is bound to nothing
  entry->Cancel();                           // nothing waiting any more
  EXPECT_TRUE(Take().empty());

  IPopupMenu menu("", {"one", "two", "three"});
  g.CreatePopupMenu(*a, menu, a->GetRECT());
  ASSERT_TRUE(g.IsPopupMenuOpen());
  EXPECT_EQ(popup->anchor, a->GetRECT());
  EXPECT_TRUE(host.KeyDown(IKeyPress("", kVK_DOWN)));
  EXPECT_EQ(popup->lastKey, kVK_DOWN);
  // The menu gets a press anywhere in the editor, here far from its anchor.
  host.Click(300, 300);
  EXPECT_EQ(popup->clicks, 1);
  EXPECT_TRUE(Take().empty());
  popup->Choose(1);
  EXPECT_FALSE(g.IsPopupMenuOpen());
  EXPECT_EQ(Take(), (EventLog{"menu A 1"}));

  g.CreatePopupMenu(*a, menu, a->GetRECT());
  // An index of -1 reports that the menu closed without a choice, and the control is still told.
  popup->Choose(-1);
  EXPECT_EQ(Take(), (EventLog{"menu A dismissed"}));

  IPopupMenu empty;
  g.CreatePopupMenu(*a, empty, a->GetRECT());
  EXPECT_FALSE(g.IsPopupMenuOpen());
  // The count stays at the two menus opened before: an empty menu is never passed on to the popup
  // control.
  EXPECT_EQ(popup->shown, 2);
}

TEST_F(GraphicsEvents, ATextEntryForAParameterTakesWhatTheParameterAcceptsAndNothingElse)
{
  ProbeControl* gain = Add(IRECT(0, 0, 100, 100), "Gain", iplug::kNoTag);
  gain->SetParamIdx(0); // "Gain", -10 .. 10
  auto* entry = new FakeTextEntry;
  g.AttachTextEntryControl(entry);
  Take();
  struct Case {
    const char* typed;
    double value;
  };
  // The cases build on each other, because refused text leaves the value of the case before:
  // "loud", "1,5" and "inf" all keep -2.5. A number out of range is accepted but limited, so "40"
  // becomes 10.
  const Case cases[] = {{"5", 5.0}, {" -2.5 ", -2.5}, {"loud", -2.5}, {"1,5", -2.5}, {"inf", -2.5}, {"40", 10.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    g.CreateTextEntry(*gain, IText(), gain->GetRECT(), "");
    entry->Commit(c.typed);
    EXPECT_DOUBLE_EQ(plugin.GetParam(0)->Value(), c.value);
    // The control holds the normalized value, so 5 in the range -10 to 10 is 0.75 there.
    EXPECT_DOUBLE_EQ(gain->GetValue(), plugin.GetParam(0)->GetNormalized());
  }
  EXPECT_TRUE(Take().empty()); // never OnTextEntryCompletion for a bound value
}

TEST_F(GraphicsEvents, TooltipsShowAfterTheMouseRestsAndOverDisabledControlsOnlyWhenAllowed)
{
  auto* tooltip = new FakeTooltip;
  g.AttachTooltipControl(tooltip);
  g.EnableTooltips(true);
  g.SetTooltipDelay(500);
  ProbeControl* a = Add(IRECT(0, 0, 100, 100), "A");
  a->SetTooltip("Line one\nline two");
  ProbeControl* d = Add(IRECT(200, 0, 300, 100), "D");
  d->SetTooltip("disabled");
  d->SetDisabled(true);

  host.MouseMove(50, 50);
  // 400 ms is short of the 500 ms delay. The next step brings the rest to 550 ms, and the frame
  // after it shows the text.
  platform.AdvanceMs(400);
  host.Frame();
  EXPECT_EQ(tooltip->shown, 0);
  platform.AdvanceMs(150);
  host.Frame();
  EXPECT_EQ(tooltip->text, "Line one\nline two");
  EXPECT_FALSE(tooltip->IsHidden());
  host.MouseMove(52, 50); // still over A: stays
  host.Frame();
  EXPECT_EQ(tooltip->text, "Line one\nline two");
  host.MouseDown(52, 50); // a press hides it
  EXPECT_TRUE(tooltip->IsHidden());
  host.MouseUp(52, 50);

  host.MouseMove(250, 50); // disabled, no mouse-over allowed
  platform.AdvanceMs(1000);
  host.Frame();
  EXPECT_TRUE(tooltip->IsHidden());
  // Still the one showing from A: a second of rest over the disabled control added none.
  EXPECT_EQ(tooltip->shown, 1);

  d->SetMouseOverWhenDisabled(true);
  // The flag is set first and the mouse then moves by one unit, so the control under it is looked
  // up with the new setting.
  host.MouseMove(251, 50);
  platform.AdvanceMs(1000);
  host.Frame();
  EXPECT_EQ(tooltip->text, "disabled");
  // Hidden by the move itself, with no frame needed in between.
  host.MouseMove(400, 300); // off every control
  EXPECT_TRUE(tooltip->IsHidden());
}

TEST_F(GraphicsEvents, TheCornerResizerTakesTheMouseBeforeEveryControl)
{
  g.EnableMouseOver(false);
  // The page covers the resizer's corner too, so 590,390 lies in both, while 570,390 is ten units
  // left of the resizer and reaches the page.
  Add(IRECT(0, 0, 600, 400), "Page");
  g.AttachCornerResizer(new ProbeControl(IRECT(580, 380, 600, 400), "Resizer", log));
  Take();
  host.Click(590, 390);
  host.Click(570, 390);
  EXPECT_EQ(Take(), (EventLog{"down Resizer 590,390", "up Resizer 590,390", "down Page 570,390", "up Page 570,390"}));
}
