// The engine's editor handlers. On a stand-in layout: the Threshold knob, the EQ knobs and the
// cabinet browser follow the noise-gate, tone-stack and cabinet switches, from the moment the
// editor opens (also when it opens with the switches off) and for every later change. On the
// plug-in's own editor: what opening sends and shows, the switches, what follows the live model
// and its removal, the accent colour and the donation dialog's settings file.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/icontainer_base.h"
#include "framework/graphics/ivector_base.h"
#include "framework/graphics/ivlabel_control.h"
#include "plugin/settings_file.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/plugin/corvalis_test_host.h"
#include "tests/plugin/editor_scene.h"
#include "ui/model_info_control.h"
#include "ui/output_mode_control.h"
#include "ui/palette.h"
#include "ui/qor_settings_page_control.h"

using namespace iplug::igraphics;
using corvalis_test::Host;

namespace {

// Each instance fills the same 10 x 10 rectangle, so the tests reach these controls through saved
// pointers and never by clicking a position.
class Stand : public IControl {
public:
  explicit Stand(int paramIdx)
      : IControl(IRECT(0, 0, 10, 10), paramIdx)
  {
  }
  // Filling through mBlend makes a change of the control's blend weight visible in what is drawn.
  void Draw(IGraphics& g) override { g.FillRect(COLOR_GRAY, mRECT, &mBlend); }
};

// The controls the handlers look for, bound and tagged as the real layout binds and tags them.
struct StandInLayout {
  // Has to run before the editor opens, since it only stores the two functions that build it. The
  // layout function captures this object by address, so the object must stay alive and in place
  // for as long as an editor may still be opened.
  void Install(Corvalis& plugin)
  {
    plugin.mMakeGraphicsFunc = [&plugin] { return new IGraphics(&plugin, 600, 400, 60); };
    // Runs again at each opening. The single pointers are then overwritten, but eq grows by three,
    // so a caller that reopens the editor must empty eq first.
    plugin.mLayoutFunc = [this](IGraphics* g) {
      input = g->AttachControl(new Stand(kParamInput));
      threshold = g->AttachControl(new Stand(kParamThreshold));
      for (int p : {kParamBass, kParamMiddle, kParamTreble})
        eq.push_back(g->AttachControl(new Stand(p), iplug::kNoTag, "EQ_KNOBS"));
      irToggle = g->AttachControl(new Stand(kParamIRToggle));
      irBrowser = g->AttachControl(new Stand(iplug::kNoParameter), kTagIRBrowser);
      modelBrowser = g->AttachControl(new Stand(iplug::kNoParameter), kTagModelBrowser);
    };
  }
  // The order is Threshold, Bass, Middle, Treble, cabinet browser, Input, model browser. The first
  // five follow a switch, while the last two are there to show that unrelated controls are left
  // alone. Needs an opened editor, as the pointers are null and eq is empty before that.
  std::vector<bool> Disabled() const
  {
    return {threshold->IsDisabled(), eq[0]->IsDisabled(), eq[1]->IsDisabled(),       eq[2]->IsDisabled(),
            irBrowser->IsDisabled(), input->IsDisabled(), modelBrowser->IsDisabled()};
  }
  // These pointers do not own anything: the graphics context deletes its attached controls, so
  // they are valid only while the editor that filled them is open.
  IControl* input = nullptr;
  IControl* threshold = nullptr;
  std::vector<IControl*> eq;
  IControl* irToggle = nullptr;
  IControl* irBrowser = nullptr;
  IControl* modelBrowser = nullptr;
};

} // namespace

