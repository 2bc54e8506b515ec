// The editor's layout at 600 x 400: every control in drawing order with its class, rectangle,
// tag, group and visibility; each tag finds exactly one control; the overlays and their
// resources; every control keeps its mouse-over while disabled; the two load functions.
#include <gtest/gtest.h>
#include <typeinfo>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/ibitmap_control.h"
#include "framework/graphics/icorner_resizer_control.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/isvg_control.h"
#include "framework/graphics/isvg_switch_control.h"
#include "framework/graphics/itext_entry_control.h"
#include "framework/graphics/ivlabel_control.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/ui/editor_test_plugin.h"
#include "ui/editor_layout.h"
#include "ui/editor_protocol.h"
#include "ui/palette.h"
#include "ui/qor_buttons.h"
#include "ui/qor_donation_modal_control.h"
#include "ui/qor_file_browser_control.h"
#include "ui/qor_knob_control.h"
#include "ui/qor_meter_control.h"
#include "ui/qor_settings_page_control.h"
#include "ui/qor_slim_overlay_backdrop_control.h"
#include "ui/qor_switch_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Opens the whole editor in its constructor and closes it in its destructor, so each test gets a
// fresh one. The lambdas capture this, so an instance must stay where it was built and not be
// copied or moved. The load callbacks log into loads and return modelError or cabError as they
// stand at the moment of the call, which lets a test switch to failure after the editor is open.
struct LaidOutEditor {
  LaidOutEditor()
  {
    // Comes before OpenEditor, because the layout loads its images and fonts while it is being
    // built.
    SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
    callbacks.loadModel = [this](const iplug::WDL_String& path) {
      loads.push_back("model " + path.str());
      return modelError;
    };
    callbacks.loadIR = [this](const iplug::WDL_String& path) {
      loads.push_back("cab " + path.str());
      return cabError;
    };
    callbacks.dismissDonationModal = [this] { loads.push_back("dismiss"); };
    plugin.mMakeGraphicsFunc = [this] { return MakeEditorGraphics(&plugin); };
    plugin.mLayoutFunc = [this](IGraphics* graphics) { BuildEditorLayout(graphics, callbacks); };
    g = host.OpenEditor(plugin);
  }
  ~LaidOutEditor()
  {
    // The destructor body runs before the members are destroyed, so the editor closes while the
    // plug-in, the platform and the callbacks still exist.
    host.CloseEditor();
    SetResourceFolderOverride("");
  }
  EditorCallbacks callbacks;
  std::vector<std::string> loads;
  std::string modelError;
  std::string cabError;
  EditorTestPlugin plugin;
  FakePlatform platform;
  // Takes a reference to platform, so platform has to stay declared above it: members are built in
  // this order and destroyed in reverse.
  HeadlessHost host{platform};
  IGraphics* g = nullptr;
};

// One expected control. The type is held by reference, which is enough because type_info objects
// live until the program ends.
struct Row {
  const std::type_info& type;
  IRECT rect;
  int tag;
  const char* group;
  int paramIdx;
  bool hidden;
};

// Column i of the knob row at 600 x 400, from y0 to y1.
IRECT Column(int i, float y0, float y1)
{
  // Six equal columns share x = 50 to 550, 83.33 each, and the rectangle is widened by 2 on both
  // sides. Column 1 runs from 50 + 83.33 - 2 = 131.33 to 50 + 166.67 + 2 = 218.67, so neighbours
  // overlap by 4.
  const float f = 500.0f / 6.0f;
  return IRECT(50 + i * f - 2, y0, 50 + (i + 1) * f + 2, y1);
}

} // namespace

