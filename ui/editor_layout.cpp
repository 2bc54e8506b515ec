/*
 * Builds the whole editor in one pass: it prepares the graphics object, loads the images into a
 * local object, attaches the controls, and leaves later behaviour to the functions handed to them.
 * A file picked in a browser goes through one of the two selection functions to the engine
 * callback, whose returned text decides whether an error box appears. The order of attachment is
 * the order of drawing, so moving a block changes what covers what.
 */
#include "ui/editor_layout.h"

#include <iostream>

#include "framework/graphics/igraphics.h"

#include "framework/graphics/ibitmap_control.h"
#include "framework/graphics/icorner_resizer_control.h"
#include "framework/graphics/isvg_control.h"
#include "framework/graphics/isvg_switch_control.h"
#include "framework/graphics/itext_entry_control.h"
#include "framework/graphics/ivlabel_control.h"
#include "framework/plugin/iplug_api_base.h"
#include "ui/editor_actions.h"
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

using namespace iplug;
using namespace iplug::igraphics;

namespace {

constexpr float kCornerResizerSize = 20.0f;

// The editor's resources, loaded once per graphics object in this order.
struct Resources {
  explicit Resources(IGraphics& g)
  {
    // The styles in palette.cpp ask for fonts by these two names, so the spellings must stay the
    // same in both places.
    g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    g.LoadFont("Michroma-Regular", "Michroma-Regular.ttf");
    gear = g.LoadSVG("Gear.svg");
    file = g.LoadSVG("File.svg");
    globe = g.LoadSVG("Globe.svg");
    cross = g.LoadSVG("Cross.svg");
    arrowRight = g.LoadSVG("ArrowRight.svg");
    arrowLeft = g.LoadSVG("ArrowLeft.svg");
    modelIcon = g.LoadSVG("ModelIcon.svg");
    irIconOn = g.LoadSVG("IRIconOn.svg");
    irIconOff = g.LoadSVG("IRIconOff.svg");
    slimmableIcon = g.LoadSVG("SlimmableIcon.svg");
    background = g.LoadBitmap("Background.jpg");
    fileBackground = g.LoadBitmap("FileBackground.png");
    inputLevelBackground = g.LoadBitmap("InputLevelBackground.png");
    lines = g.LoadBitmap("Lines.png");
    knobBackground = g.LoadBitmap("KnobBackground.png");
    switchHandle = g.LoadBitmap("SlideSwitchHandle.png");
    meterBackground = g.LoadBitmap("MeterBackground.png");
  }
  ISVG gear, file, globe, cross, arrowRight, arrowLeft, modelIcon, irIconOn, irIconOff, slimmableIcon;
  IBitmap background, fileBackground, inputLevelBackground, lines, knobBackground, switchHandle, meterBackground;
};

// Attaches control, hidden at once when it starts hidden.
IControl* Attach(IGraphics& g, IControl* control, int tag = kNoTag, const char* group = "", bool hidden = false)
{
  IControl* attached = g.AttachControl(control, tag, group);
  if (hidden)
    attached->Hide(true);
  return attached;
}

} // namespace

IRECT KnobColumn(float w, int i, float top, float bottom)
{
  // For w = 600, f is 500 / 6 = 83.33: column 0 runs from x 48 to 135.33, column 1 from 131.33 to
  // 218.67, and column 5 ends at 552.
  const float f = (w - 100.0f) / 6.0f;
  return IRECT(50.0f + i * f - 2.0f, top, 50.0f + (i + 1) * f + 2.0f, bottom);
}

IGraphics* MakeEditorGraphics(IPlugAPIBase* plugin)
{
  return new IGraphics(plugin, kEditorWidth, kEditorHeight, kEditorFPS, 1.0f);
}

