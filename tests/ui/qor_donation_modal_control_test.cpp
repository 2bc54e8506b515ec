// The donation dialog: its geometry at the editor's size and at sizes too small for it, what a
// click does in each area, and that its fixed texts fit their boxes with the shipped font.
#include <gtest/gtest.h>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/recording_draw_context.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "ui/palette.h"
#include "ui/qor_donation_modal_control.h"

using namespace iplug::igraphics;
using kestrane::testing::FakePlatform;

namespace {

// Lays the dialog over a whole editor and lets its two callbacks write a word each into one shared
// list, so that a test sees which of them ran and in what order. The tests then read the
// rectangles straight from the control, send clicks through the host and look at the list and the
// hidden and ticked states, or record a drawing and measure its texts. The expected coordinates
// follow from the default size of 600 by 400.
struct Dialog {
  explicit Dialog(int w = 600, int h = 400)
      : g(nullptr, w, h)
  {
    host.Host(g);
    // The callbacks capture this, so a Dialog has to stay where it was built.
    modal = static_cast<QORDonationModalControl*>(g.AttachControl(new QORDonationModalControl(
        g.GetBounds(), [this] { calls.push_back("donate"); }, [this] { calls.push_back("dismiss"); })));
  }
  FakePlatform platform;
  IGraphics g;
  HeadlessHost host{platform};
  QORDonationModalControl* modal = nullptr;
  std::vector<std::string> calls;
};

} // namespace

TEST(QORDonationModalControl, GeometryFollowsTheBounds)
{
  Dialog d;
  const QORDonationModalControl& m = *d.modal;
  // The panel is centred and leaves 110 units of the width and 80 of the height: 600 - 110 = 490
  // wide, 400 - 80 = 320 high.
  EXPECT_EQ(m.GetPanelRect(), IRECT(55, 40, 545, 360));
  // The row lies 28 units inside the panel's sides and bottom (55 + 28 = 83, 360 - 28 = 332) and
  // is 42 high.
  EXPECT_EQ(m.GetButtonRowRect(), IRECT(83, 290, 517, 332));
  // Both buttons are 118 wide with 14 between them, set against the row's right end.
  EXPECT_EQ(m.GetDonateButtonRect(), IRECT(267, 290, 385, 332));
  EXPECT_EQ(m.GetCloseButtonRect(), IRECT(399, 290, 517, 332));
  EXPECT_EQ(m.GetTickBoxRect(), IRECT(83, 303, 99, 319));
  // This area is 220 wide and so overlaps Donate from 267 to 303; a click there depends on which
  // of the two is tested first.
  EXPECT_EQ(m.GetTickClickRect(), IRECT(83, 290, 303, 332));

  // With no height left the panel takes its width as its height: at 600 by 80 that is 490 around
  // the middle at 40, so from -205 to 285. At 2000 by 1000 it stops at 620 by 390.
  const struct {
    int w, h;
    IRECT panel;
  } small[] = {
      {111, 400, IRECT(55, 40, 56, 360)},                                                 // W - 110 = 1
      {100, 400, IRECT(49.5f, 40, 50.5f, 360)},                                           // W - 110 < 1: one unit wide
      {600, 80, IRECT(55, -205, 545, 285)},                                               // H - 80 = 0: as tall as wide
      {600, 60, IRECT(55, -215, 545, 275)},     {2000, 1000, IRECT(690, 305, 1310, 695)}, // the largest panel
  };
  for (const auto& c : small) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    QORDonationModalControl modal(IRECT(0, 0, static_cast<float>(c.w), static_cast<float>(c.h)), nullptr, nullptr);
    EXPECT_EQ(modal.GetPanelRect(), c.panel);
  }
}