TEST(CorvalisEditor, TheThreeSwitchesOffAtOpenDisableTheirControls)
{
  Host host;
  StandInLayout layout;
  layout.Install(host.Plugin());
  for (int p : {kParamNoiseGateActive, kParamToneStack, kParamIRToggle})
    host.SetParam(p, 0.0);
  // Handling the changes now means that the disabled state seen after opening has to come from the
  // parameters' current values, not from a change still waiting to be delivered.
  host.Idle(); // announced while no editor is open: nothing to change yet
  kestrane::testing::FakePlatform platform;
  HeadlessHost headless(platform);
  ASSERT_NE(headless.OpenEditor(host.Plugin()), nullptr);
  // Threshold, the three EQ knobs and the cabinet browser; Input and the model browser stay.
  EXPECT_EQ(layout.Disabled(), (std::vector<bool>{true, true, true, true, true, false, false}));
  headless.Frame();
  // Being disabled also has to show on screen, so the blend weight is checked as well as the flag.
  EXPECT_FLOAT_EQ(layout.threshold->GetBlend().mWeight, GRAYED_ALPHA);
  headless.CloseEditor();

  // Reopened with everything on, nothing is disabled.
  for (int p : {kParamNoiseGateActive, kParamToneStack, kParamIRToggle})
    host.SetParam(p, 1.0);
  host.Idle();
  // Without this, the second opening would append knobs four to six, and eq[0] to eq[2] would
  // still point at the closed editor's deleted controls.
  layout.eq.clear();
  ASSERT_NE(headless.OpenEditor(host.Plugin()), nullptr);
  EXPECT_EQ(layout.Disabled(), std::vector<bool>(7, false));
}

// Three routes are tried, one per switch: a value sent from the interface, a value set on another
// thread, and user input on the switch's own control. The first and the third take effect at once,
// the second at the next idle call.
TEST(CorvalisEditor, EveryLaterChangeOfASwitchFollowsWhateverItsSource)
{
  Host host;
  StandInLayout layout;
  layout.Install(host.Plugin());
  kestrane::testing::FakePlatform platform;
  HeadlessHost headless(platform);
  ASSERT_NE(headless.OpenEditor(host.Plugin()), nullptr);
  Corvalis& plugin = host.Plugin();

  plugin.SendParameterValueFromUI(kParamToneStack, 0.0); // the user
  EXPECT_EQ(layout.Disabled(), (std::vector<bool>{false, true, true, true, false, false, false}));
  // Joining at once means the parameter has certainly changed before the next check, so a
  // Threshold knob that is still enabled shows that the change waits for the idle call.
  std::thread([&] { host.SetParam(kParamNoiseGateActive, 0.0); }).join(); // host automation
  EXPECT_FALSE(layout.threshold->IsDisabled());                           // not before the GUI thread's tick
  host.Idle();
  EXPECT_TRUE(layout.threshold->IsDisabled());
  layout.irToggle->SetValueFromUserInput(0.0); // the cabinet switch's own control
  EXPECT_TRUE(layout.irBrowser->IsDisabled());
  // The control's input has to reach the parameter too, not just grey out the browser.
  EXPECT_EQ(plugin.GetParam(kParamIRToggle)->Value(), 0.0);

  // The same three routes in the other direction, so that re-enabling is covered as well as
  // disabling.
  plugin.SendParameterValueFromUI(kParamToneStack, 1.0);
  std::thread([&] { host.SetParam(kParamNoiseGateActive, 1.0); }).join();
  host.Idle();
  layout.irToggle->SetValueFromUserInput(1.0);
  EXPECT_EQ(layout.Disabled(), std::vector<bool>(7, false));

  headless.CloseEditor();
  // The controls are gone by now, so the layout's pointers must not be read. What is checked is
  // that the call returns and that the plug-in no longer holds an interface.
  plugin.SendParameterValueFromUI(kParamToneStack, 0.0); // no editor: nothing is touched
  EXPECT_EQ(plugin.GetUI(), nullptr);
}

// ---- The plug-in's own editor ------------------------------------------------------------------

namespace {

using corvalis_test::EditorScene;

// An editor session that logs what the plug-in sends its controls, in order.
class LoggingSession : public EditorSession {
public:
  using EditorSession::EditorSession;
  // An entry is written before the message is forwarded, so the log keeps the order of the
  // plug-in's calls. Forwarding is still needed because the test also looks at the state of the
  // real controls.
  void SendControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData) override
  {
    // Meter records are left out, so the expected log consists of parameter values and notices
    // alone. An entry reads message tag first, then control tag: "notice 5 to 1" is message 5 for
    // control 1.
    if (msgTag != kMeterRecordMsgTag)
      log.push_back("notice " + std::to_string(msgTag) + " to " + std::to_string(ctrlTag));
    EditorSession::SendControlMsg(ctrlTag, msgTag, dataSize, pData);
  }
  // Just the index is logged, so the test checks which parameters are sent and in what order, not
  // their values.
  void SendParameterValue(int paramIdx, double normalizedValue) override
  {
    log.push_back("value " + std::to_string(paramIdx));
    EditorSession::SendParameterValue(paramIdx, normalizedValue);
  }
  std::vector<std::string> log;
};

