// Power-of-two real FFTs for the Linear model's partitioned convolution.
//
// A real transform of N points runs as a complex transform of n = N / 2 points on the even and
// odd samples, z[j] = x[2j] + i x[2j + 1], followed by the split that separates the two. The
// complex transform is a Stockham autosort radix-4 FFT (a final radix-2 pass when log2 n is odd):
// natural order in and out, no bit reversal, every pass reading one buffer and writing the other.
//
// Spectra are split: the real parts in one array and the imaginary parts in another, bins 0 ... n
// (n + 1 values each; the imaginary parts of bins 0 and n are 0).
//
// Thread: built on the main thread (allocates its tables and scratch); Forward and Inverse use the
// object's scratch, allocate nothing and may run on the audio thread, one call at a time.
#pragma once

#include <vector>

#include "model/linear/float8.h"

namespace qor::linear {

class RealFft {
public:
  static constexpr int kMinSize = 64;
  static constexpr int kMaxSize = 32768;

  // size: a power of two in [kMinSize, kMaxSize]; throws std::invalid_argument otherwise.
  // path: the backend to use (Avx2 falls back to Portable in a build without it).
  explicit RealFft(int size, SimdPath path = preferred_simd_path());

  int Size() const { return size; }
  int Bins() const { return size / 2 + 1; }
  SimdPath Path() const { return path; }

  // re[k] + i im[k] := sum over j of x[j] e^(-2 pi i jk / N), k = 0 ... N/2. x: N samples.
  // re and im: at least Bins() floats each; they must not overlap x. [audio thread]
  void Forward(const float* x, float* re, float* im);
  // The same for x[0 ... N/2 - 1] followed by N/2 zeros, reading only the first half (cheaper).
  void ForwardZeroPadded(const float* x, float* re, float* im);
  // x[j] := sum over k = 0 ... N - 1 of X[k] e^(2 pi i jk / N), X Hermitian with X[k] = re[k] + i im[k]
  // for k <= N/2: N times the inverse DFT, unscaled. The imaginary parts of bins 0 and N/2 must be
  // 0 (as Forward leaves them). x: N samples, not overlapping re or im. [audio thread]
  void Inverse(const float* re, const float* im, float* x);

private:
  // Pass k of the complex transform (stride 4^k, sub-transform length n / 4^k): its twiddle
  // factors w^p, w^2p, w^3p (w = e^(-2 pi i / length)) as [w1 re | w1 im | w2 re | ... | w3 im],
  // `count` values each, one per p (or, for the stride-4 pass, each repeated four times). A last
  // radix-2 pass has none.
  struct Pass {
    int count;
    AlignedFloats twiddles;
  };

  // Radix-4 passes, and a radix-2 one when log2 n is odd.
  static constexpr int pass_count(int n)
  {
    int bits = 0;
    while ((1 << bits) < n)
      ++bits;
    return (bits + 1) / 2;
  }
  template <class B, bool kZeroPadded> void ForwardSized(const float* x, float* re, float* im);
  template <class B> void InverseSized(const float* re, const float* im, float* x);
  template <class B, int kPoints, bool kZeroPadded> void ForwardWith(const float* x, float* re, float* im);
  template <class B, int kPoints> void InverseWith(const float* re, const float* im, float* x);

  int size;
  int points; // n, the complex transform's length
  SimdPath path;
  std::vector<Pass> passes;
  // For the split, k = 0 ... n/2 - 1: cos(pi k / n) and sin(pi k / n), and their halves.
  AlignedFloats split_cos, split_sin, half_cos, half_sin;
  // Two complex buffers of n + 16 points, each as [re | im].
  AlignedFloats scratch;
};

} // namespace qor::linear