// Compares the controls without a parent with a table, then checks the children by rule, and last
// looks at texts and images by position in top. A row inserted into the table shifts every later
// index used at the end, such as top[8] for the noise gate switch and top[21] for the slim knob.
TEST(EditorLayout, EveryControlInDrawingOrder)
{
  LaidOutEditor e;
  ASSERT_NE(e.g, nullptr);
  EXPECT_EQ(e.g->Width(), 600);
  EXPECT_EQ(e.g->Height(), 400);
  EXPECT_EQ(e.g->GetFPS(), 60);
  EXPECT_EQ(e.g->GetDrawScale(), 1.0f);

  constexpr int n = iplug::kNoTag;
  constexpr int none = iplug::kNoParameter;
  // The position in this array is the expected drawing order. The four overlay rows come last
  // because they must be drawn over the rest, and all of them start hidden. The slim knob's
  // rectangle is centred on the editor: (250 + 350) / 2 = 300 and (128 + 272) / 2 = 200.
  const Row rows[] = {
      {typeid(IBitmapControl), IRECT(0, 0, 600, 400), n, "", none, false},
      {typeid(IBitmapControl), IRECT(0, 0, 600, 400), n, "", none, false},
      {typeid(IVLabelControl), IRECT(30, 30, 570, 80), n, "", none, false},
      {typeid(ISVGControl), IRECT(60, 319, 90, 349), n, "", none, false},
      {typeid(QORFileBrowserControl), IRECT(100, 309, 500, 339), kTagModelBrowser, "", none, false},
      {typeid(QORSquareButtonControl), IRECT(506, 310, 562, 338), kTagSlimButton, "", none, true},
      {typeid(ISVGSwitchControl), IRECT(66, 353, 84, 371), n, "", kParamIRToggle, false},
      {typeid(QORFileBrowserControl), IRECT(100, 347, 500, 377), kTagIRBrowser, "", none, false},
      {typeid(QORSwitchControl), Column(1, 237, 289), n, "", kParamNoiseGateActive, false},
      {typeid(QORSwitchControl), Column(3, 237, 289), n, "", kParamToneStack, false},
      {typeid(QORKnobControl), Column(0, 103, 227), n, "", kParamInput, false},
      {typeid(QORKnobControl), Column(1, 103, 227), n, "", kParamThreshold, false},
      {typeid(QORKnobControl), Column(2, 103, 227), n, "EQ_KNOBS", kParamBass, false},
      {typeid(QORKnobControl), Column(3, 103, 227), n, "EQ_KNOBS", kParamMiddle, false},
      {typeid(QORKnobControl), Column(4, 103, 227), n, "EQ_KNOBS", kParamTreble, false},
      {typeid(QORKnobControl), Column(5, 103, 227), n, "", kParamOutput, false},
      {typeid(QORMeterControl<1>), IRECT(10, 75, 40, 275), kTagInputMeter, "", none, false},
      {typeid(QORMeterControl<2>), IRECT(560, 75, 590, 275), kTagOutputMeter, "", none, false},
      {typeid(QORCircleButtonControl), IRECT(545, 35, 565, 55), n, "", none, false},
      {typeid(QORSettingsPageControl), IRECT(0, 0, 600, 400), kTagSettingsPage, "", none, true},
      {typeid(QORSlimOverlayBackdropControl), IRECT(0, 0, 600, 400), kTagSlimBackdrop, "", none, true},
      {typeid(QORKnobControl), IRECT(250, 128, 350, 272), kTagSlimKnob, "", kParamSlim, true},
      {typeid(QORDonationModalControl), IRECT(0, 0, 600, 400), kTagDonationModal, "", none, true},
  };
  // The controls without a parent, in order; the children of the browsers and of the settings
  // page follow their container directly.
  std::vector<IControl*> top;
  for (int i = 0; i < e.g->NControls(); ++i) {
    IControl* c = e.g->GetControl(i);
    SCOPED_TRACE(::testing::Message() << "control " << i);
    EXPECT_TRUE(c->GetMouseOverWhenDisabled());
    EXPECT_TRUE(c->GetMouseEventsWhenDisabled());
    // A control without a parent becomes the container that the following children are measured
    // against. The first control has to be one of these, since top.back() needs an entry.
    if (!c->GetParent()) {
      top.push_back(c);
      continue;
    }
    IControl* container = top.back();
    bool inside = false;
    // Climbs from the control to its outermost parent, so a grandchild counts as inside its
    // container too.
    for (IControl* p = c; p; p = p->GetParent())
      inside = inside || p == container;
    EXPECT_TRUE(inside) << "a child follows its container";
  }
  // Fatal on a mismatch, because the loop below uses top's size to index rows.
  ASSERT_EQ(top.size(), std::size(rows));
  for (size_t i = 0; i < top.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "row " << i + 1);
    const Row& row = rows[i];
    IControl* c = top[i];
    // typeid of the dereferenced pointer gives the object's exact class, so a subclass of the
    // expected type fails here where a dynamic_cast would accept it.
    EXPECT_EQ(typeid(*c), row.type) << typeid(*c).name();
    EXPECT_EQ(c->GetRECT(), row.rect);
    EXPECT_EQ(c->GetTag(), row.tag);
    EXPECT_EQ(c->GetGroup(), row.group);
    EXPECT_EQ(c->GetParamIdx(), row.paramIdx);
    EXPECT_EQ(c->IsHidden(), row.hidden);
  }
  // The settings page and everything in it start hidden; of each browser's children only the
  // clear button is hidden (it shares its square with the Get button).
  for (int i = 0; i < e.g->NControls(); ++i) {
    IControl* c = e.g->GetControl(i);
    IControl* outer = c;
    // Finds the outermost parent. A control that is its own outermost parent was already compared
    // with its row above.
    while (outer->GetParent())
      outer = outer->GetParent();
    if (outer == c)
      continue;
    // Inside a browser, hidden must be true for the clear button and false for the others. The
    // else branch takes the children of every other container and expects them hidden.
    if (auto* browser = dynamic_cast<QORFileBrowserControl*>(outer))
      EXPECT_EQ(c->IsHidden(), c == browser->GetClearButton()) << i;
    else
      EXPECT_TRUE(c->IsHidden()) << i;
  }
  // Each tag finds exactly one control; 5 to 7 are the settings page's.
  for (int tag = 0; tag < kNumControlTags; ++tag) {
    SCOPED_TRACE(tag);
    // Counts over the full list, children included, because a lookup by tag returns a single
    // control and would not reveal a duplicate.
    int found = 0;
    for (int i = 0; i < e.g->NControls(); ++i)
      found += e.g->GetControl(i)->GetTag() == tag;
    EXPECT_EQ(found, 1);
  }
  IControl* page = e.g->GetControlWithTag(kTagSettingsPage);
  // The page must be the direct parent here, not just some ancestor.
  for (int tag : {kTagOutputMode, kTagCalibrateInput, kTagInputCalibrationLevel})
    EXPECT_EQ(e.g->GetControlWithTag(tag)->GetParent(), page);

  // The edge-case columns: 48 to 135.33 ... 464.67 to 552.
  EXPECT_NEAR(top[10]->GetRECT().R, 135.33f, 0.01f);
  // 50 + 5 * 83.33 - 2 = 464.67 is a repeating fraction, hence the tolerance. The right edge below
  // is 50 + 500 + 2.
  EXPECT_NEAR(top[15]->GetRECT().L, 464.67f, 0.01f);
  EXPECT_EQ(top[15]->GetRECT().R, 552.0f);

  // Indices 0 to 2 are the same in the graphics' list and in top, because the first control with
  // children is the model browser at 4. The static_casts from here on rely on the classes checked
  // against the table.
  const auto* background = static_cast<IBitmapControl*>(e.g->GetControl(0));
  EXPECT_EQ(background->GetBitmap().GetResourceName(), "Background.jpg");
  EXPECT_EQ(static_cast<IBitmapControl*>(e.g->GetControl(1))->GetBitmap().GetResourceName(), "Lines.png");
  const auto* title = static_cast<IVLabelControl*>(e.g->GetControl(2));
  EXPECT_STREQ(title->GetStr(), "KESTRANE");
  EXPECT_EQ(title->GetStyle(), TitleStyle);
  EXPECT_STREQ(static_cast<QORSwitchControl*>(top[8])->GetLabelStr(), "Noise Gate");
  EXPECT_STREQ(static_cast<QORSwitchControl*>(top[9])->GetLabelStr(), "EQ");
  EXPECT_STREQ(static_cast<QORKnobControl*>(top[11])->GetLabelStr(), "Threshold");
  EXPECT_STREQ(static_cast<QORKnobControl*>(top[21])->GetLabelStr(), "Slim");
  const auto* models = static_cast<QORFileBrowserControl*>(top[4]);
  const auto* cabs = static_cast<QORFileBrowserControl*>(top[7]);
  EXPECT_STREQ(models->GetLabel(), "Select model...");
  EXPECT_STREQ(cabs->GetLabel(), "Select cab...");
  EXPECT_STREQ(models->GetGetButton()->GetTooltip(), "Get QOR Models");
  EXPECT_STREQ(cabs->GetGetButton()->GetTooltip(), "Get cabs");
}

