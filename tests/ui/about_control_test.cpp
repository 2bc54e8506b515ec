// The about box: its six lines, the links opening their addresses through the platform, and the
// notices link's message box when the notices file is nowhere to be found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/itext_control.h"
#include "framework/graphics/iurl_control.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/ui/editor_test_plugin.h"
#include "ui/about_control.h"
#include "ui/palette.h"
#include "ui/third_party_notices.h"
#include "ui/web_addresses.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Hosts one about box in a 600 x 400 editor on a fake platform, which records opened addresses,
// opened paths and message boxes for the tests to compare.
class AboutControlTest : public ::testing::Test {
protected:
  AboutControlTest()
  {
    host.Host(g);
    g.LoadFont("Roboto-Regular", RobotoPath().c_str());
    // Points the resource lookup at a temporary folder, so the tests decide whether the notices
    // file exists.
    SetResourceFolderOverride(resources.Path().string());
    const IText fieldText(14.0f, COLOR_WHITE, "Roboto-Regular", EAlign::Near);
    about = static_cast<AboutControl*>(g.AttachControl(new AboutControl(
        IRECT(300, 302, 580, 377), ControlStyle.WithDrawFrame(false).WithValueText(fieldText), fieldText)));
  }
  // The body runs before the members are destroyed, so the override is replaced while the
  // temporary folder object still exists.
  ~AboutControlTest() override { SetResourceFolderOverride(""); }
  ITextControl* Row(int i) const { return dynamic_cast<ITextControl*>(about->GetChild(i)); }
  // A click well after the last one (not a double click).
  void ClickRow(int i)
  {
    platform.AdvanceMs(1000.0);
    const IRECT r = about->GetChild(i)->GetRECT();
    // Near the left edge, where the text starts, at mid-height: row 3 spans 339.5 to 352, so the
    // click lands at (305, 345.75).
    host.Click(r.L + 5.0f, r.MH());
  }

  TempFolder resources;
  EditorTestPlugin plugin; // version 1.2.3
  FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  // Declared after platform, which it is constructed from; members are initialised in this order.
  HeadlessHost host{platform};
  AboutControl* about = nullptr;
};

} // namespace

TEST_F(AboutControlTest, SixLinesOfTheFullWidthWithTheVersionAndTheLinks)
{
  // Fatal on failure, because the loop below reads children 0 to 5.
  ASSERT_EQ(about->NChildren(), 6);
  const char* texts[] = {"Kestrane",     "By Tollmere",        "Version v1.2.3 x86-64 APP", "Based on CorvalisPlugin",
                         kMakerSiteText, "Third party notices"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(Row(i), nullptr);
    EXPECT_STREQ(Row(i)->GetStr(), texts[i]);
    // The box is 75 high, 377 - 302, so each of six rows gets 12.5: row 0 ends at 314.5 and row 5
    // at 377.
    EXPECT_EQ(about->GetChild(i)->GetRECT(), IRECT(300, 302 + 12.5f * i, 580, 302 + 12.5f * (i + 1)));
    // A line's ascent and descent fit its row, so nothing is cut off.
    IRECT box = about->GetChild(i)->GetRECT();
    g.MeasureText(Row(i)->GetText(), "Ag", box);
    EXPECT_LE(box.H(), 12.5f + 0.01f);
    // The first three rows are plain text and let the mouse through; the last three are links.
    EXPECT_EQ(about->GetChild(i)->GetIgnoreMouse(), i < 3);
  }

  ClickRow(3);
  ClickRow(4);
  // The platform records addresses in click order, so this also checks which row leads where.
  EXPECT_EQ(platform.openedURLs, (std::vector<std::string>{kBaseProjectRepositoryURL, kMakerSiteURL}));
  auto* link = dynamic_cast<IURLControl*>(about->GetChild(3));
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->GetClicked());
  // Moves the pointer outside the box, so the colour checked next is that of a clicked link and
  // not of one under the mouse.
  host.MouseMove(10, 10);
  EXPECT_EQ(link->GetCurrentColor(), PressedLinkColor);
}

TEST_F(AboutControlTest, TheNoticesLinkOpensTheFileOrSaysItCannot)
{
  // The resource folder holds no notices file yet, so this click has to end in the message box.
  ClickRow(5);
  ASSERT_EQ(platform.messageBoxes.size(), 1u);
  EXPECT_EQ(platform.messageBoxes[0].text, "Could not open ThirdPartyNotices.txt.");
  EXPECT_EQ(platform.messageBoxes[0].caption, "Third party notices");
  EXPECT_EQ(platform.messageBoxes[0].type, kMB_OK);
  EXPECT_TRUE(platform.openedPaths.empty());
  // The link counts as clicked even though nothing was opened.
  EXPECT_TRUE(dynamic_cast<IURLControl*>(about->GetChild(5))->GetClicked());

  WriteTextFile(resources.File(kThirdPartyNoticesFileName), "Roboto: Apache License 2.0\n");
  ClickRow(5);
  EXPECT_EQ(platform.openedPaths, std::vector<std::string>{resources.File(kThirdPartyNoticesFileName)});
  // Still the one box from the first click: a successful opening adds none.
  EXPECT_EQ(platform.messageBoxes.size(), 1u);

  // The opener could not be started: the same message.
  platform.openSucceeds = false;
  ClickRow(5);
  EXPECT_EQ(platform.messageBoxes.size(), 2u);
  // The notices are opened as a path, so none of the three clicks went through the address list.
  EXPECT_TRUE(platform.openedURLs.empty());
}
