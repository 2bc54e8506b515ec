// The noise gate: a Trigger that measures a signal's level and computes, sample by sample, a gain
// reduction in dB through a two-state machine, and Gain stages that apply the reduction a trigger
// hands them. The engine runs the trigger on its clean mono input and one Gain per amp-model
// output channel, so the gate decides on the input and acts on the amp's output.
//
// Reduction curve: target = -ratio x (distance below the threshold in dB)^2, floored at the
// reduction of the quietest level (-120 dB). Opening moves toward 0 by half the remaining distance
// per sample, at most openStep; closing by half, at most closeStep.
//
//   Moving --(reduction reaches 0)--> Holding --(below threshold for holdTime)--> Moving
//
// Phases: SetMaximumShape [main thread] prepares a trigger or a gain for its largest call (a
// trigger prepares its listeners for the same shape, as they are added and as it grows); Process
// [audio thread] then allocates nothing, whatever the channel and frame counts of a call within
// that shape. One thread uses a trigger and its gains.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "dsp/dsp.h"

namespace dsp {
namespace noise_gate {

// The lowest smoothed power, 10^-12 (-120 dB).
extern const double kLevelFloorPower;

struct TriggerSettings {
  double time = 0.05;       // s, the level's smoothing half-life
  double threshold = -60.0; // dB
  double ratio = 1.5;       // 1/dB: target = -ratio x distance^2
  double openTime = 0.002;  // s, for the full range of reduction
  double holdTime = 0.05;   // s below the threshold before the gate may close
  double closeTime = 0.05;  // s, for the full range of reduction
};

enum class GateState { Moving = 0, Holding = 1 };

class Gain;

class Trigger : public DSP {
public:
  // Stores the settings and the rate (Hz) that the next Process uses. [audio thread]
  QOR_AUDIO_THREAD void SetSettings(const TriggerSettings& settings, double sampleRate) noexcept;
  const TriggerSettings& GetSettings() const { return mSettings; }
  // Registers a gain stage that receives the reductions after every Process. [main thread]
  void AddListener(Gain* gain);

  // Computes the reductions, hands a copy to every listener, and returns a copy of the input.
  // Needs SetSettings with a rate > 0 first. A call with another channel count than the last
  // restarts every channel fully closed. [audio thread]
  QOR_AUDIO_THREAD double** Process(double** inputs, size_t numChannels, size_t numFrames) override;

  // The reductions (dB, 0 or negative) of channel c in the last Process, NumFrames() of them.
  const double* GetGainReduction(size_t channel) const { return mGainReductionDB[channel].data(); }
  GateState GetState(size_t channel) const { return mStates[channel]; }
  double GetLevel(size_t channel) const { return mLevels[channel]; }

protected:
  void _Reserve(size_t maxChannels, size_t maxFrames) override;
  void _OnShapeChange(size_t oldChannels, size_t oldFrames) override;

private:
  double _GetMaxReduction() const noexcept;

  TriggerSettings mSettings;
  std::vector<GateState> mStates;
  std::vector<double> mLevels;
  std::vector<std::vector<double>> mGainReductionDB;
  std::vector<double> mLastGainReductionDB;
  double mSampleRate = 0.0;
  std::vector<double> mTimeHeld;
  std::unordered_set<Gain*> mListeners;
};

class Gain : public DSP {
public:
  // out[c][i] = in[c][i] x 10^(reduction[c][i] / 10). Precondition: the call has the shape of the
  // reductions received last (the trigger's call), as the engine's chain guarantees; it is
  // asserted, and where it does not hold the frames and channels without a reduction pass
  // unchanged. [audio thread]
  QOR_AUDIO_THREAD double** Process(double** inputs, size_t numChannels, size_t numFrames) override;
  // Copies the first numFrames reductions (dB) of the first numChannels channels. Within the
  // prepared shape it allocates nothing. [audio thread]
  QOR_AUDIO_THREAD void SetGainReductionDB(const std::vector<std::vector<double>>& gainReductionDB, size_t numChannels,
                                           size_t numFrames);
  size_t ReductionChannels() const { return mReductionChannels; }
  size_t ReductionFrames() const { return mReductionFrames; }

protected:
  void _Reserve(size_t maxChannels, size_t maxFrames) override;

private:
  std::vector<std::vector<double>> mGainReductionDB;
  size_t mReductionChannels = 0;
  size_t mReductionFrames = 0;
};

} // namespace noise_gate
} // namespace dsp
