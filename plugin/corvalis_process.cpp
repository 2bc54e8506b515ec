// The audio thread's work: ProcessBlock, the chunk chain, gains, latency and tail, and OnReset.
//
// Chunk chain, in order (ProcessChunk):
//   host inputs --sum x input gain--> mInputBuffer --gate detector--> amp model --> gate gains
//   --> tone stack --> cabinet --> DC blocker | FP environment restored | output gain, limit
//   --> host outputs --> meters
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <xmmintrin.h>

#include "plugin/corvalis.h"

using namespace iplug;

namespace {

// ln(10) / 20: exp(dB x this) = 10^(dB / 20).
constexpr double kDbToLog = 0.1151292546497;
// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of MXCSR.
constexpr unsigned int kFlushDenormalBits = 0x8040;
// Beyond this the linear gain would overflow a double; figures from model files cannot push it
// there.
constexpr double kMaxGainDb = 600.0;

double DbToLinear(double dB) { return std::exp(std::clamp(dB, -kMaxGainDb, kMaxGainDb) * kDbToLog); }

// A figure from a model file counts only when it is finite.
template <class T> bool Usable(const std::optional<T>& value)
{
  return value.has_value() && std::isfinite(static_cast<double>(*value));
}

// Saves the floating-point environment, clears its exception flags and switches denormal
// flushing on for the chunk; Restore brings the environment back and re-raises the exception
// flags raised meanwhile.
class ScopedFlushToZero {
public:
  ScopedFlushToZero()
  {
    std::feholdexcept(&mEnv);
    _mm_setcsr(_mm_getcsr() | kFlushDenormalBits);
  }
  ~ScopedFlushToZero() { Restore(); }
  void Restore()
  {
    if (mActive) {
      std::feupdateenv(&mEnv);
      mActive = false;
    }
  }

private:
  std::fenv_t mEnv;
  bool mActive = true;
};

// Resets the processors of one slot for host blocks of up to kMaxChunkFrames at rate, in order.
// Returns the message of the first that throws (the slot is then unusable as a whole, and the rest
// of it is not reset), nothing when every one succeeded.
std::optional<std::string> ResetFailure(std::initializer_list<ResamplingQOR*> processors, double rate)
{
  for (ResamplingQOR* processor : processors) {
    if (!processor)
      continue;
    try {
      processor->Reset(rate, kMaxChunkFrames);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }
  return std::nullopt;
}

} // namespace

void Corvalis::ProcessBlock(sample** inputs, sample** outputs, int nFrames)
{
  const size_t nInputs = static_cast<size_t>(std::min(NInChansConnected(), 2));
  const size_t nOutputs = static_cast<size_t>(std::min(NOutChansConnected(), 2));
  _TakePendingDSP();
  sample* chunkInputs[2] = {nullptr, nullptr};
  sample* chunkOutputs[2] = {nullptr, nullptr};
  for (int start = 0; start < nFrames; start += kMaxChunkFrames) {
    const int n = std::min(kMaxChunkFrames, nFrames - start);
    for (size_t c = 0; c < nInputs; ++c)
      chunkInputs[c] = inputs[c] + start;
    for (size_t c = 0; c < nOutputs; ++c)
      chunkOutputs[c] = outputs[c] + start;
    ProcessChunk(chunkInputs, chunkOutputs, n, nInputs, nOutputs);
  }
}

void Corvalis::ProcessChunk(sample** inputs, sample** outputs, int nFrames, size_t nInputs, size_t nOutputs)
{
  const size_t n = static_cast<size_t>(nFrames);
  size_t nCh = mLiveModel ? static_cast<size_t>(mLiveModel->OutChannels()) : 1;
  const double fs = GetSampleRate();

  ScopedFlushToZero flushToZero;

  _GatherInput(inputs, n, nInputs);
  const bool gateOn = GetParam(kParamNoiseGateActive)->Value() != 0.0;
  const bool toneOn = GetParam(kParamToneStack)->Value() != 0.0;

  double* inputPointer = mInputBuffer;
  double** stageInput = &inputPointer;
  if (gateOn) {
    dsp::noise_gate::TriggerSettings settings;
    settings.time = 0.01;
    settings.threshold = GetParam(kParamThreshold)->Value();
    settings.ratio = 0.1;
    settings.openTime = 0.005;
    settings.holdTime = 0.01;
    settings.closeTime = 0.05;
    mGateTrigger.SetSettings(settings, fs);
    stageInput = mGateTrigger.Process(stageInput, 1, n);
  }

  double* modelOutput[2] = {mModelOutput[0], mModelOutput[1]};
  if (mLiveModel)
    mLiveModel->Process(stageInput, modelOutput, nFrames);
  else
    std::memcpy(mModelOutput[0], stageInput[0], sizeof(double) * n);

  double* signalChannels[2] = {modelOutput[0], modelOutput[1]};
  double** signal = signalChannels;
  if (gateOn) {
    signalChannels[0] = mGateGains[0].Process(&modelOutput[0], 1, n)[0];
    if (nCh == 2)
      signalChannels[1] = mGateGains[1].Process(&modelOutput[1], 1, n)[0];
  }

  if (toneOn)
    signal = mToneStack->Process(signal, static_cast<int>(nCh), nFrames);

  if (mLiveIR.HasPrimary() && mIREnabled) {
    double* cabOutput[2] = {mCabOutput[0], mCabOutput[1]};
    if (mLiveIR.primary->OutChannels() == 2) {
      double* cabInput = signal[0];
      if (nCh == 2) {
        for (size_t i = 0; i < n; ++i)
          mCabInputMix[i] = (signal[0][i] + signal[1][i]) * 0.5;
        cabInput = mCabInputMix;
      }
      mLiveIR.primary->Process(&cabInput, cabOutput, nFrames);
      nCh = 2;
    } else {
      mLiveIR.primary->Process(&signal[0], &cabOutput[0], nFrames);
      if (nCh == 2)
        mLiveIR.secondary->Process(&signal[1], &cabOutput[1], nFrames);
    }
    signalChannels[0] = cabOutput[0];
    signalChannels[1] = cabOutput[1];
    signal = signalChannels;
  }

  // First-order high-pass at 5 Hz: y[n] = a x[n] - a x[n-1] + a y[n-1].
  const double a = 1.0 / (10.0 * M_PI / fs + 1.0);
  mDCBlocker.SetCoefficients({a, -a}, {0.0, a});
  signal = mDCBlocker.Process(signal, nCh, n);

  flushToZero.Restore();

  _DistributeOutput(signal, outputs, n, nCh, nOutputs);

  mInputMeter.ProcessBlock(&inputPointer, nFrames, kTagInputMeter, 1, 0);
  if (nOutputs >= 1) {
    sample* meterChannels[2] = {outputs[0], nOutputs >= 2 ? outputs[1] : outputs[0]};
    mOutputMeter.ProcessBlock(meterChannels, nFrames, kTagOutputMeter, 2, 0);
  }
}

void Corvalis::_GatherInput(sample** inputs, size_t nFrames, size_t nInputs) noexcept
{
  double gain = mInputGainLinear;
  // The plug-in build averages its inputs; the standalone program has one.
  if constexpr (kPluginAPI == kAPIVST3) {
    if (nInputs > 0)
      gain /= static_cast<double>(nInputs);
  }
  for (size_t i = 0; i < nFrames; ++i) {
    double sum = 0.0;
    for (size_t c = 0; c < nInputs; ++c)
      sum += inputs[c][i];
    mInputBuffer[i] = gain * sum;
  }
}

void Corvalis::_DistributeOutput(double** signal, sample** outputs, size_t nFrames, size_t nSignalChannels,
                                 size_t nOutputs) noexcept
{
  const bool mixDown = nOutputs == 1 && nSignalChannels == 2;
  for (size_t o = 0; o < nOutputs; ++o) {
    const double* channel = signal[o % nSignalChannels];
    for (size_t i = 0; i < nFrames; ++i) {
      double v = mixDown ? (signal[0][i] + signal[1][i]) * 0.5 : channel[i];
      v *= mOutputGainLinear;
      // The standalone program drives a device directly, so it never writes beyond full scale;
      // the plug-in leaves headroom to the host. A NaN passes unchanged.
      if constexpr (kPluginAPI != kAPIVST3) {
        if (v < -1.0)
          v = -1.0;
        else if (v > 1.0)
          v = 1.0;
      }
      outputs[o][i] = v;
    }
  }
}

void Corvalis::_RecomputeInputGain() noexcept
{
  double dB = GetParam(kParamInput)->Value();
  if (mLiveModel && Usable(mLiveModel->InputLevelDbu()) && GetParam(kParamCalibrateInput)->Value() >= 0.5)
    dB += GetParam(kParamInputCalibrationLevel)->Value() - static_cast<double>(*mLiveModel->InputLevelDbu());
  mInputGainLinear = DbToLinear(dB);
}

void Corvalis::_RecomputeOutputGain() noexcept
{
  double dB = GetParam(kParamOutput)->Value();
  if (mLiveModel) {
    const int mode = static_cast<int>(GetParam(kParamOutputMode)->Value());
    if (mode == kOutputModeNormalized && Usable(mLiveModel->Loudness()))
      dB += -18.0 - *mLiveModel->Loudness();
    else if (mode == kOutputModeCalibrated && Usable(mLiveModel->OutputLevelDbu()))
      dB += static_cast<double>(*mLiveModel->OutputLevelDbu()) - GetParam(kParamInputCalibrationLevel)->Value();
  }
  if (mLiveIR.HasPrimary() && mLiveIR.fromWav && mIREnabled) {
    double r = mLiveIR.primary->GetEncapsulated()->ExpectedSampleRate();
    if (!(r > 0.0))
      r = 48000.0;
    dB += 20.0 * std::log10(48000.0 / r) - 18.0;
  }
  mOutputGainLinear = DbToLinear(dB);
}

void Corvalis::_RecomputeLatencyAndTail() noexcept
{
  // What plays once the pending hand-over is done: a pending processor wins over a removal
  // request, which wins over the live one.
  const ResamplingQOR* model = mPendingModel ? mPendingModel.get() : mRemoveModelRequest ? nullptr : mLiveModel.get();
  const IRSlot& ir = mPendingIR.HasPrimary() || mRemoveIRRequest ? mPendingIR : mLiveIR;
  const bool cabinetUsed = ir.HasPrimary() && GetParam(kParamIRToggle)->Value() >= 0.5;
  int latency = model ? model->GetResamplerLatency() : 0;
  double tail = 2.0 * GetSampleRate();
  if (model)
    tail += model->WarmUpSampleCount();
  if (cabinetUsed) {
    latency += ir.primary->GetResamplerLatency();
    tail += ir.primary->WarmUpSampleCount();
  }
  SetTailSize(static_cast<int>(std::min(2147483647.0, tail)));
  if (latency != GetLatency())
    SetLatency(latency);
}

void Corvalis::_PrepareDSPTools()
{
  // The gate decides on the mono input (the trigger prepares its gain stages, one per signal
  // channel, for the same shape); the DC blocker sees at most the two signal channels.
  mGateTrigger.SetMaximumShape(1, kMaxChunkFrames);
  mDCBlocker.SetMaximumShape(2, kMaxChunkFrames);
}

void Corvalis::OnReset()
{
  const double fs = GetSampleRate();
  mInputMeter.Reset(fs);
  mOutputMeter.Reset(fs);
  // Freed after unlocking, on this thread: what the audio thread retired, and the processors that
  // cannot run at fs.
  RetiredProcessors retired;
  RetiredProcessors unusableLive;
  RetiredProcessors unusablePending;
  std::optional<std::string> modelFailure;
  std::optional<std::string> irFailure;
  {
    std::lock_guard<std::mutex> lock(mSwapMutex);
    mRateForLoading.store(fs);
    const auto liveModel = ResetFailure({mLiveModel.get()}, fs);
    const auto pendingModel = ResetFailure({mPendingModel.get()}, fs);
    const auto liveIR = ResetFailure({mLiveIR.primary.get(), mLiveIR.secondary.get()}, fs);
    const auto pendingIR = ResetFailure({mPendingIR.primary.get(), mPendingIR.secondary.get()}, fs);
    // The user hears of the failure of what would play (the rule of _RecomputeLatencyAndTail); a
    // live processor that a pending one or a removal replaces goes quietly.
    modelFailure = mPendingModel ? pendingModel : mRemoveModelRequest ? std::nullopt : liveModel;
    irFailure = mPendingIR.HasPrimary() ? pendingIR : mRemoveIRRequest ? std::nullopt : liveIR;
    // A failed Reset may leave a processor half-prepared for fs, so none stays where the audio
    // thread could run it. A pending one that fails still replaces the live one, as a removal.
    if (liveModel) {
      unusableLive.model = std::move(mLiveModel);
      mModelArrived.store(false);
      mModelRemoved.store(true);
    }
    if (pendingModel) {
      unusablePending.model = std::move(mPendingModel);
      mRemoveModelRequest = true;
    }
    if (liveIR)
      unusableLive.ir = std::move(mLiveIR);
    if (pendingIR) {
      unusablePending.ir = std::move(mPendingIR);
      mRemoveIRRequest = true;
    }
    if (liveModel || liveIR)
      mGainsChanged.store(true); // the next block's gains, without the released processors
    _RecomputeLatencyAndTail();
    retired = _TakeRetired();
  }
  mToneStack->Reset(fs, kMaxChunkFrames);
  mIREnabled = GetParam(kParamIRToggle)->Value() >= 0.5;

  // Reported as a failed load is.
  if (modelFailure) {
    _NotifyBrowser(kTagModelBrowser, kNoticeLoadFailed, "");
    std::cerr << "Failed to read DSP module" << std::endl << *modelFailure << std::endl;
  }
  if (irFailure) {
    _NotifyBrowser(kTagIRBrowser, kNoticeLoadFailed, "");
    std::cerr << "Failed to load cab: " << *irFailure << std::endl;
  }
}