void BuildEditorLayout(IGraphics* graphics, const EditorCallbacks& callbacks)
{
  IGraphics& g = *graphics;
  // The donation dialog's callback keeps this pointer, so the plug-in must outlive the controls.
  IPlugAPIBase* plugin = g.GetDelegate();

  // --- Preparation ---------------------------------------------------------------------------
  g.AttachCornerResizer(
      new ICornerResizerControl(g.GetBounds(), kCornerResizerSize, COLOR_TRANSLUCENT, COLOR_BLACK, COLOR_BLACK));
  // A text entry that is already attached is kept. The calibration level field needs one when it
  // is clicked.
  if (!g.GetTextEntryControl())
    g.AttachTextEntryControl(new ITextEntryControl());
  g.EnableMouseOver(true);
  g.EnableTooltips(true);
  g.EnableMultiTouch(true);
  // This has to come before the controls, whose constructors take the loaded images. The object
  // itself lasts only until this function returns.
  const Resources res(g);

  // --- Geometry ------------------------------------------------------------------------------
  const float w = static_cast<float>(g.Width());
  const float h = static_cast<float>(g.Height());
  // The centre is (300, 200) in a 600 x 400 editor. The browsers are placed from the bottom edge:
  // the model browser covers x 100 to 500 and y 309 to 339, the cabinet browser below it y 347 to
  // 377.
  const float mx = 0.5f * w;
  const float my = 0.5f * h;

  // --- Controls, in drawing order --------------------------------------------------------------
  g.AttachBackground("Background.jpg");
  Attach(g, new IBitmapControl(IRECT(0, 0, w, h), res.lines));
  Attach(g, new IVLabelControl(IRECT(30, 30, w - 30, 80), "KESTRANE", TitleStyle));
  Attach(g, new ISVGControl(IRECT(mx - 240, h - 81, mx - 210, h - 51), res.modelIcon));
  // The lambda holds its own copy of callbacks, because the reference passed in may no longer be
  // valid when the user picks a file. The graphics pointer is not owned; it stays usable because
  // the controls do not outlive the graphics object.
  Attach(g,
         new QORFileBrowserControl(
             IRECT(mx - 200, h - 91, mx + 200, h - 61), kRequestUnloadModel, "Select model...", "qor",
             [graphics, callbacks](const WDL_String& fileName, const WDL_String& path) {
               OnModelFileSelected(graphics, callbacks, fileName, path);
             },
             res.file, res.cross, res.arrowLeft, res.arrowRight, res.fileBackground, res.globe, "Get QOR Models"),
         kTagModelBrowser);

  auto* slimButton =
      new QORSquareButtonControl(IRECT(mx + 206, h - 90, mx + 262, h - 62), DefaultClickActionFunc, res.slimmableIcon);
  // The overlay opens when the button's click animation has ended, not at the click itself.
  slimButton->SetAnimationEndActionFunction(ShowSlimControls);
  Attach(g, slimButton, kTagSlimButton, "", true);

  // The 30 x 30 square shrinks to 18 x 18 around its centre (75, 362), which gives x 66 to 84 and
  // y 353 to 371.
  const IRECT irToggle = IRECT(mx - 240, h - 53, mx - 210, h - 23).GetScaledAboutCentre(0.6f);
  Attach(g, new ISVGSwitchControl(irToggle, {res.irIconOff, res.irIconOn}, kParamIRToggle));
  Attach(g,
         new QORFileBrowserControl(
             IRECT(mx - 200, h - 53, mx + 200, h - 23), kRequestUnloadIR, "Select cab...", "wav qor",
             [graphics, callbacks](const WDL_String& fileName, const WDL_String& path) {
               OnIRFileSelected(graphics, callbacks, fileName, path);
             },
             res.file, res.cross, res.arrowLeft, res.arrowRight, res.fileBackground, res.globe, "Get cabs"),
         kTagIRBrowser);

  // Columns 1 and 3 place the two switches under the Threshold and Middle knobs. The knobs end at
  // y 227 and the switches start at 237.
  Attach(g, new QORSwitchControl(KnobColumn(w, 1, 237, 289), kParamNoiseGateActive, "Noise Gate", ControlStyle,
                                 res.switchHandle));
  Attach(g, new QORSwitchControl(KnobColumn(w, 3, 237, 289), kParamToneStack, "EQ", ControlStyle, res.switchHandle));

  // A row's position in this table is its column, from left to right. The loop's count of 6 must
  // match the number of rows, and KnobColumn also divides the width by 6. An empty group leaves
  // the knob out of any group.
  const struct {
    int paramIdx;
    const char* group;
  } knobs[] = {{kParamInput, ""},
               {kParamThreshold, ""},
               {kParamBass, kEQKnobsGroup},
               {kParamMiddle, kEQKnobsGroup},
               {kParamTreble, kEQKnobsGroup},
               {kParamOutput, ""}};
  for (int i = 0; i < 6; ++i) {
    Attach(g, new QORKnobControl(KnobColumn(w, i, 103, 227), knobs[i].paramIdx, "", res.knobBackground), kNoTag,
           knobs[i].group);
  }

  // The meters mirror each other, each 30 wide and 10 from its side of the editor. They cover y 75
  // to 275, so their middle lies 25 above the editor's.
  Attach(g, new QORMeterControl<1>(IRECT(10, my - 125, 40, my + 75), res.meterBackground), kTagInputMeter);
  Attach(g, new QORMeterControl<2>(IRECT(w - 40, my - 125, w - 10, my + 75), res.meterBackground), kTagOutputMeter);

  Attach(g, new QORCircleButtonControl(IRECT(w - 55, 35, w - 35, 55), ShowSettingsPage, res.gear));
  // The page spans the whole editor and comes after the knobs, browsers and gear, so it covers
  // them once shown.
  Attach(g,
         new QORSettingsPageControl(IRECT(0, 0, w, h), res.background, res.inputLevelBackground, res.switchHandle,
                                    ControlStyle, RadioButtonStyle, res.cross, 0.0),
         kTagSettingsPage, "", true);

  // The backdrop must be attached before the Slim knob, or it would be drawn over it. Its action
  // hides both again.
  Attach(g, new QORSlimOverlayBackdropControl(IRECT(0, 0, w, h), HideSlimControls), kTagSlimBackdrop, "", true);
  // The Slim knob floats over the other knobs: on a panel of its own, so they do not show through.
  auto* slimKnob =
      new QORKnobControl(IRECT(mx - 50, my - 72, mx + 50, my + 72), kParamSlim, "Slim", res.knobBackground);
  slimKnob->SetColor(kBG, PanelColor);
  Attach(g, slimKnob, kTagSlimKnob, "", true);
  // The dialog comes last so that it is drawn over everything else, including the slim overlay.
  Attach(g,
         new QORDonationModalControl(
             IRECT(0, 0, w, h), [plugin] { OpenDonatePage(plugin); },
             [dismiss = callbacks.dismissDonationModal] {
               // Calling an empty std::function throws std::bad_function_call, so a callback that
               // was not supplied is skipped.
               if (dismiss)
                 dismiss();
             }),
         kTagDonationModal, "", true);

  // --- Final pass ----------------------------------------------------------------------------
  g.ForAllControls(AllowMouseWhenDisabled);
}

void OnModelFileSelected(IGraphics* g, const EditorCallbacks& callbacks, const WDL_String& fileName, const WDL_String&)
{
  if (fileName.empty())
    return;
  // A callback that was not supplied yields an empty text, which counts as success, so no error
  // box appears.
  const std::string error = callbacks.loadModel ? callbacks.loadModel(fileName) : std::string();
  if (!error.empty() && g) {
    const std::string text = "Failed to load QOR model. Message:\n\n" + error;
    g->ShowMessageBox(text.c_str(), "Failed to load model!", kMB_OK);
  }
  std::cout << "Loaded: " << fileName.str() << std::endl;
}

void OnIRFileSelected(IGraphics* g, const EditorCallbacks& callbacks, const WDL_String& fileName, const WDL_String&)
{
  if (fileName.empty())
    return;
  // As for a model, an empty text means success or no callback. A null g suppresses only the
  // message box, not the load.
  const std::string error = callbacks.loadIR ? callbacks.loadIR(fileName) : std::string();
  if (!error.empty() && g) {
    const std::string text = "Failed to load cab file " + fileName.str() + ":\n" + error;
    g->ShowMessageBox(text.c_str(), "Failed to load cab!", kMB_OK);
  }
}
