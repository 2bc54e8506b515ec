/*
 * Builds the probe editor: one function creates the graphics object at the fixed size, the other
 * fills it with controls. Controls are attached from back to front, so the background panel goes
 * in first and the settings page after the controls it has to cover. The knob and the text field
 * under it are tied together only by the parameter index they share, while the load button and the
 * gear hold pointers to the label and the page they change. The plug-in is reached through the
 * delegate's functions, whose results are plain text.
 */
#include "tests/vst3/editor/probe_editor.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "framework/graphics/icorner_resizer_control.h"
#include "framework/graphics/ieditable_text_control.h"
#include "framework/graphics/isvg_button_control.h"
#include "framework/graphics/itext_control.h"
#include "framework/graphics/itext_entry_control.h"
#include "framework/graphics/itooltip_control.h"
#include "framework/graphics/iurl_control.h"
#include "framework/graphics/ivbutton_control.h"
#include "framework/graphics/ivknob_control.h"
#include "framework/plugin/iplug_api_base.h"

namespace probe {

namespace {

using namespace iplug::igraphics;

constexpr char kFont[] = "Roboto-Regular";
constexpr IColor kTextColor(255, 0xE6, 0xE6, 0xE6);
constexpr IColor kDimTextColor(255, 0x9A, 0xA3, 0xAE);
constexpr IColor kButtonColor(255, 0x44, 0x4B, 0x57);
constexpr IColor kButtonHoverColor(255, 0x55, 0x5E, 0x6C);
constexpr IColor kDialColor(255, 0x1B, 0x1E, 0x23);
constexpr IColor kTrackColor(255, 0x50, 0x57, 0x62);
constexpr IColor kLinkColor(255, 0x7F, 0xB8, 0xFF);
constexpr IColor kFieldColor(255, 0x22, 0x26, 0x2C);

IText Text(float size, const IColor& color, EAlign align = EAlign::Center)
{
  return IText(size, color, kFont, align, EVAlign::Middle);
}

// The editor's background and title.
class Panel final : public IControl {
public:
  explicit Panel(const IRECT& bounds)
      : IControl(bounds)
  {
    // The panel spans the whole editor, so it must stay out of mouse handling and leave presses to
    // the controls.
    SetIgnoreMouse(true);
  }
  void Draw(IGraphics& g) override
  {
    g.FillRect(kPanelColor, mRECT);
    g.DrawText(Text(22.0f, kTextColor, EAlign::Near), "EditorProbe", IRECT(24, 20, 300, 60));
    g.DrawLine(kTrackColor, 24, 70, mRECT.R - 24, 70);
  }
};

// The settings gear: the stock SVG button, its icon on a round face that lights up under the
// mouse.
class GearButton final : public ISVGButtonControl {
public:
  // The same icon serves for both button states; Draw shows the state through the face colour and
  // icon size instead.
  GearButton(const IRECT& bounds, const ISVG& svg, IActionFunction action)
      : ISVGButtonControl(bounds, std::move(action), svg, svg)
  {
  }
  void Draw(IGraphics& g) override
  {
    g.FillCircle(mMouseIsOver ? kButtonHoverColor : kButtonColor, mRECT.MW(), mRECT.MH(), mRECT.W() / 2.0f);
    // Negative padding shrinks the rectangle: the 40 unit gear face leaves a 24 unit icon, or 22
    // while pressed, so the icon seems to sink.
    g.DrawSVG(mOffSVG, mRECT.GetPadded(IsPressed() ? -9.0f : -8.0f));
  }
};

// A page over the whole editor, hidden until the gear opens it; it takes every click (the
// controls under it see none) and a click closes it.
class SettingsOverlay final : public IControl {
public:
  explicit SettingsOverlay(const IRECT& bounds)
      : IControl(bounds)
  {
    // The second press of a quick pair then also arrives in OnMouseDown, so a click soon after the
    // one on the gear still closes the page.
    SetMouseDblAsSingleClick(true);
  }
  void Draw(IGraphics& g) override
  {
    // Black at alpha 160 of 255 dims the editor but leaves it visible around the panel.
    g.FillRect(IColor(160, 0, 0, 0), mRECT);
    g.FillRoundRect(kOverlayColor, kOverlayPanelRect, 10.0f);
    g.DrawText(Text(20.0f, kTextColor), "Settings", kOverlayPanelRect.GetFromTop(60.0f));
    g.DrawText(Text(14.0f, kTextColor), "Click anywhere to close", kOverlayPanelRect.GetFromBottom(40.0f));
  }
  void OnMouseDown(float, float, const IMouseMod&) override { Hide(true); }
};

} // namespace

IGraphics* MakeGraphics(iplug::IPlugAPIBase& plug) { return new IGraphics(&plug, kWidth, kHeight, 60); }

// Must run on a fresh graphics object. The delegate is read during the call only, so handlers that
// run later need their own copies of what they use.
void BuildLayout(IGraphics* g, const Delegate& delegate)
{
  g->EnableMouseOver(true);
  g->EnableTooltips(true);
  // The font is registered under the name that Text() puts into each IText; the two must stay the
  // same.
  g->LoadFont(kFont, "Roboto-Regular.ttf");
  g->AttachTextEntryControl(new ITextEntryControl());
  g->AttachTooltipControl(new ITooltipControl());
  const IRECT bounds = g->GetBounds();
  g->AttachControl(new Panel(bounds));

  const IVStyle style = IVStyle()
                            .WithDrawFrame(false)
                            .WithDrawShadows(false)
                            .WithRoundness(0.3f)
                            .WithColor(kFG, kButtonColor)
                            .WithColor(kPR, kButtonHoverColor)
                            .WithColor(kHL, IColor(30, 255, 255, 255))
                            .WithColor(kSH, kDialColor)
                            .WithColor(kX1, kAccentColor)
                            .WithColor(kX3, kTextColor)
                            .WithLabelText(Text(15.0f, kDimTextColor).WithVAlign(EVAlign::Top))
                            .WithValueText(Text(15.0f, kTextColor).WithVAlign(EVAlign::Bottom));
  // The dial turns from -135 to 135 degrees, so a gain of 0 dB in the range -12 to 12 sits at
  // angle 0. Its own value display is off because the field below shows it.
  g->AttachControl(new IVKnobControl(kKnobRect, delegate.knobParam, "",
                                     style.WithColor(kFG, kDialColor).WithShowValue(false).WithWidgetFrac(0.85f),
                                     -135.0f, 135.0f, -135.0f, 6.0f));
  g->AttachControl(new IEditableTextControl(kKnobValueRect, "",
                                            Text(15.0f, kTextColor).WithTEColors(kTextColor, kDialColor), kFieldColor,
                                            delegate.knobParam));

  // Created before the button, whose handler needs the pointer, but attached after it. Without a
  // loadedName function the label starts empty.
  auto* label = new ITextControl(kLoadedLabelRect, delegate.loadedName ? delegate.loadedName().c_str() : "",
                                 Text(14.0f, kDimTextColor, EAlign::Near));
  // Copied because the caller's Delegate is a local of its layout function and is gone by the time
  // the button is clicked.
  auto load = delegate.load;
  IControl* loadButton = g->AttachControl(new IVButtonControl(
      kLoadButtonRect,
      [label, load](IControl* caller) {
        IGraphics* ui = caller->GetUI();
        ui->PromptForFile(EFileAction::Open, "", kFileExtensions,
                          [ui, label, load](const iplug::WDL_String& fileName, const iplug::WDL_String&) {
                            // A cancelled chooser gives an empty name; stopping here keeps the
                            // promise that load never sees one, and avoids calling an unset
                            // function.
                            if (fileName.empty() || !load) {
                              return;
                            }
                            const std::string shown = load(fileName.str());
                            // On failure the label keeps its earlier text. On success, a file
                            // /tmp/a.txt starting with "hello" shows as "a.txt: hello".
                            if (shown.empty()) {
                              const std::string text = "Cannot load the file:\n\n" + fileName.str();
                              ui->ShowMessageBox(text.c_str(), "Load failed", kMB_OK);
                              return;
                            }
                            label->SetStr(shown.c_str());
                          });
      },
      "Load file...", style.WithLabelText(Text(15.0f, kTextColor))));
  loadButton->SetTooltip("Choose a text file;\nits first line is shown below");
  g->AttachControl(label);
  g->AttachControl(new IURLControl(kLinkRect, "Probe home page", kLinkAddress, Text(15.0f, kLinkColor, EAlign::Near),
                                   COLOR_TRANSPARENT, kTextColor, kLinkColor));

  // Made before the gear so that its action can capture the pointer, and attached after it so that
  // the open page covers the gear too.
  auto* overlay = new SettingsOverlay(bounds);
  g->AttachControl(new GearButton(kGearRect, g->LoadSVG("Gear.svg"), [overlay](IControl*) { overlay->Hide(false); }));
  g->AttachControl(overlay);
  overlay->Hide(true);
  // The size of 20 units must agree with kResizerRect, the square from 579 to 599 that tests use
  // to find the handle.
  g->AttachCornerResizer(new ICornerResizerControl(bounds, 20.0f));
}

} // namespace probe
