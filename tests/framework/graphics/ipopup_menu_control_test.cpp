// The editor's popup menu, opened through IGraphics::CreatePopupMenu (which attaches it) and
// driven through the headless host: choosing with the mouse and the keys, dismissing, submenus,
// placement at the anchor, scrolling a menu longer than the editor, and the empty menu.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/ipopup_menu_control.h"
#include "framework/graphics/recording_draw_context.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/probe_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Members are public because the scripts in the case table reach them through a PopupMenu&, which
// protected access from a derived test class would not allow.
class PopupMenu : public ::testing::Test {
public:
  void SetUp() override
  {
    host.Host(g);
    g.EnableMouseOver(true);
    g.LoadFont("Roboto-Regular", RobotoPath().c_str());
    caller = static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(IRECT(100, 50, 300, 80), "A", log)));
  }
  // Opening may log events of its own, so the log is cleared afterwards and a test sees only what
  // follows. The popup shows the caller's menu object itself, not a copy (GetShownMenu returns its
  // address), so the menu must stay alive until the popup closes.
  IPopupMenuControl* Open(IPopupMenu& menu, const IRECT& anchor)
  {
    g.CreatePopupMenu(*caller, menu, anchor);
    log.clear();
    return static_cast<IPopupMenuControl*>(g.GetPopupMenuControl());
  }
  // Clicks the centre of the item's row. An empty rectangle means the row is scrolled out of view.
  // The ASSERT leaves only this helper, so after a failure the calling test still runs on.
  void ClickItem(IPopupMenuControl* popup, int item)
  {
    const IRECT r = popup->GetItemRect(item);
    ASSERT_FALSE(r.Empty()) << "item " << item << " is not in view";
    host.Click(r.MW(), r.MH());
  }

  // Declaration order matters: g is built from plugin and host from platform, so each must come
  // after the object it takes.
  TestPlugin plugin;
  FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  HeadlessHost host{platform};
  EventLog log;
  ProbeControl* caller = nullptr;
};

// "one", a separator, "two" (disabled), "three" (checked), "Section" (a title), "four".
void Fill(IPopupMenu& menu)
{
  // Separators and titles take an index too: "one" is 0, the separator 1, "two" 2, "three" 3,
  // "Section" 4 and "four" 5. Only 0, 3 and 5 can be chosen, and the expected numbers in the tests
  // rest on that.
  menu.AddItem("one");
  menu.AddSeparator();
  menu.AddItem("two", -1, IPopupMenu::Item::kDisabled);
  menu.AddItem("three", -1, IPopupMenu::Item::kChecked);
  menu.AddItem("Section", -1, IPopupMenu::Item::kTitle);
  menu.AddItem("four");
}

// A key press that carries a key code but no text.
IKeyPress Key(int vk) { return IKeyPress("", vk); }

} // namespace