// Goes through the settings page and finds the child by name. Gives null when the page or the
// child is absent or has another type.
ModelInfoControl* ModelInfo(EditorScene& scene)
{
  auto* page = dynamic_cast<QORSettingsPageControl*>(scene.Tagged(kTagSettingsPage));
  return page ? dynamic_cast<ModelInfoControl*>(page->GetNamedChild("ModelInfo")) : nullptr;
}

// Dereferences ModelInfo without a check, so the caller must have made sure it is not null. "(no
// row)" keeps a missing row apart from a row with empty text, which is what a removed model
// leaves.
std::string SampleRateRow(EditorScene& scene)
{
  auto* row = dynamic_cast<IVLabelControl*>(ModelInfo(scene)->GetNamedChild("sampleRate"));
  return row ? row->GetStr() : "(no row)";
}

// Stream buffer iterators do not skip white space, so line ends stay in the result and can be
// compared exactly. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(CorvalisEditorHandlers, OpeningSendsTheValuesThenTheNoticesThenShowsTheDonationDialogOnce)
{
  // A settings file left by another test could already say not to show the dialog, so the test
  // starts without one.
  std::filesystem::remove(GetSettingsFilePath());
  // A saved state whose model file has gone since: the path stays, the model does not load.
  EditorScene saved;
  const std::string model = saved.LoadModel();
  saved.LoadCab();
  iplug::IByteChunk state;
  ASSERT_TRUE(saved.host.Plugin().SerializeState(state));
  // Deleted only after the state has been saved, so the state holds a path that no longer leads to
  // a file.
  std::filesystem::remove(model);
  EditorScene scene;
  ASSERT_GT(scene.host.Plugin().UnserializeState(state, 0), 0);
  // One silent block followed by an idle call lets the restored state settle before the first
  // opening, so the log holds what opening itself sends.
  scene.host.Process(std::vector<double>(64, 0.0));
  scene.host.Idle();
  kestrane::testing::FakePlatform platform;
  // Both openings use the same plug-in object with a new session each. The log must be identical
  // both times, while the dialog appears only at index 0.
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    LoggingSession session(scene.host.Plugin());
    IGraphics* g = session.Open(platform);
    ASSERT_NE(g, nullptr);
    std::vector<std::string> expected;
    // One value per parameter, in index order, and all of them ahead of the first notice.
    for (int i = 0; i < kNumParams; ++i)
      expected.push_back("value " + std::to_string(i));
    // The model browser shows the file and marks it failed; the cabinet's loaded.
    for (const char* notice : {"notice 4 to 0", "notice 3 to 0", "notice 5 to 1"})
      expected.push_back(notice);
    EXPECT_EQ(session.log, expected);
    // Shown for the first opening only, although the settings file still asks for it.
    EXPECT_EQ(g->GetControlWithTag(kTagDonationModal)->IsHidden(), opening > 0);
    // Showing the dialog must not write the setting. That it stays hidden at the second opening is
    // therefore remembered by the plug-in object, not by the file.
    EXPECT_TRUE(ShouldShowDonationModal());
  }
}

