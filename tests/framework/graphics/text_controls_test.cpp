// The text controls: what each draws (labels with their shadow and frame), which take the mouse,
// SetStr, and the link opening its address through the platform with its three colours.
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/ieditable_text_control.h"
#include "framework/graphics/iurl_control.h"
#include "framework/graphics/ivlabel_control.h"
#include "framework/graphics/recording_draw_context.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/probe_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Gives a call as one line: operation, colour as alpha, red, green, blue, then left, top, right,
// bottom and any text. An example is "DrawText (255,0,0,0) 30,30,570,80 Hello".
std::string Describe(const DrawCall& call)
{
  std::ostringstream os;
  os << call.op << " (" << call.color.A << "," << call.color.R << "," << call.color.G << "," << call.color.B << ") "
     << call.rect.L << "," << call.rect.T << "," << call.rect.R << "," << call.rect.B;
  if (!call.text.empty())
    os << " " << call.text;
  return os.str();
}

// Draws one control into a recorder instead of a real surface and describes the calls in order.
// The recorder is given the resources of g, where the test loaded its font.
std::vector<std::string> DrawingOf(IGraphics& g, IControl& control)
{
  RecordingDrawContext rec(&g.GetResources());
  g.DrawControlInto(rec, control);
  std::vector<std::string> out;
  for (const DrawCall& call : rec.Drawing())
    out.push_back(Describe(call));
  return out;
}

// The title style of the editor: the default style without a frame, shadows 2 units away, a
// large white value text.
IVStyle TitleLike()
{
  return DEFAULT_STYLE.WithDrawFrame(false).WithShadowOffset(2.0f).WithValueText(
      IText(30.0f, COLOR_WHITE, "Roboto-Regular", EAlign::Center, EVAlign::Middle));
}

} // namespace

// Compares the exact list of draw calls, so an extra call, a missing one or a changed order fails
// as well as a wrong rectangle.
TEST(TextControls, EachDrawsItsStringInsideItsBounds)
{
  IGraphics g(nullptr, 600, 400);
  g.LoadFont("Roboto-Regular", RobotoPath().c_str());
  const IRECT r(30, 30, 570, 80);
  struct Case {
    const char* what;
    std::function<IControl*()> make;
    std::vector<std::string> drawing;
  };
  // With a shadow offset of 2 the shadow loses 2 units at the left and top, and the text loses 2
  // at the right and bottom, so both stay inside the bounds. The frame of thickness 2 is inset by
  // 1, half its thickness, which keeps the whole stroke inside too.
  const Case cases[] = {
      {"text over a background",
       [&] { return new ITextControl(r, "Hello", IText(14.0f), COLOR_RED); },
       {"FillRect (255,255,0,0) 30,30,570,80", "DrawText (255,0,0,0) 30,30,570,80 Hello"}},
      {"text on nothing", [&] { return new ITextControl(r, "Hello"); }, {"DrawText (255,0,0,0) 30,30,570,80 Hello"}},
      {"title label: shadow first, moved by the offset, in the shadow colour",
       [&] { return new IVLabelControl(r, "KESTRANE", TitleLike()); },
       {"DrawText (60,0,0,0) 32,32,570,80 KESTRANE", "DrawText (255,255,255,255) 30,30,568,78 KESTRANE"}},
      {"label without shadows, with a frame and a background",
       [&] {
         return new IVLabelControl(
             r, "Info", DEFAULT_LABEL_STYLE.WithDrawFrame(true).WithFrameThickness(2.0f).WithColor(kBG, COLOR_BLUE));
       },
       {"FillRect (255,0,0,255) 30,30,570,80", "DrawText (255,0,0,0) 30,30,570,80 Info",
        "DrawRect (255,70,70,70) 31,31,569,79"}},
      {"empty label", [&] { return new IVLabelControl(r, "", TitleLike()); }, {}},
  };
  // The controls pile up on g with the same bounds, but each recording holds only the control
  // passed to it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IControl* control = g.AttachControl(c.make());
    EXPECT_EQ(DrawingOf(g, *control), c.drawing);
  }

  // A label's text can change through its style or as a text; the style is what draws.
  auto* label = static_cast<IVLabelControl*>(g.AttachControl(new IVLabelControl(r, "x", TitleLike())));
  // Without shadows the text gets the full bounds back: 30,30,570,80 instead of 30,30,568,78.
  label->SetDrawShadows(false);
  label->SetText(IText(20.0f, COLOR_GREEN));
  EXPECT_EQ(DrawingOf(g, *label), (std::vector<std::string>{"DrawText (255,0,255,0) 30,30,570,80 x"}));
  EXPECT_EQ(label->GetText(), label->GetStyle().valueText);
}

