// IGraphics: attaching and finding controls, the drawing order, dirty tracking and redraws,
// parameter values out to the plug-in and its peers, scales and resize requests.
#include <cairo.h>
#include <cmath>
#include <gtest/gtest.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/probe_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Builds a 600 by 400 editor with two parameters' worth of probes in mind: g is handed the plug-in
// and host the platform, so those two are declared first. The probes paint a plain colour, which
// lets tests read from a pixel who drew last.
class Graphics : public ::testing::Test {
protected:
  void SetUp() override { host.Host(g); }
  ProbeControl* Add(const IRECT& r, const char* name, IColor color = COLOR_GRAY, int tag = iplug::kNoTag,
                    const char* group = "")
  {
    return static_cast<ProbeControl*>(g.AttachControl(new ProbeControl(r, name, log, color), tag, group));
  }

  TestPlugin plugin;
  FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  HeadlessHost host{platform};
  EventLog log;
};

} // namespace

TEST_F(Graphics, TagsAreUniqueAndLookupsFollowTheDrawingOrder)
{
  ProbeControl* a = Add(IRECT(0, 0, 10, 10), "A", COLOR_GRAY, 3, "EQ_KNOBS");
  ProbeControl* b = Add(IRECT(0, 0, 10, 10), "B", COLOR_GRAY, 3); // tag taken: attached without one
  ProbeControl* c = Add(IRECT(0, 0, 10, 10), "C", COLOR_GRAY, 4, "EQ_KNOBS");
  b->SetParamIdx(1);
  c->SetParamIdx(1);
  EXPECT_EQ(g.GetControlWithTag(3), a);
  EXPECT_EQ(b->GetTag(), iplug::kNoTag);
  EXPECT_EQ(g.GetControlWithTag(4), c);
  // B has no tag, yet asking for kNoTag does not find it: the value means "none" and is not a key.
  EXPECT_EQ(g.GetControlWithTag(iplug::kNoTag), nullptr);
  // B and C share the parameter, and the one attached first is returned.
  EXPECT_EQ(g.GetControlWithParamIdx(1), b);
  EXPECT_EQ(g.GetControlWithParamIdx(0), nullptr);
  std::vector<IControl*> group;
  g.ForControlInGroup("EQ_KNOBS", [&](IControl* control) { group.push_back(control); });
  EXPECT_EQ(group, (std::vector<IControl*>{a, c}));
  EXPECT_EQ(g.GetControlIdx(c), 2);
  // Attached in order, each resized before it is told it is attached.
  EXPECT_EQ(log, (EventLog{"resize A", "attached A", "resize B", "attached B", "resize C", "attached C"}));

  TempFolder folder;
  WritePNG(folder.File("Back.png"), 60, 40, COLOR_BLUE);
  SetResourceFolderOverride(folder.Path().string());
  IControl* background = g.AttachBackground("Back.png");
  SetResourceFolderOverride("");
  // The background is attached last but goes in at index 0, below everything, so A, B and C each
  // move up by one. Its size comes from the 60 by 40 image, not from the editor.
  EXPECT_EQ(g.GetControl(0), background);
  EXPECT_EQ(background->GetRECT(), IRECT(0, 0, 60, 40));
  EXPECT_TRUE(background->GetIgnoreMouse());
  EXPECT_EQ(g.NControls(), 4);
}

