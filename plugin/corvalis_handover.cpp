// Model and cabinet hand-over between the loading threads and the audio thread, the removal
// requests, parameter-change flags and the slim value. The protocol is described at the top of
// corvalis.h.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <utility>

#include "model/loader.h"
#include "model/memory_budget.h"
#include "plugin/corvalis.h"

using namespace iplug;

namespace {

bool IsSlimmable(const ResamplingQOR* wrapper)
{
  return wrapper && dynamic_cast<qor::SlimmableModel*>(wrapper->GetEncapsulated()) != nullptr;
}

// Applies value to a slimmable model. A model that cannot take the size keeps its previous one;
// the failure is reported and goes no further, so no framework callback ever sees it.
void TrySetSlimmableSize(ResamplingQOR* wrapper, double value)
{
  auto* slimmable = wrapper ? dynamic_cast<qor::SlimmableModel*>(wrapper->GetEncapsulated()) : nullptr;
  if (!slimmable)
    return;
  try {
    slimmable->SetSlimmableSize(value);
  } catch (const std::exception& e) {
    std::cerr << "Failed to apply the slim value: " << e.what() << std::endl;
  }
}

bool HasWavExtension(const std::string& path)
{
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".wav";
}

} // namespace

void Corvalis::OnParamChange(int paramIdx) noexcept
{
  switch (paramIdx) {
  case kParamInput:
  case kParamOutput:
  case kParamIRToggle:
  case kParamCalibrateInput:
  case kParamInputCalibrationLevel:
  case kParamOutputMode:
    mGainsChanged.store(true);
    break;
  case kParamBass:
  case kParamMiddle:
  case kParamTreble:
    mToneChanged.store(true);
    break;
  case kParamSlim:
    // Applied by the worker or OnIdle: building a smaller model has no place on the audio thread.
    mSlimChanged.store(true);
    break;
  default:
    // Threshold, NoiseGateActive and ToneStack are read by every chunk.
    break;
  }
}

void Corvalis::_ApplySlimValue()
{
  if (!mSlimChanged.load())
    return;
  std::unique_lock<std::mutex> lock(mSwapMutex, std::try_to_lock);
  if (!lock.owns_lock())
    return; // Retried by the worker within 10 ms and by OnIdle.
  if (!mSlimChanged.exchange(false))
    return;
  const double value = GetParam(kParamSlim)->Value();
  TrySetSlimmableSize(mLiveModel.get(), value);
  TrySetSlimmableSize(mPendingModel.get(), value);
  mGainsChanged.store(true);
}

void Corvalis::_NotifyBrowser(int ctrlTag, int msgTag, const std::string& path)
{
  // The editor is GUI-thread state: a load on a host thread hands its notice over.
  RunOnGUIThread([this, ctrlTag, msgTag, path]() {
    if (!HasEditor())
      return;
    if (path.empty())
      SendControlMsgFromDelegate(ctrlTag, msgTag, 0, nullptr);
    else
      SendControlMsgFromDelegate(ctrlTag, msgTag, static_cast<int>(path.size()), path.c_str());
  });
}

std::string Corvalis::_LoadPendingModel(const WDL_String& path)
{
  std::unique_ptr<ResamplingQOR> displaced;
  RetiredProcessors retired;
  try {
    qor::ModelRecord record;
    std::unique_ptr<qor::DSP> model = _ReadModelFile(path.str(), record);
    if (model->InChannels() != 1)
      throw std::runtime_error("Model must have 1 input channel, but has " + std::to_string(model->InChannels()));
    if (model->OutChannels() < 1 || model->OutChannels() > 2)
      throw std::runtime_error("Model must have 1 or 2 output channels, but has " +
                               std::to_string(model->OutChannels()));
    const double rate = mRateForLoading.load();
    auto wrapped = std::make_unique<ResamplingQOR>(std::move(model), rate);
    const bool slimmable = IsSlimmable(wrapped.get());
    const double slim = GetParam(kParamSlim)->Value();
    if (slimmable)
      TrySetSlimmableSize(wrapped.get(), slim);
    {
      std::lock_guard<std::mutex> lock(mSwapMutex);
      const double rateNow = mRateForLoading.load();
      if (rateNow != rate)
        wrapped->Reset(rateNow, kMaxChunkFrames);
      const double slimNow = GetParam(kParamSlim)->Value();
      if (slimmable && slimNow != slim)
        TrySetSlimmableSize(wrapped.get(), slimNow);
      mModelFilePath = path;
      displaced = std::move(mPendingModel);
      mPendingModel = std::move(wrapped);
      // So that the audio thread can hand the new model over at its next block.
      retired = _TakeRetired();
      _RecomputeLatencyAndTail();
    }
    _NotifyBrowser(kTagModelBrowser, kNoticeLoadedModel, path.str());
  } catch (const std::exception& e) {
    _NotifyBrowser(kTagModelBrowser, kNoticeLoadFailed, "");
    std::cerr << "Failed to read DSP module" << std::endl << e.what() << std::endl;
    return e.what();
  }
  // displaced was never live; it is released here, on the loading thread, outside the lock.
  displaced.reset();
  return "";
}