TEST(CorvalisEditorHandlers, TheSwitchesDisableTheirControls)
{
  EditorScene scene;
  ASSERT_NE(scene.Open(), nullptr);
  scene.CloseDonationDialog();
  IGraphics& g = *scene.g;
  IControl* threshold = g.GetControlWithParamIdx(kParamThreshold);
  std::vector<IControl*> eq;
  // Collected by group, as the three knobs are switched together. Checking the size, the first and
  // the last entry pins the order Bass, Middle, Treble that the vectors below rely on.
  g.ForControlInGroup(kEQKnobsGroup, [&](IControl* c) { eq.push_back(c); });
  ASSERT_EQ(eq.size(), 3u);
  EXPECT_EQ(eq[0]->GetParamIdx(), kParamBass);
  EXPECT_EQ(eq[2]->GetParamIdx(), kParamTreble);
  IControl* cabs = scene.Tagged(kTagIRBrowser);
  auto* cabBrowser = dynamic_cast<IContainerBase*>(cabs);
  ASSERT_NE(cabBrowser, nullptr);
  // The sixth entry is the cabinet browser's first child. It shows that disabling the container
  // reaches the buttons inside it, which would otherwise still take clicks.
  const auto disabled = [&] {
    return std::vector<bool>{threshold->IsDisabled(), eq[0]->IsDisabled(), eq[1]->IsDisabled(),
                             eq[2]->IsDisabled(),     cabs->IsDisabled(),  cabBrowser->GetChild(0)->IsDisabled()};
  };
  EXPECT_EQ(disabled(), std::vector<bool>(6, false));
  scene.SetParam(kParamNoiseGateActive, 0.0);
  EXPECT_EQ(disabled(), (std::vector<bool>{true, false, false, false, false, false}));
  // The gate is still off here, so the expected vector adds the three EQ knobs to the Threshold
  // knob. Each switch must leave the effect of the others in place.
  scene.SetParam(kParamToneStack, 0.0);
  EXPECT_EQ(disabled(), (std::vector<bool>{true, true, true, true, false, false}));
  scene.SetParam(kParamIRToggle, 0.0);
  EXPECT_EQ(disabled(), std::vector<bool>(6, true)) << "the browser's buttons with it";
  // A disabled knob still has its mouse-over (and its tooltip).
  scene.headless.MouseMove(eq[1]->GetRECT().MW(), eq[1]->GetRECT().MH());
  // Disabling must stop input without stopping mouse-over tracking, or the tooltip would be lost.
  EXPECT_TRUE(eq[1]->GetMouseIsOver());
  scene.SetParam(kParamNoiseGateActive, 1.0);
  scene.SetParam(kParamToneStack, 1.0);
  scene.SetParam(kParamIRToggle, 1.0);
  EXPECT_EQ(disabled(), std::vector<bool>(6, false));
}

TEST(CorvalisEditorHandlers, TheSlimControlsFollowTheLiveModelAndItsRemoval)
{
  EditorScene scene;
  ASSERT_NE(scene.Open(), nullptr);
  scene.CloseDonationDialog();
  IControl* button = scene.Tagged(kTagSlimButton);
  IControl* backdrop = scene.Tagged(kTagSlimBackdrop);
  IControl* knob = scene.Tagged(kTagSlimKnob);
  EXPECT_TRUE(button->IsHidden() && backdrop->IsHidden() && knob->IsHidden());

  // The model is loaded while the editor is open, so the button has to appear through the idle
  // call and not through the layout.
  scene.LoadModel({{"slimmable", true}});
  scene.host.Idle();
  EXPECT_FALSE(button->IsHidden());
  scene.headless.Click(button->GetRECT().MW(), button->GetRECT().MH());
  scene.Run(150); // the click animation, then the overlay
  EXPECT_FALSE(backdrop->IsHidden());
  EXPECT_FALSE(knob->IsHidden());

  // A model that cannot slim replaces it: the button goes, the overlay stays until closed.
  scene.LoadModel({{"slimmable", false}}, nlohmann::json(), "Plain.qor");
  scene.host.Idle();
  EXPECT_TRUE(button->IsHidden());
  scene.LoadModel({{"slimmable", true}}, nlohmann::json(), "Slim again.qor");
  scene.host.Idle();
  EXPECT_FALSE(button->IsHidden());

  // The removal hides all three once the audio thread has let the model go.
  scene.host.Plugin().SendArbitraryMsgFromUI(kRequestUnloadModel);
  scene.host.Idle();
  EXPECT_FALSE(button->IsHidden()) << "still live until the next block";
  scene.host.Process(std::vector<double>(64, 0.0));
  scene.host.Idle();
  EXPECT_TRUE(button->IsHidden() && backdrop->IsHidden() && knob->IsHidden());
  // A further idle call without a model must not bring the button back from the slimmable model
  // that was just removed.
  scene.host.Idle();
  EXPECT_TRUE(button->IsHidden()) << "no live model: the refresh changes nothing";
}