TEST_F(Graphics, OnlyDirtyAreasAreRedrawnAndAnEditorAtRestDrawsNothing)
{
  ProbeControl* back = Add(IRECT(0, 0, 600, 400), "Back", COLOR_BLUE);
  ProbeControl* left = Add(IRECT(10, 10, 110, 110), "Left", COLOR_RED);
  ProbeControl* right = Add(IRECT(400, 10, 500, 110), "Right", COLOR_GREEN);
  EXPECT_EQ(host.Frame(), IRECT(0, 0, 600, 400));
  EXPECT_EQ(host.Pixel(50, 50), COLOR_RED);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(host.Frame().Empty());
  EXPECT_EQ(host.PaintedFrames(), 1);
  // One draw for each of the three controls: the five frames at rest added none.
  EXPECT_EQ(back->draws + left->draws + right->draws, 3);

  // This marks the control for redrawing; the false does not clear the mark.
  right->SetDirty(false);
  EXPECT_EQ(host.Frame(), IRECT(400, 10, 500, 110));
  EXPECT_EQ(left->draws, 1); // not touched by the region
  EXPECT_EQ(right->draws, 2);
  // Back is drawn again although it is not dirty itself, because the region cuts through it.
  EXPECT_EQ(back->draws, 2); // under it

  // Hiding marks the area the control leaves, so that what lies below is painted there. The hidden
  // control itself is not drawn.
  left->Hide(true);
  EXPECT_EQ(host.Frame(), IRECT(10, 10, 110, 110));
  EXPECT_EQ(host.Pixel(50, 50), COLOR_BLUE);
  EXPECT_EQ(left->draws, 1);

  // Moving a control redraws where it was and where it is.
  right->SetTargetAndDrawRECTs(IRECT(200, 200, 260, 260));
  host.Frame();
  EXPECT_EQ(host.Pixel(450, 50), COLOR_BLUE);
  EXPECT_EQ(host.Pixel(230, 230), COLOR_GREEN);

  // Two dirty controls far apart make two regions, not their union: a pixel between them
  // keeps what the surface held.
  cairo_t* cr = cairo_create(host.Surface());
  // Writes a magenta pixel straight to the surface, past the controls. It sits at 150,50, between
  // Left (10 to 110) and Right (now 200 to 260). The union of both would run from 10 to 260 and
  // cover it, and Back would then paint it blue.
  cairo_set_source_rgb(cr, 1.0, 0.0, 1.0);
  cairo_rectangle(cr, 150, 50, 1, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  left->Hide(false);
  right->SetDirty(false);
  host.Frame();
  EXPECT_EQ(host.Pixel(150, 50), IColor(255, 255, 0, 255));
  EXPECT_EQ(host.Pixel(50, 50), COLOR_RED);
  EXPECT_GE(platform.redrawRequests, 1);
}

TEST_F(Graphics, AnAreaTheHostAsksForIsPaintedWholeAndDirtOutsideItWaits)
{
  Add(IRECT(0, 0, 600, 400), "Back", COLOR_BLUE);
  ProbeControl* left = Add(IRECT(10, 10, 110, 110), "Left", COLOR_RED);
  ProbeControl* right = Add(IRECT(400, 10, 500, 110), "Right", COLOR_GREEN);
  host.Frame();
  // The window lost pixels on both sides (an exposure), while nothing is dirty.
  cairo_t* cr = cairo_create(host.Surface());
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  // New colours tell a fresh paint from an old one: each probe shows its new colour only where it
  // has been drawn again.
  right->color = COLOR_YELLOW;
  right->SetDirty(false);
  left->color = COLOR_BLACK;
  left->SetDirty(false);
  // The requested edge at 0.5 grows outward to 0, so no half pixel is left unpainted. Back is
  // repaired at 150,150 although it was never marked dirty.
  EXPECT_EQ(g.Draw(cr, 1.0f, IRECT(0.5f, 0.5f, 200, 200)), IRECT(0, 0, 200, 200)); // whole pixels
  EXPECT_EQ(host.Pixel(50, 50), COLOR_BLACK);
  EXPECT_EQ(host.Pixel(150, 150), COLOR_BLUE);
  EXPECT_EQ(host.Pixel(450, 50), COLOR_WHITE); // not asked for yet
  // Left's mark went with the painted area, while Right starts at 400, outside it, and keeps its
  // own for the next pass.
  ASSERT_EQ(g.GetDirtyRegion().Size(), 1u);
  EXPECT_EQ(g.GetDirtyRegion().Get(0), right->GetRECT());
  // With no area given, only what is still dirty is painted.
  EXPECT_EQ(g.Draw(cr, 1.0f), right->GetRECT());
  EXPECT_EQ(host.Pixel(450, 50), COLOR_YELLOW);
  // Left and right edges are both 5, so the width is zero and nothing is painted.
  EXPECT_TRUE(g.Draw(cr, 1.0f, IRECT(5, 5, 5, 50)).Empty()); // no area
  cairo_destroy(cr);
}

TEST_F(Graphics, UserChangesReachThePluginAndEveryPeerOfTheParameter)
{
  ProbeControl* knob = Add(IRECT(0, 0, 10, 10), "Knob");
  ProbeControl* peer = Add(IRECT(0, 0, 10, 10), "Peer");
  ProbeControl* other = Add(IRECT(0, 0, 10, 10), "Other");
  knob->SetParamIdx(0);
  peer->SetParamIdx(0);
  other->SetParamIdx(1);
  int actions = 0;
  knob->SetActionFunction([&](IControl*) { ++actions; });

  knob->SetValueFromUserInput(0.75);
  // 0.75 of the way from -10 to 10 is -10 + 0.75 * 20 = 5.
  EXPECT_DOUBLE_EQ(plugin.GetParam(0)->Value(), 5.0);
  EXPECT_DOUBLE_EQ(peer->GetValue(), 0.75);
  EXPECT_DOUBLE_EQ(other->GetValue(), 0.0);
  EXPECT_EQ(actions, 1);
  ASSERT_FALSE(plugin.uiChanges.empty());
  EXPECT_EQ(plugin.uiChanges.back().paramIdx, 0);
  EXPECT_EQ(plugin.uiChanges.back().source, iplug::kUI);

  // This value comes from the plug-in's side. Sending it back would set the parameter to -5, so
  // its staying at 5 shows that the control keeps it to itself.
  knob->SetValueFromDelegate(0.25); // no action, nothing sent
  EXPECT_DOUBLE_EQ(plugin.GetParam(0)->Value(), 5.0);
  EXPECT_EQ(actions, 1);

  knob->SetValueToDefault();
  EXPECT_DOUBLE_EQ(plugin.GetParam(0)->Value(), 0.0);
  // The default 0 lies in the middle of -10 to 10, hence 0.5 normalized.
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.5);
  // Not a number is stored as 0, so it cannot spread into later drawing or parameter values.
  knob->SetValue(std::nan(""));
  EXPECT_EQ(knob->GetValue(), 0.0);
}

