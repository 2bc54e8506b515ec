// The three-band tone stack: a low shelf (bass), a peaking band (middle) and a high shelf
// (treble) in series. Knobs run 0 to 10 with 5 flat: bass -20 to +20 dB at 150 Hz, middle -15 to
// +15 dB at 425 Hz, treble -10 to +10 dB at 1800 Hz.
//
// Phases: Reset [main thread] prepares the filters for kMaxChannels channels of the largest block
// and recomputes the coefficients; SetKnob only recomputes coefficients (no allocation). Filter
// histories persist across Reset and across channel-count changes (see recursive_linear_filter.h).
// Process [audio thread] allocates nothing for calls within the prepared shape. One thread uses a
// stack; the engine calls Reset before the first Process (before it, the sample rate is 0 and the
// coefficients unusable).
#pragma once

#include <string>

#include "dsp/recursive_linear_filter.h"

namespace dsp {
namespace tone_stack {

class AbstractToneStack {
public:
  // The most channels a stack is prepared for: the engine's signal is mono or stereo.
  static constexpr int kMaxChannels = 2;

  virtual ~AbstractToneStack() = default;
  // Filters numChannels channels of numFrames frames; returns the stack's output pointers, valid
  // until the next call. [audio thread]
  QOR_AUDIO_THREAD virtual double** Process(double** inputs, int numChannels, int numFrames) = 0;
  // Stores the rate (Hz) and block size, prepares for kMaxChannels x maxBlockSize and re-applies
  // the knobs at that rate. [main thread] May allocate.
  virtual void Reset(double sampleRate, int maxBlockSize) = 0;
  // Sets the knob "bass", "middle" or "treble" (exact, case-sensitive) to value (0 to 10); any
  // other name changes nothing. Allocates nothing beyond the name the caller built (the three
  // names fit a string's own storage). [audio thread or main thread]
  virtual void SetKnob(std::string name, double value) = 0;
};

class BasicQorToneStack : public AbstractToneStack {
public:
  QOR_AUDIO_THREAD double** Process(double** inputs, int numChannels, int numFrames) override;
  void Reset(double sampleRate, int maxBlockSize) override;
  void SetKnob(std::string name, double value) override;

  double GetBass() const { return mBassValue; }
  double GetMiddle() const { return mMiddleValue; }
  double GetTreble() const { return mTrebleValue; }
  const recursive_linear_filter::LowShelf& GetBassFilter() const { return mBass; }
  const recursive_linear_filter::Peaking& GetMiddleFilter() const { return mMiddle; }
  const recursive_linear_filter::HighShelf& GetTrebleFilter() const { return mTreble; }

private:
  double mSampleRate = 0.0;
  int mMaxBlockSize = 0;
  recursive_linear_filter::LowShelf mBass;
  recursive_linear_filter::Peaking mMiddle;
  recursive_linear_filter::HighShelf mTreble;
  double mBassValue = 5.0;
  double mMiddleValue = 5.0;
  double mTrebleValue = 5.0;
};

} // namespace tone_stack
} // namespace dsp