TEST(CorvalisEditorHandlers, TheRefreshShowsWhatTheLiveModelStates)
{
  const struct {
    const char* what;
    nlohmann::json metadata;
    // An empty optional means that the model states no rate, and the row then shows 48000 Hz.
    std::optional<double> rate;
    const char* sampleRate;
    // Follows the stated input level alone. Loudness decides the Normalized text and the output
    // level the Calibrated text, so each case with a single entry changes just one of the three.
    bool calibration;
    const char* normalized;
    const char* calibrated;
  } cases[] = {
      {"nothing stated", nlohmann::json(), 48000.0, "Sample rate: 48000 Hz", false,
       "Normalized [Not supported by model]", "Calibrated [Not supported by model]"},
      {"no rate: 48 kHz", nlohmann::json(), std::nullopt, "Sample rate: 48000 Hz", false,
       "Normalized [Not supported by model]", "Calibrated [Not supported by model]"},
      {"loudness",
       {{"loudness", -18.0}},
       44100.0,
       "Sample rate: 44100 Hz",
       false,
       "Normalized",
       "Calibrated [Not supported by model]"},
      {"input level",
       {{"input_level_dbu", 12.0}},
       48000.0,
       "Sample rate: 48000 Hz",
       true,
       "Normalized [Not supported by model]",
       "Calibrated [Not supported by model]"},
      {"output level",
       {{"output_level_dbu", 4.0}},
       96000.0,
       "Sample rate: 96000 Hz",
       false,
       "Normalized [Not supported by model]",
       "Calibrated"},
      {"everything",
       {{"loudness", -18.0}, {"input_level_dbu", 12.0}, {"output_level_dbu", 4.0}},
       22050.0,
       "Sample rate: 22050 Hz",
       true,
       "Normalized",
       "Calibrated"},
  };
  // One editor serves all cases in turn, so a refresh also has to undo the previous model. After
  // "loudness", for example, the "input level" case must put the "not supported" text back on
  // Normalized.
  EditorScene scene;
  ASSERT_NE(scene.Open(), nullptr);
  auto* outputMode = dynamic_cast<OutputModeControl*>(scene.Tagged(kTagOutputMode));
  ASSERT_NE(outputMode, nullptr);
  ASSERT_NE(ModelInfo(scene), nullptr);
  EXPECT_FALSE(ModelInfo(scene)->HasModelInfo()) << "no model yet";
  // With no model ever loaded the calibration controls and the modes are as the layout made them.
  EXPECT_FALSE(scene.Tagged(kTagCalibrateInput)->IsDisabled());
  EXPECT_STREQ(outputMode->GetOptionText(1), "Normalized");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives each case its own file name, from 0.qor to 5.qor.
    std::string name = std::to_string(n++);
    name += ".qor";
    scene.LoadModel({{"adapts", true}}, c.metadata, name, c.rate);
    scene.host.Idle();
    EXPECT_TRUE(ModelInfo(scene)->HasModelInfo());
    EXPECT_EQ(SampleRateRow(scene), c.sampleRate);
    EXPECT_EQ(scene.Tagged(kTagCalibrateInput)->IsDisabled(), !c.calibration);
    EXPECT_EQ(scene.Tagged(kTagInputCalibrationLevel)->IsDisabled(), !c.calibration);
    EXPECT_STREQ(outputMode->GetOptionText(1), c.normalized);
    EXPECT_STREQ(outputMode->GetOptionText(2), c.calibrated);
  }

  // The removal empties the model information, which then stays hidden; the rest keeps its
  // state until the next model.
  scene.host.Plugin().SendArbitraryMsgFromUI(kRequestUnloadModel);
  scene.host.Process(std::vector<double>(64, 0.0));
  scene.host.Idle();
  EXPECT_FALSE(ModelInfo(scene)->HasModelInfo());
  EXPECT_EQ(SampleRateRow(scene), "");
  // The dialog lies above the page and would take the click meant for the gear.
  scene.CloseDonationDialog();
  scene.headless.Click(555, 45); // the gear
  scene.Run(50);
  ASSERT_FALSE(scene.Tagged(kTagSettingsPage)->IsHidden());
  // Opening the page must not reveal the emptied model information. The output mode being visible
  // at the same moment shows that the page is open and that the information is hidden on its own
  // account.
  EXPECT_TRUE(ModelInfo(scene)->IsHidden());
  EXPECT_FALSE(scene.Tagged(kTagOutputMode)->IsHidden());
}

