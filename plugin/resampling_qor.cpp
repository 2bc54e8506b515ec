#include "plugin/resampling_qor.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

// A model file's rate is outside input: a rate <= 0 means "unknown" (48000 Hz), anything else
// must be a real audio rate, or the stage's ratio, buffers and the model's block would be
// nonsense (a division by zero, a buffer of impossible size).
void check_model_rate(const qor::DSP& model)
{
  if (model.AdaptsToSampleRate())
    return; // it never runs through the stage
  const double rate = model.ExpectedSampleRate();
  const bool usable =
      std::isfinite(rate) &&
      (rate <= 0.0 || (rate >= resampling_limits::kMinSampleRate && rate <= resampling_limits::kMaxSampleRate));
  if (!usable) {
    std::ostringstream message;
    message << "Unsupported model sample rate " << rate << " Hz: expected 1000 to 768000 Hz";
    throw std::runtime_error(message.str());
  }
}

const qor::DSP& checked(const std::unique_ptr<qor::DSP>& model)
{
  assert(model != nullptr);
  check_model_rate(*model);
  return *model;
}

} // namespace

ResamplingQOR::ResamplingQOR(std::unique_ptr<qor::DSP> model, double hostSampleRate)
    : qor::DSP(checked(model).InChannels(), model->OutChannels(), hostSampleRate)
    , mEncapsulated(std::move(model))
    , mAdaptsToSampleRate(mEncapsulated->AdaptsToSampleRate())
    , mStage(MakeStageVariant(in_channels, out_channels, _GetModelRate()))
    , mEncapsulatedProcess(
          [this](double** input, double** output, int frames) { mEncapsulated->Process(input, output, frames); })
{
  if (const auto value = mEncapsulated->Loudness())
    SetLoudness(*value);
  if (const auto value = mEncapsulated->InputLevelDbu())
    SetInputLevelDbu(*value);
  if (const auto value = mEncapsulated->OutputLevelDbu())
    SetOutputLevelDbu(*value);
  expected_sample_rate = hostSampleRate;
  mMaxBlockSize = kInitialMaxBlockSize;
  _ResetStageAndModel(hostSampleRate, kInitialMaxBlockSize);
}

ResamplingQOR::~ResamplingQOR() = default;

ResamplingQOR::StageVariant ResamplingQOR::MakeStageVariant(int inChannels, int outChannels, double modelRate)
{
  if (inChannels > 2 || outChannels > 2)
    throw std::runtime_error("ResamplingQOR supports at most two input and output channels.");
  if (inChannels == 1)
    return outChannels == 1 ? StageVariant(std::in_place_index<0>, modelRate)
                            : StageVariant(std::in_place_index<1>, modelRate);
  return outChannels == 1 ? StageVariant(std::in_place_index<2>, modelRate)
                          : StageVariant(std::in_place_index<3>, modelRate);
}

void ResamplingQOR::WarmUp() { mEncapsulated->WarmUp(); }

void ResamplingQOR::Process(double** input, double** output, int nFrames)
{
  if (nFrames > mMaxBlockSize && mMaxBlockSize > 0) {
    // Everything behind the wrapper is prepared for mMaxBlockSize frames at most.
    double* inPiece[2];
    double* outPiece[2];
    for (int start = 0; start < nFrames; start += mMaxBlockSize) {
      for (int c = 0; c < in_channels; ++c)
        inPiece[c] = input[c] + start;
      for (int c = 0; c < out_channels; ++c)
        outPiece[c] = output[c] + start;
      Process(inPiece, outPiece, std::min(mMaxBlockSize, nFrames - start));
    }
    return;
  }
  if (_NeedsResampling())
    std::visit([&](auto& stage) { stage.Process(input, output, nFrames, mEncapsulatedProcess); }, mStage);
  else
    mEncapsulated->Process(input, output, nFrames);
}

int ResamplingQOR::WarmUpSampleCount() const
{
  double count = mEncapsulated->WarmUpSampleCount();
  if (_NeedsResampling())
    count = count * (expected_sample_rate / _GetModelRate());
  count = std::ceil(count);
  if (!(count > 0.0))
    return 0;
  if (count >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(count);
}

void ResamplingQOR::Reset(double sampleRate, int maxBufferSize)
{
  // Check before storing anything: a rejected rate leaves the wrapper playing as before.
  if (!mAdaptsToSampleRate && sampleRate != _GetModelRate())
    resampling_limits::check_stage_rates(sampleRate, _GetModelRate(), maxBufferSize);
  mMaxBlockSize = maxBufferSize;
  expected_sample_rate = sampleRate;
  _ResetStageAndModel(sampleRate, maxBufferSize);
}

void ResamplingQOR::_ResetStageAndModel(double sampleRate, int maxBufferSize)
{
  if (mAdaptsToSampleRate) {
    mEncapsulated->Reset(sampleRate, maxBufferSize);
    return;
  }
  const double modelRate = _GetModelRate();
  if (sampleRate != modelRate) {
    const int maxPass = std::visit(
        [&](auto& stage) {
          stage.Reset(sampleRate, maxBufferSize);
          return stage.GetMaxPassFrames();
        },
        mStage);
    // The same duration at the model's rate, rounded up (the product first keeps it exact for the
    // usual rate pairs), but never less than the stage's longest pass: its own rounding can hand
    // the model one frame more (a 44.1 kHz model in a 57.6 kHz host: 1569 frames for 2048).
    const int modelBlock = std::max(static_cast<int>(std::ceil(maxBufferSize * modelRate / sampleRate)), maxPass);
    mEncapsulated->Reset(modelRate, modelBlock);
  } else {
    mEncapsulated->Reset(modelRate, maxBufferSize);
  }
}

int ResamplingQOR::GetResamplerLatency() const
{
  if (!_NeedsResampling())
    return 0;
  return std::visit([](const auto& stage) { return stage.GetLatency(); }, mStage);
}