TEST(TextControls, SetStrRedrawsOnlyAChangeAndOnlyTheActiveOnesTakeTheMouse)
{
  TestPlugin plugin;
  IGraphics g(&plugin, 600, 400);
  EventLog log;
  g.AttachControl(new ProbeControl(IRECT(0, 0, 600, 400), "Below", log));
  const IRECT r(10, 10, 110, 40);
  auto* label = static_cast<IVLabelControl*>(g.AttachControl(new IVLabelControl(r, "a")));
  // Clears the dirty state left from setting up, so that what IsDirty reports next comes from
  // SetStr alone.
  g.SetAllControlsClean();
  label->SetStr("a");
  EXPECT_FALSE(label->IsDirty());
  label->SetStr("b");
  EXPECT_TRUE(label->IsDirty());
  // A null string is stored as an empty one.
  label->SetStr(nullptr);
  EXPECT_STREQ(label->GetStr(), "");
  // The point lies in both the label and the probe below it. Getting control 0, the probe, shows
  // that the label let the mouse through.
  EXPECT_EQ(g.GetMouseControl(50, 20, false), g.GetControl(0)); // labels are decoration

  // The field and then the link take the label's place at the same bounds; the one attached last
  // lies on top and is the one found.
  auto* field = g.AttachControl(new IEditableTextControl(r, "1"));
  EXPECT_EQ(g.GetMouseControl(50, 20, false), field);
  auto* link = g.AttachControl(new IURLControl(r, "site", "https://example.org/"));
  EXPECT_EQ(g.GetMouseControl(50, 20, false), link);
}

// Follows one link through hover, press, release and leaving, then clicks a second link that has
// no address. The fake platform records the addresses it is asked to open.
TEST(TextControls, ALinkOpensItsAddressThroughThePlatformAndShowsItsThreeColours)
{
  FakePlatform platform;
  HeadlessHost host(platform);
  IGraphics g(nullptr, 600, 400);
  host.Host(g);
  g.EnableMouseOver(true);
  // The colours differ only in alpha, which is enough for each comparison below to tell the states
  // apart.
  const IColor normal = COLOR_WHITE, over = COLOR_WHITE.WithAlpha(229), clicked = COLOR_WHITE.WithAlpha(204);
  auto* link = static_cast<IURLControl*>(
      g.AttachControl(new IURLControl(IRECT(10, 10, 200, 30), "Based on it", "https://example.org/base",
                                      IText(14.0f, normal), COLOR_TRANSPARENT, over, clicked)));
  auto* empty = static_cast<IURLControl*>(
      g.AttachControl(new IURLControl(IRECT(10, 50, 200, 70), "nowhere", "", IText(14.0f, normal))));

  EXPECT_EQ(link->GetCurrentColor(), normal);
  host.MouseMove(50, 20);
  EXPECT_EQ(link->GetCurrentColor(), over);
  host.MouseDown(50, 20);
  EXPECT_EQ(g.GetCapturedControl(), nullptr); // released at the press
  host.MouseUp(50, 20);
  EXPECT_EQ(platform.openedURLs, (std::vector<std::string>{"https://example.org/base"}));
  EXPECT_TRUE(link->GetClicked());
  // Hover wins over clicked while the mouse is still on the link; the clicked colour shows once
  // the mouse has left.
  EXPECT_EQ(link->GetCurrentColor(), over);
  host.MouseMove(400, 300);
  EXPECT_EQ(link->GetCurrentColor(), clicked);

  host.Click(50, 60);
  // The count is still 1 from the first link, although the second one does register as clicked.
  EXPECT_EQ(platform.openedURLs.size(), 1u); // an empty address opens nothing
  EXPECT_TRUE(empty->GetClicked());
}
