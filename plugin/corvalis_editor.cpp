// The editor side of the plug-in class, as far as the engine knows it. Everything here runs on
// the GUI thread. The editor layer (the graphics object, its controls and the layout) completes
// the bodies marked as its seams; until then the plug-in runs without an editor, and these
// functions only do the engine's part.
#include "framework/graphics/igraphics.h"
#include "plugin/corvalis.h"
#include "plugin/settings_file.h"

using namespace iplug;
using namespace iplug::igraphics;

void Corvalis::OnUIOpen()
{
  for (int i = 0; i < kNumParams; ++i)
    SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);

  std::string modelPath;
  std::string irPath;
  bool modelPresent = false;
  bool irPresent = false;
  {
    std::lock_guard<std::mutex> lock(mSwapMutex);
    modelPath = mModelFilePath.str();
    irPath = mIRFilePath.str();
    modelPresent = mLiveModel || mPendingModel;
    irPresent = mLiveIR.HasPrimary() || mPendingIR.HasPrimary();
  }
  if (!modelPath.empty() && HasEditor()) {
    SendControlMsgFromDelegate(kTagModelBrowser, kNoticeLoadedModel, static_cast<int>(modelPath.size()),
                               modelPath.c_str());
    if (!modelPresent)
      SendControlMsgFromDelegate(kTagModelBrowser, kNoticeLoadFailed, 0, nullptr);
  }
  if (!irPath.empty() && HasEditor()) {
    SendControlMsgFromDelegate(kTagIRBrowser, kNoticeLoadedIR, static_cast<int>(irPath.size()), irPath.c_str());
    if (!irPresent)
      SendControlMsgFromDelegate(kTagIRBrowser, kNoticeLoadFailed, 0, nullptr);
  }
  _RefreshModelDependentControls();

  if (!mDonationModalChecked && ShouldShowDonationModal()) {
    mDonationModalChecked = true;
    // Editor seam: show the control tagged kTagDonationModal and mark every control dirty.
  }
}

// The source makes no difference: the editor opening (delegate), the user, the host and a state
// restore all leave the three switches' controls in the same state.
void Corvalis::OnParamChangeUI(int paramIdx, EParamSource)
{
  IGraphics* ui = GetUI();
  if (!ui || paramIdx < 0 || paramIdx >= kNumParams)
    return;
  const bool on = GetParam(paramIdx)->Value() >= 0.5;
  switch (paramIdx) {
  case kParamNoiseGateActive:
    if (IControl* threshold = ui->GetControlWithParamIdx(kParamThreshold))
      threshold->SetDisabled(!on);
    break;
  case kParamToneStack:
    ui->ForControlInGroup("EQ_KNOBS", [on](IControl* knob) { knob->SetDisabled(!on); });
    break;
  case kParamIRToggle:
    if (IControl* browser = ui->GetControlWithTag(kTagIRBrowser))
      browser->SetDisabled(!on);
    break;
  default:
    break;
  }
}

void Corvalis::_RefreshModelDependentControls()
{
  if (!GetUI())
    return;
  // Editor seam: read the live model's figures under mSwapMutex and hand them to the settings
  // page, the calibration controls, the output-mode control and the slim button.
}

void Corvalis::_ClearModelDependentControls()
{
  // Editor seam: clear the model information, hide the slim controls, mark every control dirty.
}

void Corvalis::_ApplyAccentColorToEditor()
{
  // Editor seam: run ApplyAccentColor on every control of the open editor.
}

void Corvalis::_SaveDonationModalDismissedForCurrentVersion() { SaveDonationModalDismissed(); }
