// Recursive (IIR) filters of the engine, direct form I: a general filter Base with any number of
// feed-forward and feedback coefficients, the biquads LowShelf, Peaking and HighShelf configured
// from a frequency, a gain and a quality (the Audio EQ Cookbook), and HighPass, a first-order
// filter whose coefficients the caller sets (the engine's DC blocker).
//
//   y[n] = b[0] x[n] + b[1] x[n-1] + ... + a[1] y[n-1] + a[2] y[n-2] + ...
//
// The feedback coefficients a[j] are stored already negated and normalised; a[0] is never used.
// A NaN result is replaced by 0 (and stored as 0 in the history) so that one NaN does not lock the
// filter into NaN; infinities pass.
//
// Phases: SetMaximumShape [main thread] prepares the buffers and histories for the largest call;
// Configure and the coefficient setters only write numbers. Process [audio thread] allocates
// nothing for any call within the prepared shape. Histories persist across calls; a channel that
// joins the signal (a mono signal turning stereo) starts from channel 0's history, so the new
// channel continues the old signal instead of restarting from silence. One thread uses a filter.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "dsp/dsp.h"

namespace recursive_linear_filter {

class Base : public dsp::DSP {
public:
  // Zero coefficients of the two degrees, no channels yet.
  Base(size_t inputDegree, size_t outputDegree);

  QOR_AUDIO_THREAD double** Process(double** inputs, size_t numChannels, size_t numFrames) override;

  // b[index], multiplying the input index samples back. index < input degree.
  void SetInputCoefficient(size_t index, double value) { mInputCoefficients[index] = value; }
  // a[index] (1 <= index < output degree), multiplying the output index samples back, already
  // negated and normalised.
  void SetOutputCoefficient(size_t index, double value) { mOutputCoefficients[index] = value; }
  const std::vector<double>& GetInputCoefficients() const { return mInputCoefficients; }
  const std::vector<double>& GetOutputCoefficients() const { return mOutputCoefficients; }

protected:
  void _Reserve(size_t maxChannels, size_t maxFrames) override;
  void _OnShapeChange(size_t oldChannels, size_t oldFrames) override;

  std::vector<double> mInputCoefficients;
  std::vector<double> mOutputCoefficients;

private:
  std::vector<std::vector<double>> mInputHistory;
  std::vector<std::vector<double>> mOutputHistory;
  long mInputStart;
  long mOutputStart;
};

struct BiquadSettings {
  double frequency = 0.0;  // Hz
  double gainDB = 0.0;     // dB
  double quality = 0.707;  // Q
  double sampleRate = 0.0; // Hz
};

class Biquad : public Base {
public:
  Biquad()
      : Base(3, 3)
  {
  }
  // Computes b[0..2] and a[1..2] from the settings. Allocates nothing. [any phase]
  virtual void Configure(const BiquadSettings& settings) noexcept = 0;

protected:
  // Stores b0..b2 / a0 and -a1 / a0, -a2 / a0.
  void _AssignCoefficients(double a0, double a1, double a2, double b0, double b1, double b2) noexcept;
};

class LowShelf : public Biquad {
public:
  void Configure(const BiquadSettings& settings) noexcept override;
};

class Peaking : public Biquad {
public:
  void Configure(const BiquadSettings& settings) noexcept override;
};

class HighShelf : public Biquad {
public:
  void Configure(const BiquadSettings& settings) noexcept override;
};

class HighPass : public Base {
public:
  HighPass()
      : Base(2, 2)
  {
  }
  // b = (b[0], b[1]); a = (unused a[0], a[1]). The DC blocker sets b = (k, -k), a = (0, k).
  QOR_AUDIO_THREAD void SetCoefficients(const std::array<double, 2>& b, const std::array<double, 2>& a) noexcept
  {
    mInputCoefficients[0] = b[0];
    mInputCoefficients[1] = b[1];
    mOutputCoefficients[0] = a[0];
    mOutputCoefficients[1] = a[1];
  }
};

} // namespace recursive_linear_filter
