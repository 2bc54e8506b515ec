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
// Phases: SetBufferShape allocates when a count changes; Process [audio thread] allocates nothing
// while the channel and frame counts stay the same. One thread uses a trigger and its gains.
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
  void SetSettings(const TriggerSettings& settings, double sampleRate);
  const TriggerSettings& GetSettings() const { return mSettings; }
  // Registers a gain stage that receives the reductions after every Process. [main thread]
  void AddListener(Gain* gain);

  // Computes the reductions, hands a copy to every listener, and returns a copy of the input.
  // Needs SetSettings with a rate > 0 first. [audio thread]
  double** Process(double** inputs, size_t numChannels, size_t numFrames) override;
  // The base shape, then on a change: resets every channel's state to fully closed when the
  // channel count changed, and refills the per-frame reductions with the maximum reduction.
  void SetBufferShape(size_t numChannels, size_t numFrames) override;

  // The reductions (dB, 0 or negative) of the last Process, channels x frames.
  const std::vector<std::vector<double>>& GetGainReduction() const { return mGainReductionDB; }
  GateState GetState(size_t channel) const { return mStates[channel]; }
  double GetLevel(size_t channel) const { return mLevels[channel]; }

private:
  double _GetMaxReduction() const;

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
  // out[c][i] = in[c][i] x 10^(reduction[c][i] / 10). Throws std::runtime_error when the call's
  // shape differs from the reductions received. [audio thread]
  double** Process(double** inputs, size_t numChannels, size_t numFrames) override;
  // Copies the reductions (dB, channels x frames); reuses the storage when the shape is unchanged.
  void SetGainReductionDB(const std::vector<std::vector<double>>& gainReductionDB);

private:
  std::vector<std::vector<double>> mGainReductionDB;
};

} // namespace noise_gate
} // namespace dsp
