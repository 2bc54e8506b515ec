/*
 * Runs a block through three filters in series, each reading the output buffers of the one before,
 * and returns the last one's pointers. The knob values are kept beside the filters so that Reset
 * can derive the coefficients again for a new rate.
 */
#include "dsp/tone_stack.h"

#include <algorithm>

namespace dsp {
namespace tone_stack {

double** BasicQorToneStack::Process(double** inputs, int numChannels, int numFrames)
{
  const auto channels = static_cast<size_t>(numChannels);
  const auto frames = static_cast<size_t>(numFrames);
  double** bass = mBass.Process(inputs, channels, frames);
  double** middle = mMiddle.Process(bass, channels, frames);
  return mTreble.Process(middle, channels, frames);
}

void BasicQorToneStack::Reset(double sampleRate, int maxBlockSize)
{
  // Must be stored before the SetKnob calls below, which read it.
  mSampleRate = sampleRate;
  mMaxBlockSize = maxBlockSize;
  // A negative size would turn into a huge unsigned number, so it counts as 0.
  const size_t frames = static_cast<size_t>(std::max(maxBlockSize, 0));
  mBass.SetMaximumShape(kMaxChannels, frames);
  mMiddle.SetMaximumShape(kMaxChannels, frames);
  mTreble.SetMaximumShape(kMaxChannels, frames);
  SetKnob("bass", mBassValue);
  SetKnob("middle", mMiddleValue);
  SetKnob("treble", mTrebleValue);
}

void BasicQorToneStack::SetKnob(std::string name, double value)
{
  const double d = value - 5.0;
  if (name == "bass") {
    mBassValue = value;
    // Knob 7 gives d = 2 and so +8 dB.
    mBass.Configure({150.0, 4.0 * d, 0.707, mSampleRate});
  } else if (name == "middle") {
    mMiddleValue = value;
    const double gainDB = 3.0 * d;
    // A cut is narrower than a boost, so cutting the middle does not hollow out the whole band.
    mMiddle.Configure({425.0, gainDB, gainDB < 0.0 ? 1.5 : 0.7, mSampleRate});
  } else if (name == "treble") {
    mTrebleValue = value;
    mTreble.Configure({1800.0, 2.0 * d, 0.707, mSampleRate});
  }
}

} // namespace tone_stack
} // namespace dsp
