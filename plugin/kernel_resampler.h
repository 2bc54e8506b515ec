// KernelResampler: a fixed-ratio windowed-sinc resampler between two integer sample rates.
//
// The kernel is a Lanczos window with a = 12 (24 taps), tabulated at 8192 sub-sample positions and
// interpolated linearly between them. Input frames go into a mirrored ring of kRingFrames frames:
// each frame is stored twice, kRingFrames apart, so any 24-tap window is one contiguous run. Two
// integer phase counters, in units of 1 / lcm(inRate, outRate) seconds, say how far the output
// side lags the newest input; an output frame is produced only when 13 input frames of look-ahead
// exist beyond it.
//
// Phases: the constructor allocates the ring (2 MiB per channel, so objects live on the heap) and,
// the first time a channel count is used, the process-wide kernel tables. Push, Pull,
// InputsRequired and Renormalize [audio thread] allocate nothing.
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

private:
  static const lanczos_kernel::Tables& _Tables();

  // Channel c's mirrored ring starts at c * 2 * kRingFrames.
  std::vector<double> mRing;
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
