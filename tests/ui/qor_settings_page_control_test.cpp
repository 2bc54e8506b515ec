// The settings page: its children by name, tag and rectangle, showing and hiding (0 ms), Escape
// and the close button, and the clicks it keeps from the page under it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/probe_control.h"
#include "tests/ui/editor_test_plugin.h"
#include "ui/editor_protocol.h"
#include "ui/model_info_control.h"
#include "ui/output_mode_control.h"
#include "ui/palette.h"
#include "ui/qor_settings_page_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Drives the settings page through the headless host and checks what it shows, hides and keeps to
// itself. The fixture lays the page over a probe control that logs the events reaching it, hides
// the page and runs a frame; each test then uses HideAnimated, keys or clicks, and compares the
// page and its children with ExpectShown or ExpectHidden. An animation of 0 ms still ends only in
// a frame, so host.Frame() has to come between HideAnimated and a check of the final state. The
// last test does without the fixture and draws the page with its real art.
class SettingsPageTest : public ::testing::Test {
protected:
  SettingsPageTest()
  {
    host.Host(g);
    g.LoadFont("Roboto-Regular", RobotoPath().c_str());
    // The same Roboto file under the second name: the styles find both fonts, and text in either
    // is measured with Roboto's widths.
    g.LoadFont("Michroma-Regular", RobotoPath().c_str());
    // Attached before the page, so it lies underneath and covers the whole editor: a click the
    // page lets through ends up in the log.
    under = g.AttachControl(new ProbeControl(g.GetBounds(), "Main page", log));
    page = static_cast<QORSettingsPageControl*>(
        g.AttachControl(new QORSettingsPageControl(g.GetBounds(), IBitmap(), IBitmap(), IBitmap(), ControlStyle,
                                                   RadioButtonStyle, ISVG()),
                        kTagSettingsPage));
    // As the layout leaves it.
    page->Hide(true);
    host.Frame();
  }
  // Null when no child has the name or the child is of another type.
  ModelInfoControl* ModelInfo() const
  {
    return dynamic_cast<ModelInfoControl*>(page->GetNamedChild(QORSettingsPageControl::kModelInfoName));
  }
  // Every child but the model information shows; the model information follows its information.
  void ExpectShown(bool modelInfoShown) const
  {
    EXPECT_FALSE(page->IsHidden());
    for (int i = 0; i < page->NChildren(); ++i) {
      IControl* child = page->GetChild(i);
      // One comparison for both cases: a child has to be hidden exactly when it is the model
      // information and no model is expected to show.
      EXPECT_EQ(child->IsHidden(), child == ModelInfo() && !modelInfoShown) << i;
    }
  }
  void ExpectHidden() const
  {
    EXPECT_TRUE(page->IsHidden());
    for (int i = 0; i < page->NChildren(); ++i)
      EXPECT_TRUE(page->GetChild(i)->IsHidden()) << i;
  }

  // The plugin and the platform come before g and host, which are built from them, and so are
  // destroyed after them.
  EditorTestPlugin plugin;
  FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  HeadlessHost host{platform};
  EventLog log;
  IControl* under = nullptr;
  QORSettingsPageControl* page = nullptr;
};

} // namespace

