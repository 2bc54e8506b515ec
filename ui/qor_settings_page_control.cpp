/*
 * Builds the settings overlay's children and fades the page in and out. The constructor only
 * stores the bitmaps, styles and close picture; OnAttached makes the children from them, since
 * fitting the switch's label needs the graphics object. The Escape key and the close button both
 * end in HideAnimated, which records the wanted state in mHideTarget and starts an animation. The
 * animation function reads that member at each step to set the opacity, and once more at the end
 * to settle the visibility of page and children.
 */
#include "ui/qor_settings_page_control.h"

#include <algorithm>

#include "framework/graphics/ibitmap_control.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/ivlabel_control.h"
#include "ui/editor_protocol.h"
#include "ui/model_info_control.h"
#include "ui/output_mode_control.h"
#include "ui/palette.h"
#include "ui/qor_buttons.h"
#include "ui/qor_switch_control.h"
#include "ui/text_fit.h"

using namespace iplug::igraphics;

namespace {

// Between a text fitted to a box and the box's sides.
constexpr float kTextMargin = 2.0f;

constexpr const char* kLevelTooltip = "The analog level, in dBu RMS, that corresponds to digital level of 0 dBFS "
                                      "peak in the host as its signal enters this plugin.";
constexpr const char* kOutputModeTooltip =
    "How to adjust the level of the output.\nRaw=No adjustment.\nNormalized=Adjust the level so that all models are "
    "about the same loudness.\nCalibrated=Match the input's digital-analog calibration.";

} // namespace

QORSettingsPageControl::QORSettingsPageControl(const IRECT& bounds, const IBitmap& bitmap,
                                               const IBitmap& inputLevelBitmap, const IBitmap& switchBitmap,
                                               const IVStyle& style, const IVStyle& radioStyle, const ISVG& closeSVG,
                                               double animationTimeMs)
    : IContainerBaseWithNamedChildren(bounds)
    , mBitmap(bitmap)
    , mInputLevelBitmap(inputLevelBitmap)
    , mSwitchBitmap(switchBitmap)
    , mStyle(style)
    , mRadioStyle(radioStyle)
    , mCloseSVG(closeSVG)
    , mAnimationTimeMs(animationTimeMs)
{
  // Clicks on the page's empty areas stop here instead of reaching the main page under it.
  SetIgnoreMouse(false);
}

QORSettingsPageControl::~QORSettingsPageControl() = default;