TEST_F(PopupMenu, TheMouseAndTheKeysChooseAnItemOrDismissTheMenu)
{
  struct Case {
    const char* what;
    int preset; // chosen index before opening
    std::function<void(PopupMenu& t, IPopupMenuControl* popup)> script;
    // The whole log must match, so an empty list asserts that the caller heard neither a choice
    // nor a dismissal.
    EventLog result;
    bool open; // still open afterwards
  };
  const Case cases[] = {
      {"click an item", -1, [](PopupMenu& t, IPopupMenuControl* p) { t.ClickItem(p, 3); }, {"menu A 3"}, false},
      {"click a disabled item, a separator, a title: nothing",
       -1,
       [](PopupMenu& t, IPopupMenuControl* p) {
         // The clicks run in one open menu: had one of them closed it, the open flag below would
         // fail.
         t.ClickItem(p, 2);
         t.ClickItem(p, 1);
         t.ClickItem(p, 4);
       },
       {},
       true},
      {"press on one item, release on another: nothing",
       -1,
       [](PopupMenu& t, IPopupMenuControl* p) {
         // Items 0 and 5 can both be chosen, so the missing result comes from the two rows being
         // different, not from either item.
         t.host.MouseDown(p->GetItemRect(0).MW(), p->GetItemRect(0).MH());
         t.host.MouseUp(p->GetItemRect(5).MW(), p->GetItemRect(5).MH());
       },
       {},
       true},
      {"a click outside dismisses",
       -1,
       [](PopupMenu& t, IPopupMenuControl*) { t.host.Click(550, 380); },
       {"menu A dismissed"},
       false},
      {"escape dismisses",
       -1,
       [](PopupMenu& t, IPopupMenuControl*) { t.host.KeyDown(Key(kVK_ESCAPE)); },
       {"menu A dismissed"},
       false},
      {"down skips what cannot be chosen",
       -1,
       [](PopupMenu& t, IPopupMenuControl* p) {
         // From no highlight to 0, then past the separator and the disabled item to 3, then past
         // the title to 5, where the fourth press has nowhere to go.
         t.host.KeyDown(Key(kVK_DOWN));
         EXPECT_EQ(p->GetHighlightedItem(), 0);
         t.host.KeyDown(Key(kVK_DOWN));
         EXPECT_EQ(p->GetHighlightedItem(), 3);
         t.host.KeyDown(Key(kVK_DOWN));
         t.host.KeyDown(Key(kVK_DOWN)); // stays on the last
         t.host.KeyDown(Key(kVK_RETURN));
       },
       {"menu A 5"},
       false},
      {"up from nothing starts at the bottom",
       -1,
       [](PopupMenu& t, IPopupMenuControl*) {
         // The first press lands on 5, the second passes the title at 4 and lands on 3.
         t.host.KeyDown(Key(kVK_UP));
         t.host.KeyDown(Key(kVK_UP));
         t.host.KeyDown(Key(kVK_RETURN));
       },
       {"menu A 3"},
       false},
      {"enter with nothing highlighted: nothing",
       -1,
       [](PopupMenu& t, IPopupMenuControl*) { t.host.KeyDown(Key(kVK_RETURN)); },
       {},
       true},
      {"a preset choice starts highlighted",
       3,
       [](PopupMenu& t, IPopupMenuControl* p) {
         // The preset is highlighted without any key, and Up then starts from it: past 2 and 1 to
         // 0.
         EXPECT_EQ(p->GetHighlightedItem(), 3);
         t.host.KeyDown(Key(kVK_UP));
         t.host.KeyDown(Key(kVK_RETURN));
       },
       {"menu A 0"},
       false},
      {"the mouse highlights what it is over",
       -1,
       [](PopupMenu& t, IPopupMenuControl* p) {
         // Moving onto the disabled item does not leave 5 highlighted: it clears the highlight to
         // -1, so Enter would then choose nothing.
         t.host.MouseMove(p->GetItemRect(5).MW(), p->GetItemRect(5).MH());
         EXPECT_EQ(p->GetHighlightedItem(), 5);
         t.host.MouseMove(p->GetItemRect(2).MW(), p->GetItemRect(2).MH());
         EXPECT_EQ(p->GetHighlightedItem(), -1);
       },
       {},
       true},
  };
  // Each case gets a new menu and a new popup, so a highlight or a choice cannot leak into the
  // next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IPopupMenu menu;
    Fill(menu);
    // The preset must be set before Open, because the starting highlight is taken from it. -1
    // stands for no choice.
    menu.SetChosenItemIdx(c.preset);
    IPopupMenuControl* popup = Open(menu, caller->GetRECT());
    ASSERT_TRUE(g.IsPopupMenuOpen());
    c.script(*this, popup);
    EXPECT_EQ(log, c.result);
    EXPECT_EQ(g.IsPopupMenuOpen(), c.open);
    // Cases that leave the menu open close it here, before the local menu goes out of scope and
    // after the checks, so that this dismissal cannot affect them. Clearing the log then drops
    // whatever it reported.
    if (g.IsPopupMenuOpen())
      popup->Dismiss();
    log.clear();
  }
}