TEST_F(Graphics, ScalesReachTheControlsAndTheResizerAsksTheHostForTheNewSize)
{
  Add(IRECT(0, 0, 10, 10), "A");
  log.clear();
  g.SetScreenScale(2.0f);
  g.SetScreenScale(2.0f); // unchanged: nothing
  EXPECT_EQ(log, (EventLog{"rescale A"}));
  EXPECT_FLOAT_EQ(g.GetTotalScale(), 2.0f);
  host.Frame();
  // The surface is in device pixels: 600 units * draw scale 1 * screen scale 2.
  EXPECT_EQ(host.SurfaceWidth(), 1200);

  g.Resize(600, 400, 1.5f);
  // Requests are in window units, 600 * 1.5 by 400 * 1.5. The screen scale of 2 set above plays no
  // part in them.
  EXPECT_EQ(platform.resizeRequests.back(), std::make_pair(900, 600));
  g.Resize(600, 400, 9.0f);
  EXPECT_FLOAT_EQ(g.GetDrawScale(), kMaxDrawScale);
  g.Resize(600, 400, 0.1f);
  EXPECT_FLOAT_EQ(g.GetDrawScale(), kMinDrawScale);
  // The request uses the limited scale, not the 0.1 passed in: 300 by 200 is half of 600 by 400.
  EXPECT_EQ(platform.resizeRequests.back(), std::make_pair(300, 200));
  const size_t requests = platform.resizeRequests.size();
  // A scale that is not a number is dropped before it reaches the host.
  g.Resize(600, 400, std::nanf(""));
  EXPECT_EQ(platform.resizeRequests.size(), requests);

  // The host resizing its window picks the scale that fits, and asks nothing back.
  g.OnHostResize(1200, 1000);
  // The width would allow 1200 / 600 = 2 and the height 1000 / 400 = 2.5. The smaller one is taken
  // so that the whole layout fits, which leaves a height of 800 out of the 1000 offered.
  EXPECT_FLOAT_EQ(g.GetDrawScale(), 2.0f);
  EXPECT_EQ(g.GetWindowWidth(), 1200);
  EXPECT_EQ(g.GetWindowHeight(), 800);
  EXPECT_EQ(platform.resizeRequests.size(), requests);
  host.Frame();
  EXPECT_EQ(host.SurfaceWidth(), 2400); // draw scale 2 on a 2x screen
}

TEST_F(Graphics, TheRecordingContextSeesEachPrimitiveWithItsArguments)
{
  // Draws one arc, one filled circle and one text, so that each recorded entry can be matched with
  // the call that made it.
  class Dial : public IControl {
  public:
    Dial()
        : IControl(IRECT(10, 20, 110, 120))
    {
    }
    void Draw(IGraphics& g) override
    {
      g.DrawArc(COLOR_RED, mRECT.MW(), mRECT.MH(), 40, -135, 45, &mBlend, 2);
      g.PathCircle(30, 40, 3);
      g.PathFill(IPattern::CreateRadialGradient(30, 40, 4, {{COLOR_WHITE, 0.0f}, {COLOR_TRANSPARENT, 1.0f}}));
      g.DrawText(IText(17, COLOR_WHITE), "Gain", mRECT);
    }
  };
  auto* dial = static_cast<Dial*>(g.AttachControl(new Dial));
  // Disabling lowers the weight of the control's own mBlend to GRAYED_ALPHA. Only calls that pass
  // mBlend are grayed, as DrawArc does here.
  dial->SetDisabled(true);
  RecordingDrawContext rec(&g.GetResources());
  g.DrawControlInto(rec, *dial);
  const auto drawing = rec.Drawing();
  // Arc, circle, fill and text. The clip set around the control is not counted here and is looked
  // up by name at the end.
  ASSERT_EQ(drawing.size(), 4u);
  EXPECT_EQ(drawing[0].op, "DrawArc");
  // The centre of 10..110 by 20..120 is 60,70. Numbers keep the order of the call, while the blend
  // is recorded in a field of its own.
  EXPECT_EQ(drawing[0].args, (std::vector<float>{60, 70, 40, -135, 45, 2}));
  ASSERT_TRUE(drawing[0].blend.has_value());
  EXPECT_FLOAT_EQ(drawing[0].blend->mWeight, GRAYED_ALPHA);
  EXPECT_EQ(drawing[1].op, "PathCircle");
  EXPECT_EQ(drawing[2].pattern.mType, EPatternType::Radial);
  EXPECT_EQ(drawing[2].pattern.NStops(), 2);
  EXPECT_EQ(drawing[3].text, "Gain");
  EXPECT_EQ(rec.Calls("PushClip").front().rect, dial->GetRECT());

  // Outside a pass drawing calls do nothing, and measuring still uses the fonts.
  g.FillRect(COLOR_RED, IRECT(0, 0, 10, 10));
  IRECT box(0, 0, 100, 20);
  EXPECT_GT(g.MeasureText(IText(17), "Gain", box), 0.0f);
}