void QORSettingsPageControl::OnAttached()
{
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  // For a page from L = 0 to R = 600, cx is 300 and cl is 30 + 0.25 * 540 = 165: the field and the
  // switch centre on cl, and the output mode starts at cx.
  const float cx = 0.5f * (L + R);
  // The centre of the left half of the content.
  const float cl = L + 30.0f + 0.25f * (R - L - 60.0f);
  // The level field's top to the switch's bottom, less the gap between them.
  const float fieldAndSwitchHeight = 75.0f;

  const IVStyle& titleStyle = TitleStyle;
  const IText fieldText(14.0f, COLOR_WHITE, "Roboto-Regular", EAlign::Center, EVAlign::Middle);
  const IVStyle infoStyle = mStyle.WithDrawFrame(false).WithValueText(fieldText.WithAlign(EAlign::Near));

  // The bitmap covers the whole page, so it must be added first; the later children are drawn over
  // it.
  AddNamedChildControl(new IBitmapControl(mRECT, mBitmap), kBitmapName);
  AddNamedChildControl(new IVLabelControl(IRECT(L + 30.0f, T + 30.0f, R - 30.0f, T + 80.0f), "SETTINGS", titleStyle),
                       kTitleName);
  IControl* level = AddNamedChildControl(
      new InputLevelControl(IRECT(cl - 43.5f, T + 175.0f, cl + 43.5f, T + 200.0f), fieldText, mInputLevelBitmap),
      kInputCalibrationLevelName, kTagInputCalibrationLevel);
  level->SetTooltip(kLevelTooltip);
  // The switch is narrower than its label at the style's size: the label is drawn smaller.
  const IRECT switchBounds(cl - 43.5f, T + 210.0f, cl + 43.5f, T + 260.0f);
  const char* switchLabel = "Calibrate Input";
  // The bounds are 87 units wide, which leaves the label 87 - 2 * 2 = 83; a label measuring 100
  // would be drawn at 0.83 of its size. GetUI() is dereferenced here, so the page must already be
  // attached.
  const IVStyle switchStyle =
      mStyle.WithLabelText(FitText(*GetUI(), mStyle.labelText, switchLabel, switchBounds.W() - 2.0f * kTextMargin));
  AddNamedChildControl(
      new QORSwitchControl(switchBounds, kParamCalibrateInput, switchLabel, switchStyle, mSwitchBitmap),
      kCalibrateInputName, kTagCalibrateInput);
  // The bottom edge lines up with the switch's at T + 260. The height is 1.1 * 75 = 82.5, which
  // puts the top at T + 177.5, just below the top of the level field.
  IControl* outputMode = AddNamedChildControl(
      new OutputModeControl(IRECT(cx, T + 260.0f - 1.1f * fieldAndSwitchHeight, R - 30.0f, T + 260.0f), mRadioStyle),
      kOutputModeName, kTagOutputMode);
  outputMode->SetTooltip(kOutputModeTooltip);
  AddNamedChildControl(new ModelInfoControl(IRECT(L + 20.0f, B - 98.0f, L + 300.0f, B - 38.0f), infoStyle),
                       kModelInfoName);
  AddNamedChildControl(new AboutControl(IRECT(R - 300.0f, B - 98.0f, R - 20.0f, B - 23.0f), infoStyle,
                                        fieldText.WithAlign(EAlign::Near)),
                       kAboutName);
  AddNamedChildControl(
      new QORSquareButtonControl(IRECT(R - 55.0f, T + 35.0f, R - 35.0f, T + 55.0f), CloseSettingsPage, mCloseSVG),
      kCloseName);
  OnResize();
}

bool QORSettingsPageControl::OnKeyDown(float, float, const IKeyPress& key)
{
  if (key.VK != kVK_ESCAPE)
    return false;
  HideAnimated(true);
  SetDirty(false);
  return true;
}

void QORSettingsPageControl::HideAnimated(bool hide)
{
  // Must be set before the animation starts, because the animation function reads this member and
  // not the argument.
  mHideTarget = hide;
  // Hiding takes the children away but leaves the page itself visible, as it still has to be drawn
  // while it fades.
  if (hide) {
    for (IControl* child : mChildren)
      child->Hide(true);
  } else {
    // The base class's Hide reaches the page alone; the container's own would also bring the
    // children back before the fade has finished.
    IControl::Hide(false);
  }
  SetAnimation(
      [this](IControl*) {
        const double p = GetAnimationProgress();
        // A quarter of the way through, hiding gives a weight of 0.75 and showing 0.25. The clamp
        // matters on the last step, where p is above 1: at 1.2 hiding would otherwise give -0.2.
        mBlend.mWeight = static_cast<float>(std::clamp(mHideTarget ? 1.0 - p : p, 0.0, 1.0));
        // The final state is applied only once p has passed 1; at exactly 1 the animation runs one
        // more step.
        if (p <= 1.0)
          return;
        OnEndAnimation();
        // Each child applies its own rule (the model information may stay hidden).
        IContainerBaseWithNamedChildren::Hide(mHideTarget);
        SetDirty(false);
        if (IGraphics* g = GetUI())
          g->SetAllControlsDirty();
      },
      mAnimationTimeMs);
  SetDirty(false);
}

void CloseSettingsPage(IControl* caller)
{
  // The page must be the caller's direct parent. A null caller, or a parent of another type, makes
  // the cast give null, and nothing happens.
  if (auto* page = dynamic_cast<QORSettingsPageControl*>(caller ? caller->GetParent() : nullptr))
    page->HideAnimated(true);
}
