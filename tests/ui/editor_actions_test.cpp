// The slim overlay and the functions behind the overlays: the backdrop and the Slim knob show and
// hide together, a click on the backdrop closes them, the donation page opens only with an
// editor, and the final pass lets disabled controls keep their mouse-over.
#include <gtest/gtest.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/recording_draw_context.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/probe_control.h"
#include "ui/editor_actions.h"
#include "ui/editor_protocol.h"
#include "ui/qor_slim_overlay_backdrop_control.h"
#include "ui/web_addresses.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

TEST(SlimOverlay, ShowsAndHidesTheBackdropAndTheKnobTogether)
{
  FakePlatform platform;
  IGraphics g(nullptr, 600, 400);
  HeadlessHost host(platform);
  host.Host(g);
  EventLog log;
  IControl* under = g.AttachControl(new ProbeControl(IRECT(0, 0, 600, 400), "Under", log));
  IControl* button = g.AttachControl(new ProbeControl(IRECT(506, 310, 562, 338), "Slim button", log), kTagSlimButton);
  auto* backdrop =
      g.AttachControl(new QORSlimOverlayBackdropControl(g.GetBounds(), HideSlimControls), kTagSlimBackdrop);
  IControl* knob = g.AttachControl(new ProbeControl(IRECT(250, 128, 350, 272), "Slim knob", log), kTagSlimKnob);
  backdrop->Hide(true);
  knob->Hide(true);
  host.Frame();

  ShowSlimControls(button);
  EXPECT_FALSE(backdrop->IsHidden());
  EXPECT_FALSE(knob->IsHidden());
  EXPECT_TRUE(under->IsDirty()) << "every control is redrawn";
  host.Frame();
  EXPECT_EQ(host.Pixel(20, 20).A, 255);

  // A click anywhere on the backdrop, outside the knob, closes both; the click reaches nothing
  // under it.
  log.clear();
  host.Click(20, 20);
  EXPECT_TRUE(backdrop->IsHidden());
  EXPECT_TRUE(knob->IsHidden());
  EXPECT_TRUE(log.empty());

  // Without the knob (or without the backdrop) the other still follows.
  g.AttachControl(new ProbeControl(IRECT(), "Untagged", log));
  IGraphics bare(nullptr, 600, 400);
  auto* lone = bare.AttachControl(new QORSlimOverlayBackdropControl(bare.GetBounds(), nullptr), kTagSlimBackdrop);
  lone->Hide(true);
  ShowSlimControls(lone);
  EXPECT_FALSE(lone->IsHidden());
  lone->OnMouseDown(1, 1, IMouseMod()); // no click function: nothing
  EXPECT_FALSE(lone->IsHidden());
  HideSlimControls(lone);
  EXPECT_TRUE(lone->IsHidden());
  QORSlimOverlayBackdropControl detached(IRECT(0, 0, 10, 10), nullptr);
  ShowSlimControls(&detached); // not attached: no editor to look in
  ShowSlimControls(nullptr);
}

TEST(SlimOverlay, TheBackdropDarkensTheEditor)
{
  IGraphics g(nullptr, 600, 400);
  auto* backdrop = g.AttachControl(new QORSlimOverlayBackdropControl(g.GetBounds(), nullptr));
  RecordingDrawContext rec;
  g.DrawControlInto(rec, *backdrop);
  const auto drawing = rec.Drawing();
  ASSERT_EQ(drawing.size(), 1u);
  EXPECT_EQ(drawing[0].op, "FillRect");
  EXPECT_EQ(drawing[0].color, IColor(114, 0, 0, 0));
  EXPECT_EQ(drawing[0].rect, IRECT(0, 0, 600, 400));
}

TEST(EditorActions, TheDonationPageOpensOnlyThroughAnOpenEditor)
{
  TestPlugin plugin;
  OpenDonatePage(&plugin); // no editor
  OpenDonatePage(nullptr);
  plugin.mMakeGraphicsFunc = [&plugin] { return new IGraphics(&plugin, 600, 400); };
  FakePlatform platform;
  HeadlessHost host(platform);
  ASSERT_NE(host.OpenEditor(plugin), nullptr);
  EXPECT_TRUE(platform.openedURLs.empty());
  OpenDonatePage(&plugin);
  EXPECT_EQ(platform.openedURLs, std::vector<std::string>{kDonatePageURL});
}

TEST(EditorActions, DisabledControlsKeepTheirMouseOver)
{
  FakePlatform platform;
  IGraphics g(nullptr, 100, 100);
  HeadlessHost host(platform);
  host.Host(g);
  g.EnableMouseOver(true);
  EventLog log;
  IControl* control = g.AttachControl(new ProbeControl(IRECT(0, 0, 100, 100), "Knob", log));
  control->SetDisabled(true);
  AllowMouseWhenDisabled(control);
  EXPECT_TRUE(control->GetMouseOverWhenDisabled());
  EXPECT_TRUE(control->GetMouseEventsWhenDisabled());
  host.MouseMove(50, 50);
  EXPECT_TRUE(control->GetMouseIsOver());
  EXPECT_EQ(g.GetMouseControl(50, 50, false), control);
}