TEST_F(SettingsPageTest, ChildrenByNameTagAndRectangleInDrawingOrder)
{
  struct Case {
    const char* name;
    int tag;
    IRECT bounds;
  };
  const Case cases[] = {
      {"Bitmap", iplug::kNoTag, IRECT(0, 0, 600, 400)},
      {"Title", iplug::kNoTag, IRECT(30, 30, 570, 80)},
      {"InputCalibrationLevel", kTagInputCalibrationLevel, IRECT(121.5f, 175, 208.5f, 200)},
      {"CalibrateInput", kTagCalibrateInput, IRECT(121.5f, 210, 208.5f, 260)},
      {"OutputMode", kTagOutputMode, IRECT(300, 177.5f, 570, 260)},
      {"ModelInfo", iplug::kNoTag, IRECT(20, 302, 300, 362)},
      {"About", iplug::kNoTag, IRECT(300, 302, 580, 377)},
      {"Close", iplug::kNoTag, IRECT(545, 35, 565, 55)},
  };
  // Stops the test here on another count, as the loop below indexes the children up to 7.
  ASSERT_EQ(page->NChildren(), 8);
  // Starts from the page's own index, so the first child too has to come after the page; each
  // child then has to come after the one before it.
  int drawn = g.GetControlIdx(page);
  for (int i = 0; i < 8; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    IControl* child = page->GetNamedChild(c.name);
    // The name and the position have to lead to the same object.
    ASSERT_EQ(child, page->GetChild(i));
    EXPECT_GT(g.GetControlIdx(child), drawn) << "children follow the page, in order";
    drawn = g.GetControlIdx(child);
    EXPECT_EQ(child->GetParent(), page);
    EXPECT_EQ(child->GetTag(), c.tag);
    EXPECT_EQ(child->GetRECT(), c.bounds);
    if (c.tag != iplug::kNoTag) {
      EXPECT_EQ(g.GetControlWithTag(c.tag), child);
    }
  }
  // Names are matched with their case: "bitmap" does not find "Bitmap".
  for (const char* unknown : {"", "sampleRate", "Nope", "bitmap"})
    EXPECT_EQ(page->GetNamedChild(unknown), nullptr) << unknown;

  // Children 2, 3 and 4 are the level, the switch and the output mode of the table above.
  EXPECT_EQ(page->GetChild(2)->GetParamIdx(), kParamInputCalibrationLevel);
  EXPECT_EQ(page->GetChild(3)->GetParamIdx(), kParamCalibrateInput);
  EXPECT_EQ(page->GetChild(4)->GetParamIdx(), kParamOutputMode);
  EXPECT_STREQ(page->GetChild(2)->GetTooltip(), "The analog level, in dBu RMS, that corresponds to digital level of "
                                                "0 dBFS peak in the host as its signal enters this plugin.");
  EXPECT_STREQ(page->GetChild(4)->GetTooltip(),
               "How to adjust the level of the output.\nRaw=No adjustment.\nNormalized=Adjust the level so that all "
               "models are about the same loudness.\nCalibrated=Match the input's digital-analog calibration.");
  EXPECT_STREQ(dynamic_cast<ITextControl*>(page->GetChild(1))->GetStr(), "SETTINGS");
  ExpectHidden();

  // The switch's label is wider than the switch at the style's size: it is drawn smaller.
  auto* calibrate = dynamic_cast<IVectorBase*>(page->GetChild(3));
  ASSERT_NE(calibrate, nullptr);
  EXPECT_STREQ(calibrate->GetLabelStr(), "Calibrate Input");
  // Far larger than the text, so the box does not limit what is measured.
  IRECT box(0, 0, 1000, 100);
  // 87 is the switch's width, 208.5 - 121.5.
  EXPECT_LE(g.MeasureText(calibrate->GetStyle().labelText, "Calibrate Input", box), 87.0f);
  EXPECT_LT(calibrate->GetStyle().labelText.mSize, ControlStyle.labelText.mSize);
}

TEST_F(SettingsPageTest, ShowsAndHidesAtTheNextFrameWithEscapeAndCloseHiding)
{
  // The argument is the hidden state to reach, so false shows the page. The page itself shows at
  // once, its children only when the animation ends.
  page->HideAnimated(false);
  EXPECT_FALSE(page->IsHidden());
  EXPECT_TRUE(page->GetChild(0)->IsHidden()) << "the children wait for the animation's end";
  under->SetClean();
  host.Frame();
  ExpectShown(false); // no model described yet
  EXPECT_TRUE(under->IsDirty() || host.PaintedFrames() > 0);
  // The target is the state last asked for, whether or not the animation has got there.
  EXPECT_FALSE(page->GetHideTarget());

  // A model described while the page is open shows at once.
  ModelInfo()->SetModelInfo({48000.0, {}, {}});
  ExpectShown(true);

  // Only Escape closes it.
  EXPECT_FALSE(host.KeyDown(IKeyPress("a", 'A')));
  // Hiding runs in the opposite order to showing: the children go at once and the page follows at
  // the next frame.
  EXPECT_TRUE(host.KeyDown(IKeyPress("", kVK_ESCAPE)));
  EXPECT_TRUE(page->GetHideTarget());
  for (int i = 0; i < page->NChildren(); ++i)
    EXPECT_TRUE(page->GetChild(i)->IsHidden()) << "hiding hides the children at once";
  host.Frame();
  ExpectHidden();
  EXPECT_FALSE(host.KeyDown(IKeyPress("", kVK_ESCAPE))) << "a hidden page takes no keys";

  page->HideAnimated(false);
  host.Frame();
  // The model described earlier is remembered while the page is hidden, so its information is back
  // without a new SetModelInfo.
  ExpectShown(true);
  const IRECT close = page->GetNamedChild("Close")->GetRECT();
  host.Click(close.MW(), close.MH());
  host.Frame();
  ExpectHidden();
}

