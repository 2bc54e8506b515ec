// A plain scalar Lanczos resampler to check KernelResampler against: its own kernel tables,
// computed from the formula, one ring per channel, and per output frame the phase arithmetic, a
// tap-by-tap interpolation of the kernel row and a 24-tap dot product in four interleaved partial
// sums. KernelResampler's output must stay within 1e-12 of this one's.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace kestrane::testing {

class ReferenceResampler {
public:
  static constexpr int kTaps = 24;
  static constexpr int kSubPositions = 8192;
  static constexpr int kRing = 131072;

  ReferenceResampler(int channels, int inRate, int outRate)
      : mChannels(channels)
      , mRing(static_cast<size_t>(channels), std::vector<double>(2 * kRing, 0.0))
  {
    const int g = std::gcd(inRate, outRate);
    mStepIn = outRate / g;
    mStepOut = inRate / g;
    const std::vector<double>& kernel = Kernel();
    mDelta.assign(kernel.size(), 0.0);
    for (int t = 0; t < kSubPositions; ++t)
      for (int k = 0; k < kTaps; ++k)
        mDelta[t * kTaps + k] = kernel[(t + 1) * kTaps + k] - kernel[t * kTaps + k];
    for (int k = 0; k < kTaps; ++k)
      mDelta[kSubPositions * kTaps + k] = mDelta[k];
  }

  void Push(const double* const* in, size_t count)
  {
    for (size_t n = 0; n < count; ++n) {
      for (int c = 0; c < mChannels; ++c)
        mRing[c][mWritePos] = mRing[c][mWritePos + kRing] = in[c][n];
      mWritePos = (mWritePos + 1) & (kRing - 1);
      mPhaseIn += mStepIn;
    }
  }

  size_t Pull(double* const* out, size_t max)
  {
    const std::vector<double>& kernel = Kernel();
    size_t produced = 0;
    while (produced < max) {
      const int32_t d = mPhaseIn - mPhaseOut;
      if (d <= 13 * mStepIn)
        break;
      const double p = mWritePos - static_cast<double>(d) / mStepIn;
      const auto i0 = static_cast<int32_t>(std::floor(p));
      const double frac = 1.0 - (p - i0);
      int32_t idx = i0 & (kRing - 1);
      if (idx <= 12)
        idx += kRing;
      const double s = frac * kSubPositions;
      const auto t = static_cast<int32_t>(s);
      const double f = s - t;
      double weights[kTaps];
      for (int k = 0; k < kTaps; ++k)
        weights[k] = kernel[t * kTaps + k] + f * mDelta[t * kTaps + k];
      for (int c = 0; c < mChannels; ++c) {
        const double* window = mRing[c].data() + idx - 12;
        double partial[4] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < kTaps; ++k)
          partial[k % 4] += weights[k] * window[k];
        out[c][produced] = (partial[0] + partial[1]) + (partial[2] + partial[3]);
      }
      mPhaseOut += mStepOut;
      ++produced;
    }
    return produced;
  }

  void Renormalize()
  {
    mPhaseIn -= mPhaseOut;
    mPhaseOut = 0;
  }

private:
  // Row t, tap k: L((k + t / 8192) - 12), L(x) = sin(pi x / 12) 12 sin(pi x) / (pi^2 x^2), 1 near 0.
  static const std::vector<double>& Kernel()
  {
    static const std::vector<double> table = [] {
      std::vector<double> rows(static_cast<size_t>(kSubPositions + 1) * kTaps);
      for (int t = 0; t <= kSubPositions; ++t)
        for (int k = 0; k < kTaps; ++k) {
          const double x = (k + static_cast<double>(t) / kSubPositions) - 12;
          const double pix = 3.141592653589793 * x;
          rows[t * kTaps + k] =
              std::fabs(x) < 1e-7 ? 1.0 : std::sin(pix / 12) * (12 * std::sin(pix)) / (x * 9.869604401089358 * x);
        }
      return rows;
    }();
    return table;
  }

  int mChannels;
  std::vector<std::vector<double>> mRing;
  std::vector<double> mDelta;
  int32_t mWritePos = 0;
  int32_t mPhaseIn = 0;
  int32_t mPhaseOut = 0;
  int32_t mStepIn = 0;
  int32_t mStepOut = 0;
};

} // namespace kestrane::testing