TEST(CorvalisEditorHandlers, TheAccentColourRecoloursEveryVectorControl)
{
  EditorScene scene;
  ASSERT_NE(scene.Open(), nullptr);
  std::vector<IVectorBase*> vectors;
  scene.g->ForAllControls([&](IControl* c) {
    if (auto* v = dynamic_cast<IVectorBase*>(c))
      vectors.push_back(v);
  });
  ASSERT_GE(vectors.size(), 11u) << "title, two switches, seven knobs, two meters";
  // The size includes the terminating zero, so the receiver gets a complete C string.
  const auto send = [&](const char* code) {
    scene.host.Plugin().SendArbitraryMsgFromUI(kRequestAccentColor, iplug::kNoTag,
                                               static_cast<int>(std::strlen(code)) + 1, code);
  };
  // Colours are saved per control, so the comparison does not assume that all vector controls
  // start out with the same ones.
  std::vector<IVColorSpec> before;
  for (IVectorBase* v : vectors)
    before.push_back(v->GetColors());
  // Among the refused codes are a colour name without the hash, one with five digits and one with
  // letters outside the hexadecimal range. A refused code must leave all colours as they were.
  for (const char* refused : {"", "orange", "#12345", "#GG0000"}) {
    SCOPED_TRACE(refused);
    send(refused);
    for (size_t i = 0; i < vectors.size(); ++i)
      EXPECT_EQ(vectors[i]->GetColors(), before[i]);
  }
  // Draws whatever is still pending, so the area returned by the next frame comes from the colour
  // change alone.
  scene.headless.Frame();
  send("#E0F010");
  for (size_t i = 0; i < vectors.size(); ++i) {
    // Four entries derive from the accent: X1 is the colour itself, PR and FR are the same colour
    // with alpha 76 and 102, about 30 and 40 percent of 255. X3 adds 25 to each channel and stops
    // at 255, so 224, 240 and 16 become 249, 255 and 41, which is F9, FF, 29.
    IVColorSpec expected = before[i];
    expected.SetColor(kX1, IColor(255, 0xE0, 0xF0, 0x10));
    expected.SetColor(kPR, IColor(76, 0xE0, 0xF0, 0x10));
    expected.SetColor(kFR, IColor(102, 0xE0, 0xF0, 0x10));
    expected.SetColor(kX3, IColor(255, 0xF9, 0xFF, 0x29));
    EXPECT_EQ(vectors[i]->GetColors(), expected) << "background, foreground and the others stay";
  }
  EXPECT_EQ(scene.headless.Frame(), IRECT(0, 0, 600, 400)) << "the whole editor redraws";
  EXPECT_EQ(ControlStyle.GetColor(kX1), AccentColor) << "the shared style is never changed";
}

TEST(CorvalisEditorHandlers, TheDonationDialogsTickIsWrittenOnlyWhenTheUserCloses)
{
  const struct {
    const char* what;
    // At 600 x 400 the click at x 90 sets the tick, x 300 is the donate button and x 458 the close
    // button. Both buttons close the dialog, and donate also opens one URL.
    std::vector<std::pair<float, float>> clicks;
    // True only when the tick was set before closing. Closing or donating without it leaves the
    // dialog due again for the next plug-in object.
    bool written;
    size_t urls;
  } cases[] = {
      {"close", {{458, 311}}, false, 0},
      {"tick, close", {{90, 311}, {458, 311}}, true, 0},
      {"tick, donate", {{90, 311}, {300, 311}}, true, 1},
      {"donate", {{300, 311}}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the file, because the tick written by one case would keep the
    // dialog hidden in the next and fail the check after opening.
    std::filesystem::remove(GetSettingsFilePath());
    EditorScene scene;
    ASSERT_NE(scene.Open(), nullptr);
    ASSERT_FALSE(scene.Tagged(kTagDonationModal)->IsHidden());
    for (const auto& [x, y] : c.clicks)
      scene.headless.Click(x, y);
    EXPECT_TRUE(scene.Tagged(kTagDonationModal)->IsHidden());
    EXPECT_EQ(scene.platform.openedURLs.size(), c.urls);
    EXPECT_EQ(ShouldShowDonationModal(), !c.written);
    if (c.written) {
      // The whole text is compared, so a change to the section, the keys, their order or the
      // stored version has to be made here too.
      EXPECT_EQ(ReadFile(GetSettingsFilePath()),
                "[Kestrane]\ndonation_modal_dont_show_again=1\ndonation_modal_version=1.1.1\n");
    }
    // The next plug-in object asks the file again.
    EditorScene next;
    // This object has not shown the dialog yet, so whether it is hidden depends on the settings
    // file alone.
    ASSERT_NE(next.Open(), nullptr);
    EXPECT_EQ(next.Tagged(kTagDonationModal)->IsHidden(), c.written);
  }
  // Leaves no settings file behind that could change what tests run later see.
  std::filesystem::remove(GetSettingsFilePath());
}