TEST_F(SettingsPageTest, TakesTheClicksThatWouldReachThePageUnderIt)
{
  page->HideAnimated(false);
  host.Frame();
  // Drops whatever showing the page logged, so that only the clicks below count.
  log.clear();
  // These points lie outside every child but the full-size bitmap, so no button or switch is there
  // to take the click.
  for (auto [x, y] : {std::pair{300.0f, 120.0f}, {20.0f, 390.0f}, {590.0f, 290.0f}})
    host.Click(x, y);
  EXPECT_TRUE(log.empty());

  page->HideAnimated(true);
  host.Frame();
  // The counter-check: the first of those points reaches the probe once the page is hidden, so the
  // empty log above was the page's doing.
  host.Click(300.0f, 120.0f);
  EXPECT_FALSE(log.empty());
}

// The page with the shipped art at 1x and 2x, for a model at 48 kHz that supports neither
// output mode: the marks drawn smaller to fit, the switch's label too. Set
// KESTRANE_SCREENSHOT_DIR to keep the renders (docs/ shows them).
TEST(SettingsPageLook, UnsupportedModesAtOneAndTwoTimes)
{
  SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    EditorTestPlugin plugin;
    FakePlatform platform;
    // Set before the graphics are hosted, so the page is at this scale from its first frame.
    platform.screenScale = scale;
    IGraphics g(&plugin, 600, 400);
    HeadlessHost host(platform);
    host.Host(g);
    ASSERT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    ASSERT_TRUE(g.LoadFont("Michroma-Regular", "Michroma-Regular.ttf"));
    auto* page = static_cast<QORSettingsPageControl*>(g.AttachControl(
        new QORSettingsPageControl(g.GetBounds(), g.LoadBitmap("Background.jpg"),
                                   g.LoadBitmap("InputLevelBackground.png"), g.LoadBitmap("SlideSwitchHandle.png"),
                                   ControlStyle, RadioButtonStyle, g.LoadSVG("Cross.svg")),
        kTagSettingsPage));
    page->Hide(true);
    // What the editor's opening sends.
    for (int i = 0; i < kNumParams; ++i) {
      // Hands each control the current value of its parameter, as a control does not fetch it here
      // by itself.
      g.ForControlWithParam(i, [&](IControl* c) { c->SetValueFromDelegate(plugin.GetParam(i)->GetNormalized()); });
    }
    dynamic_cast<ModelInfoControl*>(page->GetNamedChild("ModelInfo"))->SetModelInfo({48000.0, {}, {}});
    auto* outputMode = dynamic_cast<OutputModeControl*>(g.GetControlWithTag(kTagOutputMode));
    outputMode->SetNormalizedUnsupported(true);
    outputMode->SetCalibratedUnsupported(true);
    page->HideAnimated(false);
    // The first frame ends the animation and shows the children; the second starts with all of
    // them in place.
    host.Frame();
    host.Frame();
    EXPECT_FALSE(page->GetNamedChild("ModelInfo")->IsHidden());
    // The surface is counted in pixels, the editor in units: 600 wide at 1x, 1200 at 2x.
    EXPECT_EQ(host.SurfaceWidth(), static_cast<int>(600 * scale));
    if (const char* dir = std::getenv("KESTRANE_SCREENSHOT_DIR"))
      host.WritePNG(std::string(dir) + "/editor-settings-page-unsupported-" + std::to_string(static_cast<int>(scale)) +
                    "x.png");
  }
  // The override lasts beyond this test's objects, so it is cleared for the tests that follow.
  SetResourceFolderOverride("");
}