// Covers what the control table cannot: the corner resizer and the text entry are reached through
// their own getters and do not appear among the numbered controls.
TEST(EditorLayout, OverlaysResourcesAndMouseTracking)
{
  LaidOutEditor e;
  ASSERT_NE(e.g, nullptr);
  auto* resizer = dynamic_cast<ICornerResizerControl*>(e.g->GetCornerResizer());
  ASSERT_NE(resizer, nullptr);
  // An 18 x 18 square kept 1 away from the right and bottom edges: 600 - 1 = 599 and 599 - 18 =
  // 581, likewise 399 and 381 vertically.
  EXPECT_EQ(resizer->GetRECT(), IRECT(581, 381, 599, 399));
  EXPECT_EQ(resizer->GetCurrentColor(), COLOR_TRANSLUCENT);
  EXPECT_NE(dynamic_cast<ITextEntryControl*>(e.g->GetTextEntryControl()), nullptr);
  EXPECT_TRUE(e.g->MouseOverEnabled());
  EXPECT_TRUE(e.g->TooltipsEnabled());
  EXPECT_TRUE(e.g->GetResources().HasFont("Roboto-Regular"));
  EXPECT_TRUE(e.g->GetResources().HasFont("Michroma-Regular"));
  // Every image the layout asks for is shipped: none is missing from what it draws.
  for (int i = 0; i < e.g->NControls(); ++i) {
    // The cast picks out whatever draws a bitmap, whichever class it has, and skips the other
    // controls.
    if (auto* bitmap = dynamic_cast<IBitmapBase*>(e.g->GetControl(i))) {
      EXPECT_TRUE(bitmap->GetBitmap().IsValid()) << i;
    }
  }
  // At 2x the @2x art is drawn.
  e.g->SetScreenScale(2.0f);
  EXPECT_EQ(static_cast<IBitmapControl*>(e.g->GetControl(0))->GetBitmap().GetScale(), 2);
  // The slim knob is still hidden at this point, so a hidden control must switch to the larger art
  // as well.
  EXPECT_EQ(dynamic_cast<QORKnobControl*>(e.g->GetControlWithTag(kTagSlimKnob))->GetBitmap().GetScale(), 2);
}

