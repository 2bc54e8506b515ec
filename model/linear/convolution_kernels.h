// The inner loops of the Linear model's convolutions: a direct FIR over a block of frames and the
// spectral multiply-accumulate of a partitioned stage.
//
// Each result is computed by the same sequence of roundings wherever it falls in a call (in a
// vector, a wider block of vectors or the scalar tail), so cutting the work into calls of any
// size never changes a bit of the output.
//
// [audio thread] Allocate nothing; the SimdPath says which backend runs (model/linear/float8.h).
#pragma once

#include "model/linear/float8.h"

namespace qor::linear {

// y[t] := sum over i = 0 ... taps - 1 of h[i] x[t + i], for t = 0 ... n - 1, accumulated in i order
// in single precision. With h a response reversed in time and x the oldest sample of frame 0's
// window, y is the direct convolution of the n frames.
void fir_block(SimdPath path, const float* h, int taps, const float* x, float* y, int n);

// A block's products for bins b0 ... b1 - 1 of a stage with P partitions:
//
//   sums[b] := sum over p = 0 ... P - 1 of X[newest - p][b] H[p][b]     (complex, ring index mod L)
//
// Every spectrum is split, [re: stride floats | im: stride floats]; spectra holds a ring of L >= P
// input spectra and impulse the P partition spectra, one after the other. Per bin the real part is
// (sum of Xr Hr) + (sum of -Xi Hi) and the imaginary part (sum of Xr Hi) + (sum of Xi Hr), each sum
// in p order. Bins go in groups of eight: b0 must be a multiple of 8, and the group that holds
// b1 - 1 is made whole, so the spectra need zeros up to the next multiple of 8 (stride >= that).
void spectral_products(SimdPath path, const float* spectra, int ring_length, int newest, int partitions,
                       const float* impulse, int stride, float* sums, int b0, int b1);

// The same for two consecutive blocks at once, the second's newest spectrum at `newest` and the
// first's just before it; each partition spectrum is loaded once for both. Every bin of each block
// is rounded exactly as by spectral_products.
void spectral_products_pair(SimdPath path, const float* spectra, int ring_length, int newest, int partitions,
                            const float* impulse, int stride, float* first_sums, float* second_sums, int b0, int b1);

} // namespace qor::linear
