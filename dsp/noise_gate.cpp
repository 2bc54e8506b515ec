#include "dsp/noise_gate.h"

#include <algorithm>
#include <cassert>
#include <cmath>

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

void Trigger::SetSettings(const TriggerSettings& settings, double sampleRate) noexcept
{
  mSettings = settings;
  mSampleRate = sampleRate;
}

void Trigger::AddListener(Gain* gain)
{
  mListeners.insert(gain);
  gain->SetMaximumShape(MaxChannels(), MaxFrames());
}

double Trigger::_GetMaxReduction() const noexcept
{
  const double distance = kLevelFloorDB - mSettings.threshold;
  return mSettings.threshold > kLevelFloorDB ? -mSettings.ratio * distance * distance : 0.0;
}

void Trigger::_Reserve(size_t maxChannels, size_t maxFrames)
{
  mStates.resize(maxChannels, GateState::Moving);
  mLevels.resize(maxChannels, kLevelFloorPower);
  mLastGainReductionDB.resize(maxChannels, _GetMaxReduction());
  mTimeHeld.resize(maxChannels, 0.0);
  mGainReductionDB.resize(maxChannels);
  for (auto& reduction : mGainReductionDB)
    reduction.resize(maxFrames, 0.0);
  for (Gain* gain : mListeners)
    gain->SetMaximumShape(maxChannels, maxFrames);
}

void Trigger::_OnShapeChange(size_t oldChannels, size_t)
{
  const double maxReduction = _GetMaxReduction();
  if (NumChannels() != oldChannels) {
    // Every channel restarts fully closed, not only the new ones.
    std::fill(mStates.begin(), mStates.end(), GateState::Moving);
    std::fill(mLevels.begin(), mLevels.end(), kLevelFloorPower);
    std::fill(mLastGainReductionDB.begin(), mLastGainReductionDB.end(), maxReduction);
    std::fill(mTimeHeld.begin(), mTimeHeld.end(), 0.0);
  }
  for (size_t c = 0; c < NumChannels(); ++c)
    std::fill_n(mGainReductionDB[c].begin(), NumFrames(), maxReduction);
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
    gain->SetGainReductionDB(mGainReductionDB, numChannels, numFrames);

  for (size_t c = 0; c < numChannels; ++c)
    std::copy_n(inputs[c], numFrames, mOutputs[c].data());
  return GetOutputPointers();
}

void Gain::_Reserve(size_t maxChannels, size_t maxFrames)
{
  mGainReductionDB.resize(maxChannels);
  for (auto& reduction : mGainReductionDB)
    reduction.resize(maxFrames, 0.0);
}

void Gain::SetGainReductionDB(const std::vector<std::vector<double>>& gainReductionDB, size_t numChannels,
                              size_t numFrames)
{
  // The fallback of a gain that was never prepared for this shape.
  if (numChannels > MaxChannels() || numFrames > MaxFrames())
    SetMaximumShape(numChannels, numFrames);
  for (size_t c = 0; c < numChannels; ++c)
    std::copy_n(gainReductionDB[c].begin(), numFrames, mGainReductionDB[c].begin());
  mReductionChannels = numChannels;
  mReductionFrames = numFrames;
}

double** Gain::Process(double** inputs, size_t numChannels, size_t numFrames)
{
  assert(numChannels == mReductionChannels && numFrames == mReductionFrames);
  SetBufferShape(numChannels, numFrames);
  const size_t frames = std::min(numFrames, mReductionFrames);
  for (size_t c = 0; c < numChannels; ++c) {
    double* out = mOutputs[c].data();
    size_t i = 0;
    if (c < mReductionChannels) {
      const double* reduction = mGainReductionDB[c].data();
      for (; i < frames; ++i)
        out[i] = inputs[c][i] * std::pow(10.0, reduction[i] / 10.0);
    }
    for (; i < numFrames; ++i)
      out[i] = inputs[c][i];
  }
  return GetOutputPointers();
}

} // namespace noise_gate
} // namespace dsp
