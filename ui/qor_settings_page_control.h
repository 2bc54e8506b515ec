// QORSettingsPageControl: the settings page, an overlay over the whole editor with the input
// calibration (level field and switch), the output mode, the model information and the about
// box [GUI thread].
//
// The gear shows it (HideAnimated(false)); its close button and the Escape key hide it. While
// it is shown it takes every click that no child takes, so nothing under it reacts. The
// plug-in finds its children by tag (the output mode, the calibration switch and field) and by
// name (GetNamedChild("ModelInfo")).
//
// Showing and hiding run an animation of the page's animation time (0 ms: the change completes
// at the next frame):
//  1. hiding hides every child at once; showing shows the page alone;
//  2. every step sets the page's opacity to the progress (showing) or its complement (hiding);
//  3. at the end every child takes the target state through its own Hide rule (the model
//     information stays hidden until a model is described), then the page, and the whole
//     editor is redrawn.
#pragma once

#include "framework/graphics/ibitmap.h"
#include "framework/graphics/ivstyle.h"
#include "ui/about_control.h"
#include "ui/icontainer_base_with_named_children.h"
#include "ui/input_level_control.h"

class QORSettingsPageControl : public IContainerBaseWithNamedChildren {
public:
  using InputLevelControl = ::InputLevelControl;
  using AboutControl = ::AboutControl;

  // The children's names, for GetNamedChild.
  static constexpr const char* kAboutName = "About";
  static constexpr const char* kBitmapName = "Bitmap";
  static constexpr const char* kCalibrateInputName = "CalibrateInput";
  static constexpr const char* kCloseName = "Close";
  static constexpr const char* kInputCalibrationLevelName = "InputCalibrationLevel";
  static constexpr const char* kModelInfoName = "ModelInfo";
  static constexpr const char* kOutputModeName = "OutputMode";
  static constexpr const char* kTitleName = "Title";

  // bounds: the whole editor. bitmap: the page's background; inputLevelBitmap: behind the level
  // field; switchBitmap: the calibration switch's handle; style and radioStyle are copied;
  // closeSVG: the close button. animationTimeMs: of showing and hiding.
  QORSettingsPageControl(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::IBitmap& bitmap,
                         const iplug::igraphics::IBitmap& inputLevelBitmap,
                         const iplug::igraphics::IBitmap& switchBitmap, const iplug::igraphics::IVStyle& style,
                         const iplug::igraphics::IVStyle& radioStyle, const iplug::igraphics::ISVG& closeSVG,
                         double animationTimeMs = 0.0);
  ~QORSettingsPageControl() override;

  // Escape (key code 27) hides the page; other keys are not handled.
  bool OnKeyDown(float x, float y, const iplug::igraphics::IKeyPress& key) override;
  // Adds the children, in drawing order: "Bitmap", "Title", "InputCalibrationLevel" (tag
  // kTagInputCalibrationLevel), "CalibrateInput" (kTagCalibrateInput), "OutputMode"
  // (kTagOutputMode), "ModelInfo", "About", "Close".
  void OnAttached() override;

  // Hides (true) or shows (false) the page, as the list above says.
  void HideAnimated(bool hide);
  // The state the running (or last) show or hide leads to.
  bool GetHideTarget() const { return mHideTarget; }

private:
  iplug::igraphics::IBitmap mBitmap;
  iplug::igraphics::IBitmap mInputLevelBitmap;
  iplug::igraphics::IBitmap mSwitchBitmap;
  iplug::igraphics::IVStyle mStyle;
  iplug::igraphics::IVStyle mRadioStyle;
  iplug::igraphics::ISVG mCloseSVG;
  double mAnimationTimeMs;
  bool mHideTarget = false;
};

// The close button's action: hides caller's page.
void CloseSettingsPage(iplug::igraphics::IControl* caller);