TEST_F(PopupMenu, ASubmenuOpensInPlaceAndTheChoiceComesFromTheMenuThatHoldsIt)
{
  IPopupMenu menu;
  menu.AddItem("first");
  // Not deleted here: the parent menu's item owns the submenu. The pointer is kept only to compare
  // against.
  auto* sub = new IPopupMenu("", {"x", "y"});
  menu.AddItem("more", sub);
  IPopupMenu* chosen = nullptr;
  // The log holds just the control's name and an index, so "menu R 1" could mean "more" in the
  // parent or "y" in the submenu. Recorder keeps the menu pointer as well, which tells them apart.
  struct Recorder : ProbeControl {
    using ProbeControl::ProbeControl;
    void OnPopupMenuSelection(IPopupMenu* m, int valIdx) override
    {
      *out = m;
      // The base handler writes the log entry that the test compares, so the call has to be passed
      // on.
      ProbeControl::OnPopupMenuSelection(m, valIdx);
    }
    IPopupMenu** out = nullptr;
  };
  auto* recorder = static_cast<Recorder*>(g.AttachControl(new Recorder(IRECT(100, 200, 300, 230), "R", log)));
  // Must be set before anything is chosen, since the handler writes through this pointer without
  // checking it.
  recorder->out = &chosen;
  log.clear();
  // Open always passes the fixture's caller, so the recorder's menu is opened directly.
  g.CreatePopupMenu(*recorder, menu, recorder->GetRECT());
  auto* popup = static_cast<IPopupMenuControl*>(g.GetPopupMenuControl());

  // Choosing an item that has a submenu swaps the menu shown in the same control and reports
  // nothing to the caller.
  ClickItem(popup, 1);
  ASSERT_EQ(popup->GetShownMenu(), sub);
  EXPECT_TRUE(log.empty());
  host.KeyDown(Key(kVK_LEFT)); // back, with the submenu's item highlighted
  EXPECT_EQ(popup->GetShownMenu(), &menu);
  EXPECT_EQ(popup->GetHighlightedItem(), 1);
  host.KeyDown(Key(kVK_RIGHT));
  EXPECT_EQ(popup->GetShownMenu(), sub);
  // Three presses are needed for the second item: the first lands on the row back, the second on
  // "x" (0), the third on "y" (1).
  host.KeyDown(Key(kVK_DOWN)); // the row back to the parent comes first
  host.KeyDown(Key(kVK_DOWN));
  host.KeyDown(Key(kVK_DOWN));
  host.KeyDown(Key(kVK_RETURN));
  // The index counts within the submenu and leaves out the row back to the parent.
  EXPECT_EQ(log, (EventLog{"menu R 1"}));
  EXPECT_EQ(chosen, sub);
  EXPECT_EQ(sub->GetChosenItemIdx(), 1);
}

