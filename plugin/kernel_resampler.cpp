#include "plugin/kernel_resampler.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iostream>
#include <numeric>

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#define KESTRANE_RESAMPLER_AVX2 1
#else
#define KESTRANE_RESAMPLER_AVX2 0
#endif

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

using namespace lanczos_kernel;

// Output frames computed together by the vector form of Pull.
constexpr int kGroup = 4;

// One output frame of each channel: the kernel row interpolated at f (tap k: kernel[k] +
// f * delta[k]), dotted with the channel's 24-frame window. Tap k goes into partial sum k mod 4 and
// the sums are added as (s0 + s1) + (s2 + s3): one running sum would chain 24 dependent
// multiply-adds, four are one 4-wide vector. Both forms below do exactly this arithmetic.
template <int C>
inline void interpolate_and_dot(const double* kernel, const double* delta, double f, const double* const* windows,
                                double* results)
{
#if KESTRANE_RESAMPLER_AVX2
  static_assert(kTaps == 24, "six vectors of four taps");
  const __m256d fv = _mm256_set1_pd(f);
  __m256d weights[6];
  for (int v = 0; v < 6; ++v)
    weights[v] = _mm256_fmadd_pd(fv, _mm256_loadu_pd(delta + 4 * v), _mm256_loadu_pd(kernel + 4 * v));
  for (int c = 0; c < C; ++c) {
    const double* x = windows[c];
    __m256d sums = _mm256_mul_pd(weights[0], _mm256_loadu_pd(x));
    for (int v = 1; v < 6; ++v)
      sums = _mm256_fmadd_pd(weights[v], _mm256_loadu_pd(x + 4 * v), sums);
    const __m128d pairs = _mm_hadd_pd(_mm256_castpd256_pd128(sums), _mm256_extractf128_pd(sums, 1));
    results[c] = _mm_cvtsd_f64(_mm_add_sd(pairs, _mm_unpackhi_pd(pairs, pairs)));
  }
#else
  double weights[kTaps];
  for (int k = 0; k < kTaps; ++k)
    weights[k] = kernel[k] + f * delta[k];
  for (int c = 0; c < C; ++c) {
    const double* x = windows[c];
    double partial[4] = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < kTaps; k += 4)
      for (int j = 0; j < 4; ++j)
        partial[j] += weights[k + j] * x[k + j];
    results[c] = (partial[0] + partial[1]) + (partial[2] + partial[3]);
  }
#endif
}

int32_t truncated_rate(float rate)
{
  const auto truncated = static_cast<int32_t>(rate);
  if (static_cast<double>(truncated) != static_cast<double>(rate))
    std::cerr << "Expected long-like sample rate; got " << static_cast<double>(rate) << " instead! Truncating...\n";
  return truncated;
}

} // namespace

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
  _BuildOwnRows();
}