// Drives the button through clicks, frames and the platform's clock, and checks the overlay both
// before and after the animation ends.
TEST(EditorLayout, TheSlimButtonOpensTheOverlayAtTheEndOfItsAnimation)
{
  LaidOutEditor e;
  ASSERT_NE(e.g, nullptr);
  IControl* button = e.g->GetControlWithTag(kTagSlimButton);
  // The button starts hidden and has to be shown before a click can reach it.
  button->Hide(false);
  // The centre of the button's rectangle: (506 + 562) / 2 = 534 and (310 + 338) / 2 = 324.
  e.host.Click(534, 324);
  // A frame with no time passed: the click alone must not open the overlay.
  e.host.Frame();
  EXPECT_TRUE(e.g->GetControlWithTag(kTagSlimKnob)->IsHidden());
  // Moves the clock past the end of the animation; the frame that follows is what runs the
  // button's action.
  e.platform.AdvanceMs(101);
  e.host.Frame();
  EXPECT_FALSE(e.g->GetControlWithTag(kTagSlimKnob)->IsHidden());
  EXPECT_FALSE(e.g->GetControlWithTag(kTagSlimBackdrop)->IsHidden());
  // Outside the knob's 250 to 350 by 128 to 272, so the click lands on the backdrop, which closes
  // the overlay.
  e.host.Click(20, 20);
  EXPECT_TRUE(e.g->GetControlWithTag(kTagSlimKnob)->IsHidden());
}