TEST(QORDonationModalControl, ClicksTickCloseAndDonateInThisOrder)
{
  // Donate is clicked at x = 300, which is inside the tick's area too, so its cases also show that
  // Donate is asked first. Close is clicked at its centre, 458, and 392 lies in the gap from 385
  // to 399.
  const struct {
    const char* what;
    std::vector<std::pair<float, float>> clicks;
    std::vector<std::string> calls;
    bool hidden;
    bool ticked;
  } cases[] = {
      {"close without the tick", {{458, 311}}, {}, true, false},
      {"donate without the tick", {{300, 311}}, {"donate"}, true, false},
      {"tick, then close", {{90, 311}, {458, 311}}, {"dismiss"}, true, true},
      {"tick, then donate: the dismissal is written first", {{90, 311}, {300, 311}}, {"dismiss", "donate"}, true, true},
      {"the label toggles too", {{266.9f, 291}}, {}, false, true},
      {"where the tick's area reaches into Donate, Donate wins", {{267, 311}}, {"donate"}, true, false},
      {"tick twice", {{90, 311}, {150, 311}}, {}, false, false},
      {"between the buttons", {{392, 311}}, {}, false, false},
      {"on the panel and around it", {{300, 150}, {10, 10}, {590, 390}}, {}, false, false},
      {"the button's far edge is outside", {{517, 311}}, {}, false, false},
      {"the row's bottom edge is outside", {{300, 332}}, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new dialog for each case, since Donate and Close hide it and a tick would carry over.
    Dialog d;
    d.host.Frame();
    for (const auto& [x, y] : c.clicks) {
      d.host.Click(x, y);
      // Holds for a click that hits nothing as well.
      EXPECT_TRUE(d.modal->IsDirty());
    }
    EXPECT_EQ(d.calls, c.calls);
    EXPECT_EQ(d.modal->IsHidden(), c.hidden);
    EXPECT_EQ(d.modal->IsTicked(), c.ticked);
  }
}

TEST(QORDonationModalControl, DrawsThePanelAndFitsItsTextsInTheirBoxes)
{
  Dialog d;
  // Has to come before the drawing: the sizes that make the texts fit depend on this font's
  // widths.
  ASSERT_TRUE(d.g.LoadFont("Roboto-Regular", kestrane::testing::RobotoPath().c_str()));
  RecordingDrawContext rec(&d.g.GetResources());
  d.g.DrawControlInto(rec, *d.modal);
  const auto fills = rec.Calls("FillRect");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].color, IColor(158, 0, 0, 0));
  EXPECT_EQ(fills[0].rect, IRECT(0, 0, 600, 400));
  const auto rounds = rec.Calls("FillRoundRect");
  ASSERT_EQ(rounds.size(), 3u) << "panel, Donate, Close (no tick)";
  EXPECT_EQ(rounds[0].color, PanelColor.WithAlpha(249));
  EXPECT_EQ(rounds[1].color, AccentColor);
  EXPECT_EQ(rounds[2].color, SlateColor.WithAlpha(81));

  const auto texts = rec.Calls("DrawText");
  ASSERT_EQ(texts.size(), 9u) << "title, five body lines, tick label, two buttons";
  EXPECT_EQ(texts[0].text, "Thanks for checking out Kestrane!");
  EXPECT_EQ(texts[1].rect, IRECT(83, 116, 517, 138));
  // The lines step by 22, so the third line stands three steps down and the fifth six: two steps
  // among the five lines stay blank.
  EXPECT_EQ(texts[3].rect.T, 116 + 66);
  EXPECT_EQ(texts[5].rect.T, 116 + 132);
  for (size_t i = 1; i <= 5; ++i) {
    SCOPED_TRACE(texts[i].text);
    EXPECT_EQ(texts[i].textStyle.mSize, texts[1].textStyle.mSize) << "one size for the paragraph";
    EXPECT_LE(texts[i].textStyle.mSize, 15.0f);
    EXPECT_EQ(texts[i].textStyle.mFGColor, TextColor.WithAlpha(229));
  }
  for (const DrawCall& t : texts) {
    SCOPED_TRACE(t.text);
    // A copy goes into the measuring call, so the recorded box stays as it was for the comparison.
    IRECT box = t.rect;
    EXPECT_LE(d.g.MeasureText(t.textStyle, t.text.c_str(), box), t.rect.W() + 0.01f);
  }
  EXPECT_EQ(texts[6].text, "Don't show again");
  EXPECT_EQ(texts[6].rect, IRECT(107, 290, 303, 332));

  // Ticked, the box is filled inside its outline.
  d.host.Click(90, 311);
  // Without this the calls of the first drawing would be counted again.
  rec.Clear();
  d.g.DrawControlInto(rec, *d.modal);
  const auto ticked = rec.Calls("FillRoundRect");
  ASSERT_EQ(ticked.size(), 4u);
  // The fill is the tick box less 3 units on each side, and comes between the panel and the
  // buttons.
  EXPECT_EQ(ticked[1].rect, IRECT(86, 306, 96, 316));
  EXPECT_EQ(ticked[1].color, AccentColor);
}