TEST_F(PopupMenu, ItOpensBelowOrAboveTheAnchorAndNeverOutsideTheEditor)
{
  IPopupMenu menu("", {"alpha", "beta", "gamma", "delta", "epsilon"});
  struct Case {
    const char* what;
    IRECT anchor;
    std::function<void(const IRECT& panel, const IRECT& anchor)> check;
  };
  // The editor is 600 by 400. Under the second anchor only 400 - 339 = 61 units are left, too few
  // for five rows, so the panel's bottom meets the anchor's top instead. The third anchor touches
  // the right edge, and the panel must end at least 4 units short of it.
  const Case cases[] = {
      {"room below", IRECT(100, 50, 300, 80), [](const IRECT& p, const IRECT& a) { EXPECT_EQ(p.T, a.B); }},
      {"at the bottom: above", IRECT(100, 309, 500, 339), [](const IRECT& p, const IRECT& a) { EXPECT_EQ(p.B, a.T); }},
      {"past the right edge", IRECT(560, 50, 600, 80), [](const IRECT& p, const IRECT&) { EXPECT_LE(p.R, 596.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IPopupMenuControl* popup = Open(menu, c.anchor);
    const IRECT panel = popup->GetPanel();
    c.check(panel, c.anchor);
    // The panel is at least as wide as its anchor, up to 592, which is the editor's width less 8.
    // The anchors here are 200, 400 and 40 wide, so the cap does not come into play.
    EXPECT_GE(panel.W(), std::min(c.anchor.W(), 592.0f));
    EXPECT_TRUE(g.GetBounds().Contains(popup->GetRECT())) << popup->GetRECT();
    EXPECT_FALSE(popup->IsScrolling());
    popup->Dismiss();
  }

  // A text too wide for the editor ends in an ellipsis inside the panel.
  IPopupMenu wide("", {std::string(200, 'w').c_str()});
  IPopupMenuControl* popup = Open(wide, IRECT(10, 10, 50, 30));
  RecordingDrawContext rec(&g.GetResources());
  g.DrawControlInto(rec, *popup);
  const auto texts = rec.Calls("DrawText");
  // One item gives exactly one text call, so texts[0] is the shortened label.
  ASSERT_EQ(texts.size(), 1u);
  // The ellipsis is one character but three bytes in UTF-8, hence the last three bytes.
  EXPECT_EQ(texts[0].text.substr(texts[0].text.size() - 3), "\xE2\x80\xA6");
  // MeasureText takes a rectangle it may change, so it gets a copy. The width is measured with the
  // style the popup really drew with.
  IRECT box = texts[0].rect;
  EXPECT_LE(g.MeasureText(texts[0].textStyle, texts[0].text.c_str(), box), popup->GetPanel().W());
}

TEST_F(PopupMenu, AMenuLongerThanTheEditorScrollsWithTheKeysTheWheelAndTheArrows)
{
  IPopupMenu menu;
  for (int i = 0; i < 60; ++i)
    menu.AddItem(("item " + std::to_string(i)).c_str());
  // A choice in the middle forces the popup to open scrolled, with both ends of the list out of
  // view.
  menu.SetChosenItemIdx(30);
  IPopupMenuControl* popup = Open(menu, IRECT(100, 309, 500, 339));
  ASSERT_TRUE(popup->IsScrolling());
  EXPECT_TRUE(g.GetBounds().Contains(popup->GetRECT()));
  EXPECT_FALSE(popup->GetItemRect(30).Empty()); // the preset choice is in view
  EXPECT_TRUE(popup->GetItemRect(0).Empty());
  EXPECT_TRUE(popup->GetItemRect(59).Empty());

  // From 30 it takes 29 presses to reach 59. The other 11 must neither wrap round to the top nor
  // move the highlight off the last item.
  for (int i = 0; i < 40; ++i)
    host.KeyDown(Key(kVK_DOWN));
  EXPECT_EQ(popup->GetHighlightedItem(), 59);
  EXPECT_FALSE(popup->GetItemRect(59).Empty());
  // The last row must not lie under the arrow, or a click on it would scroll instead of choosing.
  EXPECT_TRUE(popup->GetScrollDownRect().Intersect(popup->GetItemRect(59)).IsDegenerate())
      << popup->GetScrollDownRect() << " " << popup->GetItemRect(59);

  // Far more steps than there are rows, so this also checks that scrolling stops at the first
  // item.
  host.Wheel(300, 200, 100.0f); // away from the user: back to the top
  EXPECT_FALSE(popup->GetItemRect(0).Empty());
  // Read again after the wheel, at the position where it will be clicked. One click moves the list
  // by one row: item 0 leaves the view and item 1 stays.
  const IRECT down = popup->GetScrollDownRect();
  host.Click(down.MW(), down.MH());
  EXPECT_TRUE(popup->GetItemRect(0).Empty());
  EXPECT_FALSE(popup->GetItemRect(1).Empty());
  host.Wheel(300, 200, 0.5f); // half a step: nothing yet
  EXPECT_TRUE(popup->GetItemRect(0).Empty());
  // Fractions add up: 0.5 + 0.5 makes one whole step, which brings item 0 back.
  host.Wheel(300, 200, 0.5f);
  EXPECT_FALSE(popup->GetItemRect(0).Empty());
  EXPECT_TRUE(g.IsPopupMenuOpen());

  // Scrolling by keys, wheel and arrow has logged nothing, so the choice is the only entry.
  ClickItem(popup, 5);
  EXPECT_EQ(log, (EventLog{"menu A 5"}));
}

TEST_F(PopupMenu, AnEmptyMenuIsNotOpened)
{
  IPopupMenu empty;
  // Called directly because Open would return a popup, and here there is none.
  g.CreatePopupMenu(*caller, empty, caller->GetRECT());
  EXPECT_FALSE(g.IsPopupMenuOpen());
  // Either of these would dismiss an open menu, so they show that none is left listening unseen.
  host.Click(550, 380);
  host.KeyDown(Key(kVK_ESCAPE));
  // The log was not cleared after the set-up, so only the dismissals are counted.
  EXPECT_EQ(std::count(log.begin(), log.end(), "menu A dismissed"), 0);
}

TEST_F(PopupMenu, ACheckedItemShowsItsMark)
{
  IPopupMenu menu("", {"plain", "checked"});
  IPopupMenuControl* popup = Open(menu, caller->GetRECT());
  // Draws into a new recorder each time, so every count starts from zero.
  const auto strokes = [&] {
    RecordingDrawContext rec(&g.GetResources());
    g.DrawControlInto(rec, *popup);
    return rec.Count("PathStroke");
  };
  // No other part of the popup strokes a path, which is what lets one stroke stand for one check
  // mark.
  EXPECT_EQ(strokes(), 0u);
  // The popup is already open: it reads the flags as it draws, so the change shows without
  // reopening.
  menu.CheckItem(1, true);
  EXPECT_EQ(strokes(), 1u);
}