std::string Corvalis::_LoadPendingIR(const WDL_String& path)
{
  IRSlot displaced;
  RetiredProcessors retired;
  try {
    qor::ModelRecord record;
    std::unique_ptr<qor::DSP> model = _ReadModelFile(path.str(), record);
    if (model->InChannels() != 1 || model->OutChannels() < 1 || model->OutChannels() > 2)
      throw std::runtime_error("Cab model must have 1 input and 1 or 2 output channels.");
    const double rate = mRateForLoading.load();
    IRSlot slot;
    slot.primary = std::make_unique<ResamplingQOR>(std::move(model), rate);
    if (slot.primary->OutChannels() == 1) {
      // Built with the first instance held, so that the cabinet as a whole stays within the memory
      // budget (create_model holds the record's part itself).
      const qor::MemoryReservation first(slot.primary->GetEncapsulated()->MemoryFootprint(rate, kMaxChunkFrames));
      slot.secondary = std::make_unique<ResamplingQOR>(qor::create_model(record), rate);
    }
    slot.fromWav = HasWavExtension(path.str());
    {
      std::lock_guard<std::mutex> lock(mSwapMutex);
      const double rateNow = mRateForLoading.load();
      if (rateNow != rate) {
        slot.primary->Reset(rateNow, kMaxChunkFrames);
        if (slot.secondary)
          slot.secondary->Reset(rateNow, kMaxChunkFrames);
      }
      mIRFilePath = path;
      displaced = std::move(mPendingIR);
      mPendingIR = std::move(slot);
      retired = _TakeRetired();
      _RecomputeLatencyAndTail();
    }
    _NotifyBrowser(kTagIRBrowser, kNoticeLoadedIR, path.str());
  } catch (const std::exception& e) {
    _NotifyBrowser(kTagIRBrowser, kNoticeLoadFailed, "");
    std::cerr << "Failed to load cab: " << e.what() << std::endl;
    return e.what();
  }
  displaced.Clear();
  return "";
}

void Corvalis::_TakePendingDSP()
{
  bool modelChanged = false;
  bool cabinetChanged = false;
  std::unique_lock<std::mutex> lock(mSwapMutex, std::try_to_lock);
  if (lock.owns_lock()) {
    // A replaced processor goes to its retired slot; while that is still occupied the hand-over
    // waits for a later block, so nothing is ever freed here.
    if ((mPendingModel || mRemoveModelRequest) && !mRetired.model) {
      mRetired.model = std::move(mLiveModel);
      mLiveModel = std::move(mPendingModel);
      mRemoveModelRequest = false;
      mModelArrived.store(mLiveModel != nullptr);
      mModelRemoved.store(mLiveModel == nullptr);
      modelChanged = true;
    }
    if ((mPendingIR.HasPrimary() || mRemoveIRRequest) && !mRetired.ir.HasPrimary()) {
      mRetired.ir = std::move(mLiveIR);
      mLiveIR = std::move(mPendingIR);
      mRemoveIRRequest = false;
      cabinetChanged = true;
    }
    if (!mRetired.Empty())
      mRetiredWaiting.store(true);
  }

  if (mToneChanged.exchange(false)) {
    mToneStack->SetKnob("bass", GetParam(kParamBass)->Value());
    mToneStack->SetKnob("middle", GetParam(kParamMiddle)->Value());
    mToneStack->SetKnob("treble", GetParam(kParamTreble)->Value());
  }
  if (mGainsChanged.exchange(false) || modelChanged || cabinetChanged) {
    mIREnabled = GetParam(kParamIRToggle)->Value() >= 0.5;
    _RecomputeInputGain();
    _RecomputeOutputGain();
    // The latency needs the pending slots, so only with the lock; without it, at a later block.
    mLatencyStale = true;
  }
  if (mLatencyStale && lock.owns_lock()) {
    _RecomputeLatencyAndTail();
    mLatencyStale = false;
  }
}

RetiredProcessors Corvalis::_TakeRetired()
{
  mRetiredWaiting.store(false);
  return std::exchange(mRetired, RetiredProcessors{});
}

void Corvalis::_ReleaseRetired()
{
  RetiredProcessors retired; // freed after unlocking: the cabinet's secondary, its primary, the model
  std::lock_guard<std::mutex> lock(mSwapMutex);
  retired = _TakeRetired();
}

void Corvalis::_WorkerTick()
{
  _ApplySlimValue();
  if (mRetiredWaiting.load())
    _ReleaseRetired();
  resampling_diagnostics::Shortfall shortfall;
  if (resampling_diagnostics::take_shortfall(shortfall))
    std::cerr << resampling_diagnostics::shortfall_message(shortfall) << std::endl;
}

void Corvalis::_UnloadModel()
{
  // Both freed after unlocking.
  std::unique_ptr<ResamplingQOR> taken;
  RetiredProcessors retired;
  std::lock_guard<std::mutex> lock(mSwapMutex);
  taken = std::move(mPendingModel);
  mModelFilePath.Set("");
  mRemoveModelRequest = true;
  retired = _TakeRetired();
  _RecomputeLatencyAndTail();
}

void Corvalis::_UnloadIR()
{
  IRSlot taken;
  RetiredProcessors retired;
  std::lock_guard<std::mutex> lock(mSwapMutex);
  taken = std::move(mPendingIR);
  mIRFilePath.Set("");
  mRemoveIRRequest = true;
  retired = _TakeRetired();
  _RecomputeLatencyAndTail();
}

bool Corvalis::OnMessage(int msgTag, int, int dataSize, const void* pData)
{
  switch (msgTag) {
  case kRequestUnloadModel:
    _UnloadModel();
    return true;
  case kRequestUnloadIR:
    _UnloadIR();
    return true;
  case kRequestAccentColor: {
    // At most dataSize bytes, stopping early at a NUL: the payload need not be terminated.
    const char* text = static_cast<const char*>(pData);
    size_t length = 0;
    if (text && dataSize > 0)
      length = strnlen(text, static_cast<size_t>(dataSize));
    mAccentColor.assign(text ? text : "", length);
    _ApplyAccentColorToEditor();
    return true;
  }
  default:
    return false;
  }
}