template <int C> void KernelResampler<C>::_BuildOwnRows()
{
  if (mStepIn > kMaxOwnRows)
    return;
  // Every push adds mStepIn to the phase difference d and every pull subtracts mStepOut, so the
  // q-th frame pulled since construction has d = -q * mStepOut modulo mStepIn, whatever was pushed
  // in between. With d = m * mStepIn + r, the frame's fraction is r / mStepIn (1 for r = 0) up to
  // rounding, and its row is floor(8192 r / mStepIn), or 8192 for r = 0.
  constexpr size_t kRowDoubles = 2 * kTaps;
  constexpr size_t kAlignDoubles = 64 / sizeof(double);
  // The first kGroup - 1 positions are repeated past the end, so a group of kGroup frames reads
  // its positions as one run wherever the cycle wraps.
  const size_t positions = static_cast<size_t>(mStepIn) + kGroup - 1;
  mRowStorage.assign(positions * kRowDoubles + kAlignDoubles, 0.0);
  const auto address = reinterpret_cast<uintptr_t>(mRowStorage.data());
  double* rows = mRowStorage.data() + (64 - address % 64) % 64 / sizeof(double);
  mRows = rows;
  mRowBase.resize(positions);
  for (size_t q = 0; q < positions; ++q) {
    const int64_t r = ((-static_cast<int64_t>(q % mStepIn) * mStepOut) % mStepIn + mStepIn) % mStepIn;
    const int64_t t = r == 0 ? kSubPositions : r * kSubPositions / mStepIn;
    const double* kernel = mTables->kernel.data() + t * kTaps;
    const double* delta = mTables->delta.data() + t * kTaps;
    std::copy(kernel, kernel + kTaps, rows + q * kRowDoubles);
    std::copy(delta, delta + kTaps, rows + q * kRowDoubles + kTaps);
    mRowBase[q] = static_cast<double>(t);
  }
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
  // The state lives in locals for the loop: the compiler cannot tell that the output stores leave
  // the members alone, and would otherwise store and reload them for every frame.
  const int32_t phaseIn = mPhaseIn;
  const int32_t stepIn = mStepIn;
  const int32_t stepOut = mStepOut;
  const int32_t lookAhead = kLookAhead * stepIn;
  const double writePos = mWritePos;
  int32_t phaseOut = mPhaseOut;
  int32_t cyclePos = mCyclePos;
  const double* ring = mRing.data();
  const double* ownRows = mRows;
  const double* rowBase = mRowBase.data();
  const double* sharedKernel = mTables->kernel.data();
  const double* sharedDelta = mTables->delta.data();

  // Frame n (from 0) can be produced while d - n * mStepOut > 13 * mStepIn, d the phase
  // difference now.
  const int64_t d0 = static_cast<int64_t>(phaseIn) - phaseOut;
  const size_t available = d0 > lookAhead ? static_cast<size_t>((d0 - lookAhead - 1) / stepOut + 1) : 0;
  const size_t count = std::min(available, max);
  size_t produced = 0;

#if KESTRANE_RESAMPLER_AVX2
  // kGroup frames at a time: their phase arithmetic in one vector per quantity (the same IEEE
  // operations as the single-frame form below, so the same bits), then the kGroup dot products,
  // whose dependency chains overlap, and one vector store per channel.
  const __m128i groupOffsets = _mm_mullo_epi32(_mm_set1_epi32(stepOut), _mm_setr_epi32(0, 1, 2, 3));
  const __m256d stepInV = _mm256_set1_pd(stepIn);
  const __m256d writePosV = _mm256_set1_pd(writePos);
  const __m256d ones = _mm256_set1_pd(1.0);
  const __m256d subPositions = _mm256_set1_pd(kSubPositions);
  for (; produced + kGroup <= count; produced += kGroup) {
    const __m128i d = _mm_sub_epi32(_mm_set1_epi32(phaseIn - phaseOut), groupOffsets);
    const __m256d p = _mm256_sub_pd(writePosV, _mm256_div_pd(_mm256_cvtepi32_pd(d), stepInV));
    const __m256d floorP = _mm256_floor_pd(p);
    const __m128i i0 = _mm256_cvttpd_epi32(floorP);
    const __m256d s = _mm256_mul_pd(_mm256_sub_pd(ones, _mm256_sub_pd(p, floorP)), subPositions);
    __m128i idx = _mm_and_si128(i0, _mm_set1_epi32(kRingMask));
    idx = _mm_add_epi32(
        idx, _mm_and_si128(_mm_cmplt_epi32(idx, _mm_set1_epi32(kHalfWidth + 1)), _mm_set1_epi32(kRingFrames)));
    alignas(32) double f[kGroup];
    alignas(16) int32_t windowStart[kGroup];
    const double* rows[kGroup];
    _mm_store_si128(reinterpret_cast<__m128i*>(windowStart), _mm_sub_epi32(idx, _mm_set1_epi32(kHalfWidth)));
    if (ownRows != nullptr) {
      _mm256_store_pd(f, _mm256_sub_pd(s, _mm256_loadu_pd(rowBase + cyclePos)));
      for (int k = 0; k < kGroup; ++k)
        rows[k] = ownRows + static_cast<size_t>(cyclePos + k) * 2 * kTaps;
      cyclePos += kGroup;
      while (cyclePos >= stepIn) // more than once for cycles shorter than a group
        cyclePos -= stepIn;
    } else {
      const __m128i t = _mm256_cvttpd_epi32(s);
      _mm256_store_pd(f, _mm256_sub_pd(s, _mm256_cvtepi32_pd(t)));
      alignas(16) int32_t rowIndex[kGroup];
      _mm_store_si128(reinterpret_cast<__m128i*>(rowIndex), t);
      for (int k = 0; k < kGroup; ++k)
        rows[k] = sharedKernel + static_cast<size_t>(rowIndex[k]) * kTaps;
    }
    __m256d sums[C][kGroup];
    for (int k = 0; k < kGroup; ++k) {
      const double* kernel = rows[k];
      const double* delta = ownRows != nullptr ? kernel + kTaps : sharedDelta + (kernel - sharedKernel);
      const __m256d fv = _mm256_set1_pd(f[k]);
      __m256d weights[6];
      for (int v = 0; v < 6; ++v)
        weights[v] = _mm256_fmadd_pd(fv, _mm256_loadu_pd(delta + 4 * v), _mm256_loadu_pd(kernel + 4 * v));
      for (int c = 0; c < C; ++c) {
        const double* x = ring + static_cast<size_t>(c) * 2 * kRingFrames + windowStart[k];
        __m256d acc = _mm256_mul_pd(weights[0], _mm256_loadu_pd(x));
        for (int v = 1; v < 6; ++v)
          acc = _mm256_fmadd_pd(weights[v], _mm256_loadu_pd(x + 4 * v), acc);
        sums[c][k] = acc;
      }
    }
    // Frame k's four partial sums are lanes 0 to 3 of sums[c][k]: (s0 + s1) + (s2 + s3) for all
    // four frames at once.
    for (int c = 0; c < C; ++c) {
      const __m256d h01 = _mm256_hadd_pd(sums[c][0], sums[c][1]);
      const __m256d h23 = _mm256_hadd_pd(sums[c][2], sums[c][3]);
      const __m256d low = _mm256_permute2f128_pd(h01, h23, 0x20);
      const __m256d high = _mm256_permute2f128_pd(h01, h23, 0x31);
      _mm256_storeu_pd(out[c] + produced, _mm256_add_pd(low, high));
    }
    phaseOut += kGroup * stepOut;
  }
#endif

  for (; produced < count; ++produced) {
    const int32_t d = phaseIn - phaseOut;
    // How far behind the newest input this output frame lies, in input frames (more than 13).
    const double back = static_cast<double>(d) / stepIn;
    const double p = writePos - back;
    const auto i0 = static_cast<int32_t>(std::floor(p));
    const double frac = 1.0 - (p - i0);
    int32_t idx = i0 & kRingMask;
    // Near the start of the ring the window's first taps lie before position 0: read them from
    // the mirrored upper half instead, where the same frames sit kRingFrames later.
    if (idx <= kHalfWidth)
      idx += kRingFrames;
    const double s = frac * kSubPositions;

    const double* kernel;
    const double* delta;
    double f;
    if (ownRows != nullptr) {
      // s is within about 1e-7 of the exact 8192 r / mStepIn. Where that is a whole number T,
      // truncating s may give T - 1 with f just below 1; this row is T with f just below 0, the
      // same weights to within 1e-15.
      kernel = ownRows + static_cast<size_t>(cyclePos) * 2 * kTaps;
      delta = kernel + kTaps;
      f = s - rowBase[cyclePos];
      assert(f > -1e-6 && f < 1.0 && "the phase cycle position is out of step with the phases");
      cyclePos = cyclePos + 1 == stepIn ? 0 : cyclePos + 1;
    } else {
      const auto t = static_cast<int32_t>(s);
      f = s - t;
      kernel = sharedKernel + static_cast<size_t>(t) * kTaps;
      delta = sharedDelta + static_cast<size_t>(t) * kTaps;
    }
    const double* windows[C];
    for (int c = 0; c < C; ++c)
      windows[c] = ring + static_cast<size_t>(c) * 2 * kRingFrames + (idx - kHalfWidth);
    double results[C];
    interpolate_and_dot<C>(kernel, delta, f, windows, results);
    for (int c = 0; c < C; ++c)
      out[c][produced] = results[c];
    phaseOut += stepOut;
  }
  mPhaseOut = phaseOut;
  mCyclePos = cyclePos;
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
