// KernelResampler: a fixed-ratio windowed-sinc resampler between two integer sample rates.
//
// The kernel is a Lanczos window with a = 12 (24 taps), tabulated at 8192 sub-sample positions and
// interpolated linearly between them. Input frames go into a mirrored ring of kRingFrames frames:
// each frame is stored twice, kRingFrames apart, so any 24-tap window is one contiguous run. Two
// integer phase counters, in units of 1 / lcm(inRate, outRate) seconds, say how far the output
// side lags the newest input; an output frame is produced only when 13 input frames of look-ahead
// exist beyond it.
//
// An output frame's kernel row depends only on its phase modulo the input step, and successive
// output frames visit those phases in a fixed cycle of mStepIn positions. So each resampler copies
// the rows its rate pair uses into its own table, in the order Pull visits them: at 44.1 <-> 48 kHz
// that is 147 or 160 rows of 384 bytes read front to back, instead of rows scattered over the
// 3 MiB shared tables. Rate pairs with a step above kMaxOwnRows read the shared tables directly.
// The dot product and the row interpolation are AVX2 + FMA vectors in x86-64-v3 builds, and the
// same arithmetic in plain loops otherwise.
//
// Phases: the constructor allocates the ring (2 MiB per channel, so objects live on the heap), its
// row table and, the first time a channel count is used, the process-wide kernel tables. Push,
// Pull, InputsRequired and Renormalize [audio thread] allocate nothing.
//
// Used by one thread at a time. The kernel tables are shared read-only by every resampler of the
// same channel count; their one-time build is a function-local static, so two resamplers
// constructed on different threads at once both see one fully built table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lanczos_kernel {
constexpr int kHalfWidth = 12;             // Lanczos a: zero crossings on each side
constexpr int kTaps = 2 * kHalfWidth;      // taps per output frame
constexpr int kSubPositions = 8192;        // tabulated sub-sample positions
constexpr int kRows = kSubPositions + 1;   // one extra row so position 1.0 needs no special case
constexpr int kRingFrames = 131072;        // ring length, a power of two
constexpr int kRingMask = kRingFrames - 1; //
constexpr int kLookAhead = 13;             // input frames that must follow an output frame
constexpr int kMaxOwnRows = 4096;          // longest phase cycle copied into a resampler's table

// L(x) = sin(pi x / 12) * 12 sin(pi x) / (pi^2 x^2), and 1 near 0.
double lanczos(double x);

// The kernel and the difference of consecutive rows, kRows x kTaps each, row-major.
struct Tables {
  std::vector<double> kernel;
  std::vector<double> delta;
};

// Builds both tables. [any thread] Allocates about 3 MiB.
Tables build_tables();
} // namespace lanczos_kernel

// C channels (1 or 2), inRate to outRate.
template <int C> class KernelResampler {
  static_assert(C == 1 || C == 2, "KernelResampler handles one or two channels");

public:
  // Rates are truncated to integers; a rate with a fractional part writes one line to standard
  // error first. Preconditions: both truncated rates are >= 1 (ResamplingStage checks the range,
  // so that the steps and the phase counters stay well inside 32 bits). [main thread] Allocates.
  KernelResampler(float inRate, float outRate);
  KernelResampler(const KernelResampler&) = delete;
  KernelResampler& operator=(const KernelResampler&) = delete;

  // Appends count frames, channel c read from in[c]. [audio thread]
  void Push(const double* const* in, size_t count);
  // Writes up to max frames to out[c]; returns how many. [audio thread]
  size_t Pull(double* const* out, size_t max);
  // Input frames still to push before k more output frames can be pulled. [audio thread]
  uint64_t InputsRequired(size_t k) const;
  // Moves both phase counters so that the output phase is 0; keeps their difference.
  void Renormalize();
  // Zeroes the whole ring; phases, steps and the write position stay. [main thread]
  void ClearRing();

  int32_t StepIn() const { return mStepIn; }
  int32_t StepOut() const { return mStepOut; }
  int32_t PhaseIn() const { return mPhaseIn; }
  int32_t PhaseOut() const { return mPhaseOut; }

  // Whether this rate pair reads its own copy of the kernel rows (phase cycle <= kMaxOwnRows).
  bool HasOwnRows() const { return !mRowBase.empty(); }

private:
  static const lanczos_kernel::Tables& _Tables();
  void _BuildOwnRows();

  // Channel c's mirrored ring starts at c * 2 * kRingFrames.
  std::vector<double> mRing;
  // Position q of the phase cycle, 64-byte aligned at mRows (48 doubles per position):
  //
  //   [ kernel row t: taps 0 .. 23 | delta row t: taps 0 .. 23 ]   mRowBase[q] = t, as a double
  //
  // Positions mStepIn to mStepIn + 2 repeat positions 0 to 2 (see Pull). Empty when the shared
  // tables serve this rate pair.
  std::vector<double> mRowStorage;
  const double* mRows = nullptr;
  std::vector<double> mRowBase;
  int32_t mCyclePos = 0; // frames pulled since construction, modulo mStepIn
  int32_t mWritePos = 0;
  float mInRate;
  float mOutRate;
  int32_t mPhaseIn = 0;
  int32_t mPhaseOut = 0;
  int32_t mStepIn = 0;
  int32_t mStepOut = 0;
  const lanczos_kernel::Tables* mTables;
};

extern template class KernelResampler<1>;
extern template class KernelResampler<2>;
