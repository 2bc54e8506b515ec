// The editor's buttons: the hover shape behind the image, the click animation before the action
// of the square buttons, and the Get button that opens its page at the click.
#include <gtest/gtest.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "ui/palette.h"
#include "ui/qor_buttons.h"

using namespace iplug::igraphics;
using kestrane::testing::FakePlatform;

namespace {

// Puts real buttons into a 600 by 400 editor and judges them by the draw calls a recorder keeps
// and by what the fake platform was asked to do. Input goes in through the host as mouse moves and
// clicks, and a test advances the platform's clock itself, so it chooses the frame at which an
// animation ends. The resource folder has to be set before the icon is loaded.
struct ButtonEditor {
  ButtonEditor()
  {
    SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
    host.Host(g);
    g.EnableMouseOver(true);
    icon = g.LoadSVG("Gear.svg");
  }
  ~ButtonEditor() { SetResourceFolderOverride(""); }
  std::vector<DrawCall> Draw(IControl& control)
  {
    RecordingDrawContext rec;
    g.DrawControlInto(rec, control);
    return rec.Drawing();
  }
  // Declared before host, whose initializer uses it: members are built in the order of their
  // declaration.
  FakePlatform platform;
  IGraphics g{nullptr, 600, 400};
  HeadlessHost host{platform};
  ISVG icon;
};

} // namespace

TEST(QORButtons, HoverFillsTheSquareOrTheCircleBehindTheImage)
{
  ButtonEditor e;
  auto* square = e.g.AttachControl(new QORSquareButtonControl(IRECT(506, 310, 562, 338), nullptr, e.icon));
  auto* circle = e.g.AttachControl(new QORCircleButtonControl(IRECT(545, 35, 565, 55), nullptr, e.icon));
  for (IControl* button : {square, circle}) {
    const auto rest = e.Draw(*button);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].op, "DrawSVG");
    EXPECT_EQ(rest[0].rect, button->GetRECT());
  }
  e.host.MouseMove(520, 320);
  auto hover = e.Draw(*square);
  // The shape comes first in the list, so the image is painted over it.
  ASSERT_EQ(hover.size(), 2u);
  EXPECT_EQ(hover[0].op, "FillRoundRect");
  EXPECT_EQ(hover[0].color, HighlightColor);
  EXPECT_EQ(hover[0].rect, square->GetRECT());
  EXPECT_EQ(hover[0].args, (std::vector<float>{2, 2, 2, 2}));
  e.host.MouseMove(555, 45);
  hover = e.Draw(*circle);
  ASSERT_EQ(hover.size(), 2u);
  EXPECT_EQ(hover[0].op, "FillEllipse");
  EXPECT_EQ(hover[0].color, HighlightColor);
  EXPECT_EQ(hover[0].rect, circle->GetRECT());
}

TEST(QORButtons, SquareButtonsActAtTheEndOfTheClickAnimationTheGetButtonAtOnce)
{
  ButtonEditor e;
  int ended = 0;
  auto* square = e.g.AttachControl(new QORSquareButtonControl(IRECT(0, 0, 30, 30), DefaultClickActionFunc, e.icon));
  // A counter instead of a flag, so that an action that ran twice would show.
  square->SetAnimationEndActionFunction([&](IControl*) { ++ended; });
  auto* get = static_cast<QORGetButtonControl*>(e.g.AttachControl(
      new QORGetButtonControl(IRECT(100, 0, 130, 30), "Get cabs", "https://kestrane.example/downloads", e.icon)));
  EXPECT_STREQ(get->GetTooltip(), "Get cabs");

  e.host.Click(15, 15);
  // The clock has not moved since the click, so this frame finds the animation still under way.
  e.host.Frame();
  EXPECT_EQ(ended, 0);
  e.platform.AdvanceMs(101);
  e.host.Frame();
  EXPECT_EQ(ended, 1);

  // No frame and no clock step follow this click, so an action that waited for an animation would
  // leave the list empty.
  e.host.Click(115, 15);
  EXPECT_EQ(e.platform.openedURLs, std::vector<std::string>{"https://kestrane.example/downloads"});
  // Not attached to any graphics; the one URL counted below is from the click above.
  QORGetButtonControl detached(IRECT(0, 0, 1, 1), "", "https://kestrane.example", e.icon);
  detached.GetActionFunction()(&detached); // no editor: nothing to open it with
  EXPECT_EQ(e.platform.openedURLs.size(), 1u);
}
