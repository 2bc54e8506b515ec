#include "plugin/kernel_resampler.h"

#include <cassert>
#include <cmath>
#include <iostream>
#include <numeric>

namespace lanczos_kernel {

double lanczos(double x)
{
  if (std::fabs(x) < 1e-7)
    return 1.0;
  constexpr double kPi = 3.141592653589793;
  constexpr double kPiSquared = 9.869604401089358;
  const double pix = kPi * x;
  return std::sin(pix / kHalfWidth) * (kHalfWidth * std::sin(pix)) / (x * kPiSquared * x);
}

Tables build_tables()
{
  Tables tables;
  tables.kernel.resize(static_cast<size_t>(kRows) * kTaps);
  tables.delta.resize(static_cast<size_t>(kRows) * kTaps);
  // Row t, tap i: the kernel at (i + t / 8192) - 12, so row t serves an output frame that lies
  // t / 8192 of an input frame after the tap grid.
  for (int t = 0; t < kRows; ++t)
    for (int i = 0; i < kTaps; ++i)
      tables.kernel[static_cast<size_t>(t) * kTaps + i] =
          lanczos((i + static_cast<double>(t) / kSubPositions) - kHalfWidth);
  for (int t = 0; t < kSubPositions; ++t)
    for (int i = 0; i < kTaps; ++i)
      tables.delta[static_cast<size_t>(t) * kTaps + i] =
          tables.kernel[static_cast<size_t>(t + 1) * kTaps + i] - tables.kernel[static_cast<size_t>(t) * kTaps + i];
  // The last row is only ever read with a zero weight (f = 0 at t = 8192); a copy of row 0 keeps
  // it finite.
  for (int i = 0; i < kTaps; ++i)
    tables.delta[static_cast<size_t>(kSubPositions) * kTaps + i] = tables.delta[i];
  return tables;
}

} // namespace lanczos_kernel

namespace {

int32_t truncated_rate(float rate)
{
  const auto truncated = static_cast<int32_t>(rate);
  if (static_cast<double>(truncated) != static_cast<double>(rate))
    std::cerr << "Expected long-like sample rate; got " << static_cast<double>(rate) << " instead! Truncating...\n";
  return truncated;
}

} // namespace

using namespace lanczos_kernel;

template <int C> const Tables& KernelResampler<C>::_Tables()
{
  // One set per channel-count instance, built by the first constructor to get here; concurrent
  // first constructions wait for that one build (function-local static initialisation).
  static const Tables tables = build_tables();
  return tables;
}

template <int C>
KernelResampler<C>::KernelResampler(float inRate, float outRate)
    : mInRate(inRate)
    , mOutRate(outRate)
{
  const int32_t ri = truncated_rate(inRate);
  const int32_t ro = truncated_rate(outRate);
  assert(ri >= 1 && ro >= 1);
  const int32_t g = std::gcd(ri, ro);
  mStepIn = ro / g;
  mStepOut = ri / g;
  mRing.assign(static_cast<size_t>(C) * 2 * kRingFrames, 0.0);
  mTables = &_Tables();
}

template <int C> void KernelResampler<C>::Push(const double* const* in, size_t count)
{
  for (size_t n = 0; n < count; ++n) {
    for (int c = 0; c < C; ++c) {
      double* ring = mRing.data() + static_cast<size_t>(c) * 2 * kRingFrames;
      ring[mWritePos] = in[c][n];
      ring[mWritePos + kRingFrames] = in[c][n];
    }
    mWritePos = (mWritePos + 1) & kRingMask;
    mPhaseIn += mStepIn;
  }
}

template <int C> size_t KernelResampler<C>::Pull(double* const* out, size_t max)
{
  size_t produced = 0;
  const double* kernel = mTables->kernel.data();
  const double* delta = mTables->delta.data();
  while (produced < max) {
    const int32_t d = mPhaseIn - mPhaseOut;
    if (d <= kLookAhead * mStepIn)
      break;
    // How far behind the newest input this output frame lies, in input frames (more than 13).
    const double back = static_cast<double>(d) / mStepIn;
    const double p = mWritePos - back;
    const auto i0 = static_cast<int32_t>(std::floor(p));
    const double frac = 1.0 - (p - i0);
    int32_t idx = i0 & kRingMask;
    // Near the start of the ring the window's first taps lie before position 0: read them from
    // the mirrored upper half instead, where the same frames sit kRingFrames later.
    if (idx <= kHalfWidth)
      idx += kRingFrames;
    const double s = frac * kSubPositions;
    const auto t = static_cast<int32_t>(s);
    const double f = s - t;

    std::array<double, kTaps> weights;
    const double* row = kernel + static_cast<size_t>(t) * kTaps;
    const double* rowDelta = delta + static_cast<size_t>(t) * kTaps;
    for (int k = 0; k < kTaps; ++k)
      weights[k] = row[k] + f * rowDelta[k];
    for (int c = 0; c < C; ++c) {
      const double* window = mRing.data() + static_cast<size_t>(c) * 2 * kRingFrames + (idx - kHalfWidth);
      // Four interleaved partial sums: one running sum would chain 24 dependent multiply-adds,
      // four let them overlap (and map onto one 4-wide vector).
      double partial[4] = {0.0, 0.0, 0.0, 0.0};
      for (int k = 0; k < kTaps; k += 4)
        for (int j = 0; j < 4; ++j)
          partial[j] += weights[k + j] * window[k + j];
      out[c][produced] = (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }
    mPhaseOut += mStepOut;
    ++produced;
  }
  return produced;
}

template <int C> uint64_t KernelResampler<C>::InputsRequired(size_t k) const
{
  // Wrapping 32-bit arithmetic, as the phase counters are 32-bit; unsigned avoids overflow UB.
  const auto x = static_cast<int32_t>(static_cast<uint32_t>(mPhaseIn) -
                                      static_cast<uint32_t>(k) * static_cast<uint32_t>(mStepOut) -
                                      static_cast<uint32_t>(mPhaseOut));
  const double v = kLookAhead - static_cast<double>(x) / mStepIn + 1.0;
  return v > 0.0 ? static_cast<uint64_t>(v) : 0;
}

template <int C> void KernelResampler<C>::Renormalize()
{
  mPhaseIn -= mPhaseOut;
  mPhaseOut = 0;
}

template <int C> void KernelResampler<C>::ClearRing() { std::fill(mRing.begin(), mRing.end(), 0.0); }

template class KernelResampler<1>;
template class KernelResampler<2>;
