// The editor side of the plug-in class: what the engine hands its editor (the two editor
// functions and the layout's callbacks) and how it keeps the editor's controls in step with
// the engine. Everything here runs on the GUI thread and reaches the controls only through the
// open editor's graphics object (GetUI), so without an editor nothing in it is touched.
#include <optional>

#include "framework/graphics/igraphics.h"
#include "framework/graphics/ivector_base.h"
#include "plugin/corvalis.h"
#include "plugin/settings_file.h"
#include "ui/editor_layout.h"
#include "ui/icontainer_base_with_named_children.h"
#include "ui/model_info_control.h"
#include "ui/output_mode_control.h"
#include "ui/palette.h"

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
    if (IGraphics* ui = GetUI()) {
      if (IControl* modal = ui->GetControlWithTag(kTagDonationModal))
        modal->Hide(false);
      ui->SetAllControlsDirty();
    }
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
    ui->ForControlInGroup(kEQKnobsGroup, [on](IControl* knob) { knob->SetDisabled(!on); });
    break;
  case kParamIRToggle:
    if (IControl* browser = ui->GetControlWithTag(kTagIRBrowser))
      browser->SetDisabled(!on);
    break;
  default:
    break;
  }
}

namespace {

// The settings page's model information, or null.
ModelInfoControl* FindModelInfo(IGraphics& ui)
{
  auto* page = dynamic_cast<IContainerBaseWithNamedChildren*>(ui.GetControlWithTag(kTagSettingsPage));
  return page ? dynamic_cast<ModelInfoControl*>(page->GetNamedChild("ModelInfo")) : nullptr;
}

} // namespace

void Corvalis::_RefreshModelDependentControls()
{
  IGraphics* ui = GetUI();
  if (!ui)
    return;
  ModelInfoValues info;
  bool hasLoudness = false;
  bool slimmable = false;
  {
    std::lock_guard<std::mutex> lock(mSwapMutex);
    // Without a live model the controls keep what they show.
    if (!mLiveModel)
      return;
    const double rate = mLiveModel->GetEncapsulated()->ExpectedSampleRate();
    info.sampleRate = rate > 0.0 ? rate : 48000.0;
    if (const std::optional<float> level = mLiveModel->InputLevelDbu())
      info.inputLevel = *level;
    if (const std::optional<float> level = mLiveModel->OutputLevelDbu())
      info.outputLevel = *level;
    hasLoudness = mLiveModel->Loudness().has_value();
    slimmable = dynamic_cast<qor::SlimmableModel*>(mLiveModel->GetEncapsulated()) != nullptr;
  }
  if (ModelInfoControl* modelInfo = FindModelInfo(*ui))
    modelInfo->SetModelInfo(info);
  for (int tag : {kTagCalibrateInput, kTagInputCalibrationLevel}) {
    if (IControl* control = ui->GetControlWithTag(tag))
      control->SetDisabled(!info.inputLevel.has_value());
  }
  if (auto* outputMode = dynamic_cast<OutputModeControl*>(ui->GetControlWithTag(kTagOutputMode))) {
    outputMode->SetNormalizedUnsupported(!hasLoudness);
    outputMode->SetCalibratedUnsupported(!info.outputLevel.has_value());
  }
  if (IControl* slimButton = ui->GetControlWithTag(kTagSlimButton))
    slimButton->Hide(!slimmable);
}

void Corvalis::_ClearModelDependentControls()
{
  IGraphics* ui = GetUI();
  if (!ui)
    return;
  if (ModelInfoControl* modelInfo = FindModelInfo(*ui))
    modelInfo->ClearModelInfo();
  for (int tag : {kTagSlimButton, kTagSlimBackdrop, kTagSlimKnob}) {
    if (IControl* control = ui->GetControlWithTag(tag))
      control->Hide(true);
  }
  ui->SetAllControlsDirty();
}

void Corvalis::ApplyAccentColor(IControl* control)
{
  if (auto* vector = dynamic_cast<IVectorBase*>(control)) {
    // A code the parser refuses leaves the colours as they are.
    if (const std::optional<IColor> color = IColor::FromColorCode(mAccentColor)) {
      IVColorSpec colors = vector->GetColors();
      SetAccentColors(colors, *color);
      vector->SetColors(colors);
    }
  }
  if (IGraphics* ui = control->GetUI())
    ui->SetAllControlsDirty();
}

void Corvalis::_ApplyAccentColorToEditor()
{
  if (IGraphics* ui = GetUI())
    ui->ForAllControls([this](IControl* control) { ApplyAccentColor(control); });
}

EditorCallbacks Corvalis::_MakeEditorCallbacks()
{
  EditorCallbacks callbacks;
  callbacks.loadModel = [this](const WDL_String& path) { return _LoadPendingModel(path); };
  callbacks.loadIR = [this](const WDL_String& path) { return _LoadPendingIR(path); };
  callbacks.dismissDonationModal = [this] { _SaveDonationModalDismissedForCurrentVersion(); };
  return callbacks;
}

void Corvalis::_SaveDonationModalDismissedForCurrentVersion() { SaveDonationModalDismissed(); }