// Calls both functions directly with an empty path, with a load that succeeds and with one that
// fails, then compares the callbacks' log, the standard output and the message boxes.
TEST(EditorLayout, TheLoadFunctionsReportFailuresInAMessageBox)
{
  LaidOutEditor e;
  ASSERT_NE(e.g, nullptr);
  const iplug::WDL_String empty;
  const iplug::WDL_String model("/models/Warm Crunch.qor");
  const iplug::WDL_String cab("/cabs/Room.wav");

  ::testing::internal::CaptureStdout();
  // An empty file name must cause nothing at all: these two calls leave no entry in loads and no
  // line of output.
  OnModelFileSelected(e.g, e.callbacks, empty, empty);
  OnIRFileSelected(e.g, e.callbacks, empty, empty);
  OnModelFileSelected(e.g, e.callbacks, model, empty);
  OnIRFileSelected(e.g, e.callbacks, cab, empty);
  // An empty string from a callback means success, so no box has appeared yet.
  EXPECT_TRUE(e.platform.messageBoxes.empty());
  // Set only now, so the same two paths that loaded above fail on the second round.
  e.modelError = "Model must have 1 input channel, but has 2";
  e.cabError = "Cab model must have 1 input and 1 or 2 output channels.";
  OnModelFileSelected(e.g, e.callbacks, model, empty);
  OnIRFileSelected(e.g, e.callbacks, cab, empty);
  // Ends the capture before the fatal assertion below, which could otherwise leave the test with
  // the output still redirected.
  const std::string out = ::testing::internal::GetCapturedStdout();

  // Six calls but four entries, since the two with an empty path never reach a callback.
  EXPECT_EQ(e.loads, (std::vector<std::string>{"model /models/Warm Crunch.qor", "cab /cabs/Room.wav",
                                               "model /models/Warm Crunch.qor", "cab /cabs/Room.wav"}));
  // "Loaded: " after every model load, also after a failure; nothing for a cabinet.
  EXPECT_EQ(out, "Loaded: /models/Warm Crunch.qor\nLoaded: /models/Warm Crunch.qor\n");
  // Fatal, because the lines below index both boxes. The model's text carries only the message,
  // while the cab's names the path too.
  ASSERT_EQ(e.platform.messageBoxes.size(), 2u);
  EXPECT_EQ(e.platform.messageBoxes[0].caption, "Failed to load model!");
  EXPECT_EQ(e.platform.messageBoxes[0].text,
            "Failed to load QOR model. Message:\n\nModel must have 1 input channel, but has 2");
  EXPECT_EQ(e.platform.messageBoxes[0].type, kMB_OK);
  EXPECT_EQ(e.platform.messageBoxes[1].caption, "Failed to load cab!");
  EXPECT_EQ(e.platform.messageBoxes[1].text,
            "Failed to load cab file /cabs/Room.wav:\nCab model must have 1 input and 1 or 2 output channels.");
}

TEST(EditorLayout, EachBrowserHandsItsChoiceToItsLoadFunction)
{
  LaidOutEditor e;
  ASSERT_NE(e.g, nullptr);
  TempFolder folder;
  // The contents are placeholders: the fixture's callbacks only log the path and do not open the
  // file.
  WriteTextFile(folder.File("Lead.qor"), "{}");
  WriteTextFile(folder.File("Room.wav"), "RIFF");
  auto* models = dynamic_cast<QORFileBrowserControl*>(e.g->GetControlWithTag(kTagModelBrowser));
  auto* cabs = dynamic_cast<QORFileBrowserControl*>(e.g->GetControlWithTag(kTagIRBrowser));
  ASSERT_TRUE(models && cabs);
  const iplug::WDL_String dir(folder.Path().string() + "/");
  ::testing::internal::CaptureStdout();
  // Hands the browser the result a file dialog would give, so no dialog has to open. The folder is
  // passed with its trailing slash.
  models->OnFileDialogResult(iplug::WDL_String(folder.File("Lead.qor")), dir);
  cabs->OnFileDialogResult(iplug::WDL_String(folder.File("Room.wav")), dir);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Loaded: " + folder.File("Lead.qor") + "\n");
  // One entry per browser and in this order, which would expose callbacks wired to the wrong
  // browser.
  EXPECT_EQ(e.loads, (std::vector<std::string>{"model " + folder.File("Lead.qor"), "cab " + folder.File("Room.wav")}));
}

TEST(EditorLayout, TheDonationDialogsFunctionsReachThePluginAndThePlatform)
{
  LaidOutEditor e;
  ASSERT_NE(e.g, nullptr);
  IControl* modal = e.g->GetControlWithTag(kTagDonationModal);
  // The dialog starts hidden, so it is shown first to receive the clicks.
  modal->Hide(false);
  e.host.Click(90, 311);  // tick
  e.host.Click(300, 311); // Donate
  // The two clicks together must report exactly one dismissal.
  EXPECT_EQ(e.loads, std::vector<std::string>{"dismiss"});
  EXPECT_EQ(e.platform.openedURLs.size(), 1u);
}
