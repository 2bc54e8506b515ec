#include "dsp/noise_gate.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace dsp {
namespace noise_gate {

const double kLevelFloorPower = std::pow(10.0, -12.0);

namespace {
// The floor of the smoothed power in dB.
constexpr double kLevelFloorDB = -120.0;
// The ceiling of the smoothed power (+30 dB), so one wild sample cannot hold the gate open for long.
constexpr double kLevelCeilingPower = 1000.0;
// Halving the distance per sample approaches 0 only geometrically and never reaches it in floating
// point; a reduction this close to 0 is inaudible and counts as open. So does a reduction that a
// step toward a target of 0 no longer moves; one settling on a target below 0 stays where it is.
constexpr double kOpenSnapDB = -1e-6;
} // namespace

void Trigger::SetSettings(const TriggerSettings& settings, double sampleRate)
{
  mSettings = settings;
  mSampleRate = sampleRate;
}

void Trigger::AddListener(Gain* gain) { mListeners.insert(gain); }

double Trigger::_GetMaxReduction() const
{
  const double distance = kLevelFloorDB - mSettings.threshold;
  return mSettings.threshold > kLevelFloorDB ? -mSettings.ratio * distance * distance : 0.0;
}

void Trigger::SetBufferShape(size_t numChannels, size_t numFrames)
{
  const bool channelsChanged = numChannels != NumChannels();
  const bool framesChanged = numFrames != NumFrames();
  DSP::SetBufferShape(numChannels, numFrames);
  if (!channelsChanged && !framesChanged && mGainReductionDB.size() == numChannels)
    return;

  const double maxReduction = _GetMaxReduction();
  if (channelsChanged || mStates.size() != numChannels) {
    // Every channel restarts fully closed, not only the new ones.
    mStates.assign(numChannels, GateState::Moving);
    mLevels.assign(numChannels, kLevelFloorPower);
    mLastGainReductionDB.assign(numChannels, maxReduction);
    mTimeHeld.assign(numChannels, 0.0);
  }
  mGainReductionDB.resize(numChannels);
  for (auto& reduction : mGainReductionDB)
    reduction.assign(numFrames, maxReduction);
}

double** Trigger::Process(double** inputs, size_t numChannels, size_t numFrames)
{
  SetBufferShape(numChannels, numFrames);

  const double fs = mSampleRate;
  const double alpha = std::pow(0.5, 1.0 / (fs * mSettings.time));
  const double beta = 1.0 - alpha;
  const double threshold = mSettings.threshold;
  const double ratio = mSettings.ratio;
  const double maxReduction = _GetMaxReduction();
  const double openStep = -maxReduction / mSettings.openTime / fs;
  const double closeStep = maxReduction / mSettings.closeTime / fs;
  const double dt = 1.0 / fs;

  for (size_t c = 0; c < numChannels; ++c) {
    double level = mLevels[c];
    double current = mLastGainReductionDB[c];
    GateState state = mStates[c];
    double held = mTimeHeld[c];
    double* reduction = mGainReductionDB[c].data();
    const double* x = inputs[c];
    for (size_t i = 0; i < numFrames; ++i) {
      level = beta * x[i] * x[i] + alpha * level;
      // Written as comparisons, not std::clamp, so that a NaN level passes as it stands.
      if (level > kLevelCeilingPower)
        level = kLevelCeilingPower;
      if (level < kLevelFloorPower)
        level = kLevelFloorPower;
      const double levelDB = 10.0 * std::log10(level);

      if (state == GateState::Holding) {
        current = 0.0;
        if (levelDB < threshold) {
          held += dt;
          if (held >= mSettings.holdTime)
            state = GateState::Moving;
        } else {
          held = 0.0;
        }
      } else {
        const double below = levelDB - threshold;
        const double target = levelDB < threshold ? -ratio * below * below : 0.0;
        const double half = (target - current) * 0.5;
        if (target > current) {
          const double next = current + std::clamp(half, 0.0, openStep);
          if (next >= kOpenSnapDB || (next == current && target == 0.0)) {
            current = 0.0;
            state = GateState::Holding;
            held = 0.0;
          } else {
            current = next;
          }
        } else if (target < current) {
          current += std::clamp(half, closeStep, 0.0);
          if (current < maxReduction)
            current = maxReduction;
        }
      }
      reduction[i] = current;
    }
    mLevels[c] = level;
    mLastGainReductionDB[c] = current;
    mStates[c] = state;
    mTimeHeld[c] = held;
  }

  for (Gain* gain : mListeners)
    gain->SetGainReductionDB(mGainReductionDB);

  for (size_t c = 0; c < numChannels; ++c)
    std::copy_n(inputs[c], numFrames, mOutputs[c].data());
  return GetOutputPointers();
}

void Gain::SetGainReductionDB(const std::vector<std::vector<double>>& gainReductionDB)
{
  // Element-wise assignment keeps each channel's storage when the shape is unchanged.
  mGainReductionDB.resize(gainReductionDB.size());
  for (size_t c = 0; c < gainReductionDB.size(); ++c)
    mGainReductionDB[c].assign(gainReductionDB[c].begin(), gainReductionDB[c].end());
}

double** Gain::Process(double** inputs, size_t numChannels, size_t numFrames)
{
  SetBufferShape(numChannels, numFrames);
  if (mGainReductionDB.size() != numChannels)
    throw std::runtime_error("Gain module expected to operate on " + std::to_string(mGainReductionDB.size()) +
                             "channels, but " + std::to_string(numChannels) + " were provided.");
  if (mGainReductionDB.empty()) {
    if (numFrames != 0)
      throw std::runtime_error("No channels expected by gain module, yet " + std::to_string(numFrames) +
                               " were provided?");
    return GetOutputPointers();
  }
  if (mGainReductionDB.front().size() != numFrames)
    throw std::runtime_error("Gain module expected to operate on " + std::to_string(mGainReductionDB.front().size()) +
                             "frames, but " + std::to_string(numFrames) + " were provided.");

  for (size_t c = 0; c < numChannels; ++c) {
    const double* reduction = mGainReductionDB[c].data();
    double* out = mOutputs[c].data();
    for (size_t i = 0; i < numFrames; ++i)
      out[i] = inputs[c][i] * std::pow(10.0, reduction[i] / 10.0);
  }
  return GetOutputPointers();
}

} // namespace noise_gate
} // namespace dsp
