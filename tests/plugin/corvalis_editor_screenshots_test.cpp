// The editor as a guitarist sees it, rendered headless at 600 x 400 and on a 2x screen with the
// @2x art: the donation dialog of a new plug-in, the main page with a model and a cabinet
// playing, the settings page and the slim overlay. Set KESTRANE_SCREENSHOT_DIR to keep the renders (docs/ shows
// them).
#include <gtest/gtest.h>

#include "tests/plugin/editor_scene.h"

using namespace iplug::igraphics;
using corvalis_test::EditorScene;

namespace {

std::string Suffix(float scale) { return scale == 1.0f ? "1x.png" : "2x.png"; }

// The knobs where the art's mock-up has them.
void DialIn(EditorScene& scene)
{
  scene.SetParam(kParamInput, 2.5);
  scene.SetParam(kParamThreshold, -80.0);
  scene.SetParam(kParamBass, 6.0);
  scene.SetParam(kParamMiddle, 4.5);
  scene.SetParam(kParamTreble, 7.0);
  scene.SetParam(kParamOutput, -4.0);
}

} // namespace

TEST(CorvalisEditorScreenshots, MainPageDonationDialogAndSlimOverlay)
{
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    EditorScene scene(scale);
    scene.LoadModel({{"out", 2}, {"gains", {0.9, 0.6}}, {"slimmable", true}},
                    {{"loudness", -18.0}, {"input_level_dbu", 12.0}}, "Warm Crunch 2.qor");
    scene.LoadCab("Closed Back 2x12 - Room.wav");
    ASSERT_NE(scene.Open(), nullptr);
    EXPECT_EQ(scene.headless.SurfaceWidth(), static_cast<int>(600 * scale));
    EXPECT_EQ(scene.headless.SurfaceHeight(), static_cast<int>(400 * scale));
    DialIn(scene);
    scene.PlaySignal(0.3);
    scene.Run(200);

    // A new plug-in object asks for the donation dialog.
    IControl* modal = scene.Tagged(kTagDonationModal);
    ASSERT_NE(modal, nullptr);
    EXPECT_FALSE(modal->IsHidden());
    scene.Screenshot("editor-donation-" + Suffix(scale));

    scene.CloseDonationDialog();
    EXPECT_TRUE(modal->IsHidden());
    scene.PlaySignal(0.3);
    scene.Run(100);
    scene.Screenshot("editor-main-" + Suffix(scale));

    // The settings page, over everything but the slim overlay and the dialog.
    scene.headless.Click(555, 45);
    scene.Run(50);
    ASSERT_FALSE(scene.Tagged(kTagSettingsPage)->IsHidden());
    scene.Screenshot("editor-settings-" + Suffix(scale));
    scene.headless.KeyDown(IKeyPress("", kVK_ESCAPE));
    scene.Run(50);
    EXPECT_TRUE(scene.Tagged(kTagSettingsPage)->IsHidden());

    IControl* slimButton = scene.Tagged(kTagSlimButton);
    ASSERT_NE(slimButton, nullptr);
    EXPECT_FALSE(slimButton->IsHidden()) << "the model is slimmable";
    scene.headless.Click(534, 324);
    scene.Run(200);
    EXPECT_FALSE(scene.Tagged(kTagSlimKnob)->IsHidden());
    scene.Screenshot("editor-slim-" + Suffix(scale));
  }
}
