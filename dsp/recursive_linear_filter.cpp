/*
 * Filters blocks of samples channel by channel through a circular history of past inputs and one
 * of past outputs, and computes second-order coefficients for two shelves and a peak. Process sets
 * the buffer shape, then runs each channel from the same saved ring positions and saves them once
 * at the end. Configure reduces the settings to shared terms and passes raw coefficients to
 * _AssignCoefficients, which brings them to the form Process sums directly. The histories are
 * untouched by this, so a filter can be retuned between blocks without a restart.
 */
#include "dsp/recursive_linear_filter.h"

#include <algorithm>
#include <cmath>

namespace recursive_linear_filter {

Base::Base(size_t inputDegree, size_t outputDegree)
    : mInputCoefficients(inputDegree, 0.0)
    , mOutputCoefficients(outputDegree, 0.0)
    , mInputStart(static_cast<long>(inputDegree))
    , mOutputStart(static_cast<long>(outputDegree))
{
}

void Base::_Reserve(size_t maxChannels, size_t)
{
  // resize keeps rows that already exist, samples included, so only added channels begin with
  // zeros.
  mInputHistory.resize(maxChannels, std::vector<double>(mInputCoefficients.size(), 0.0));
  mOutputHistory.resize(maxChannels, std::vector<double>(mOutputCoefficients.size(), 0.0));
}

void Base::_OnShapeChange(size_t oldChannels, size_t)
{
  // A filter that starts runs from silence; a channel that joins later takes channel 0's history.
  for (size_t c = oldChannels; c < NumChannels(); ++c) {
    if (oldChannels == 0) {
      std::fill(mInputHistory[c].begin(), mInputHistory[c].end(), 0.0);
      std::fill(mOutputHistory[c].begin(), mOutputHistory[c].end(), 0.0);
    } else {
      std::copy(mInputHistory[0].begin(), mInputHistory[0].end(), mInputHistory[c].begin());
      std::copy(mOutputHistory[0].begin(), mOutputHistory[0].end(), mOutputHistory[c].begin());
    }
  }
}

double** Base::Process(double** inputs, size_t numChannels, size_t numFrames)
{
  SetBufferShape(numChannels, numFrames);
  const long inputDegree = static_cast<long>(mInputCoefficients.size());
  const long outputDegree = static_cast<long>(mOutputCoefficients.size());
  const double* b = mInputCoefficients.data();
  const double* a = mOutputCoefficients.data();
  long si = mInputStart;
  long so = mOutputStart;
  for (size_t c = 0; c < numChannels; ++c) {
    // Every channel starts from the same saved positions, so all histories stay aligned.
    si = mInputStart;
    so = mOutputStart;
    double* inHistory = mInputHistory[c].data();
    double* outHistory = mOutputHistory[c].data();
    const double* x = inputs[c];
    double* y = mOutputs[c].data();
    for (size_t n = 0; n < numFrames; ++n) {
      // The ring is filled backwards, so index si + i holds the input i samples back. With three
      // coefficients the start 3 gives slots 2, 1, 0 and then 2 again.
      si = si - 1 < 0 ? inputDegree - 1 : si - 1;
      inHistory[si] = x[n];
      double acc = 0.0;
      for (long i = 0; i < inputDegree; ++i)
        acc += inHistory[(si + i) % inputDegree] * b[i];
      so = so - 1 < 0 ? outputDegree - 1 : so - 1;
      // Slot so still holds the oldest output here, so the sum starts at j = 1, the previous
      // output.
      for (long j = 1; j < outputDegree; ++j)
        acc += outHistory[(so + j) % outputDegree] * a[j];
      // A NaN input stays in the input history until overwritten, so a biquad gives 0 for three
      // samples and then recovers.
      if (std::isnan(acc))
        acc = 0.0;
      outHistory[so] = acc;
      y[n] = acc;
    }
  }
  if (numChannels > 0) {
    mInputStart = si;
    mOutputStart = so;
  }
  return GetOutputPointers();
}

void Biquad::_AssignCoefficients(double a0, double a1, double a2, double b0, double b1, double b2) noexcept
{
  // Dividing by a0 makes the factor of y[n] equal to 1, so a0 must not be 0.
  mInputCoefficients[0] = b0 / a0;
  mInputCoefficients[1] = b1 / a0;
  mInputCoefficients[2] = b2 / a0;
  mOutputCoefficients[0] = 0.0;
  mOutputCoefficients[1] = -a1 / a0;
  mOutputCoefficients[2] = -a2 / a0;
}

namespace {
constexpr double kTwoPi = 6.283185307179586;

// The gain term is the square root of the amplitude gain, because the formulas apply it twice: +20
// dB gives about 3.162, whose square is 10.
struct Terms {
  double a;     // 10^(gain / 40)
  double cosW0; //
  double alpha; // sin(w0) / (2 Q)
};

Terms terms(const BiquadSettings& settings) noexcept
{
  // The angle per sample in radians: 12000 Hz at 48000 Hz gives pi / 2. The sample rate and the
  // quality must not be 0.
  const double w0 = kTwoPi * settings.frequency / settings.sampleRate;
  return {std::pow(10.0, settings.gainDB / 40.0), std::cos(w0), std::sin(w0) / (2.0 * settings.quality)};
}
} // namespace

// The gain at 0 Hz comes out as a * a and at half the sample rate as 1.
void LowShelf::Configure(const BiquadSettings& settings) noexcept
{
  const auto [a, c, alpha] = terms(settings);
  const double s = 2.0 * std::sqrt(a) * alpha;
  _AssignCoefficients((a + 1.0) + (a - 1.0) * c + s, -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - s,
                      a * ((a + 1.0) - (a - 1.0) * c + s), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                      a * ((a + 1.0) - (a - 1.0) * c - s));
}

// The numerator scales alpha by a and the denominator divides it by a, which gives a * a at the
// centre. At 0 dB both sides are equal and the signal passes unchanged.
void Peaking::Configure(const BiquadSettings& settings) noexcept
{
  const auto [a, c, alpha] = terms(settings);
  _AssignCoefficients(1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a, 1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a);
}

// The low shelf with the signs of the cosine terms turned: gain 1 at 0 Hz, a * a at half the
// sample rate.
void HighShelf::Configure(const BiquadSettings& settings) noexcept
{
  const auto [a, c, alpha] = terms(settings);
  const double s = 2.0 * std::sqrt(a) * alpha;
  _AssignCoefficients((a + 1.0) - (a - 1.0) * c + s, 2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - s,
                      a * ((a + 1.0) + (a - 1.0) * c + s), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                      a * ((a + 1.0) + (a - 1.0) * c - s));
}

} // namespace recursive_linear_filter
