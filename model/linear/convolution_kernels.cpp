/*
 * Multiplies and accumulates samples or spectra in templates written once over a backend type B,
 * which supplies the vector type and its load, store and multiply-add. The three public functions
 * at the end pick the backend from the SimdPath and forward their arguments unchanged. Nothing is
 * kept between calls: the caller owns the spectrum ring and its newest index, and results
 * overwrite the destination instead of adding to it. The paired product gives the same sums as two
 * single ones, with fewer loads.
 */
#include "model/linear/convolution_kernels.h"

#include <cstddef>

namespace qor::linear {

namespace {

// Eight vectors (64 frames) share each broadcast tap and give the two FMA ports enough
// independent chains; narrower groups and the scalar tail repeat the same per-frame chain.
template <class B> void fir_block_with(const float* h, int taps, const float* x, float* y, int n)
{
  using V = typename B::V;
  // The four loops share t, each taking up where the wider one stopped: n = 93 runs 64 frames,
  // then 16, then 8, then 5 one by one.
  int t = 0;
  for (; t + 64 <= n; t += 64) {
    V a0 = B::zero(), a1 = B::zero(), a2 = B::zero(), a3 = B::zero();
    V a4 = B::zero(), a5 = B::zero(), a6 = B::zero(), a7 = B::zero();
    const float* xt = x + t;
    for (int i = 0; i < taps; ++i) {
      const V hv = B::set1(h[i]);
      // The window slides by one float per tap, so these loads fall on any alignment. The last one
      // ends at x[t + 63 + taps - 1], which is no further than the scalar formula reads: with n =
      // 64 and taps = 32 that is x[94].
      const float* xi = xt + i;
      a0 = B::fmadd(hv, B::load(xi), a0);
      a1 = B::fmadd(hv, B::load(xi + 8), a1);
      a2 = B::fmadd(hv, B::load(xi + 16), a2);
      a3 = B::fmadd(hv, B::load(xi + 24), a3);
      a4 = B::fmadd(hv, B::load(xi + 32), a4);
      a5 = B::fmadd(hv, B::load(xi + 40), a5);
      a6 = B::fmadd(hv, B::load(xi + 48), a6);
      a7 = B::fmadd(hv, B::load(xi + 56), a7);
    }
    float* yt = y + t;
    B::store(yt, a0);
    B::store(yt + 8, a1);
    B::store(yt + 16, a2);
    B::store(yt + 24, a3);
    B::store(yt + 32, a4);
    B::store(yt + 40, a5);
    B::store(yt + 48, a6);
    B::store(yt + 56, a7);
  }
  for (; t + 16 <= n; t += 16) {
    V a0 = B::zero(), a1 = B::zero();
    for (int i = 0; i < taps; ++i) {
      const V hv = B::set1(h[i]);
      a0 = B::fmadd(hv, B::load(x + t + i), a0);
      a1 = B::fmadd(hv, B::load(x + t + i + 8), a1);
    }
    B::store(y + t, a0);
    B::store(y + t + 8, a1);
  }
  for (; t + 8 <= n; t += 8) {
    V a = B::zero();
    for (int i = 0; i < taps; ++i)
      a = B::fmadd(B::set1(h[i]), B::load(x + t + i), a);
    B::store(y + t, a);
  }
  // The tail goes through the backend's own scalar fmadd, because a separate multiply and add
  // could round differently from the vector lanes and make the output depend on how the frames
  // were cut into calls.
  for (; t < n; ++t) {
    float a = 0.0f;
    for (int i = 0; i < taps; ++i)
      a = B::fmadd(h[i], x[t + i], a);
    y[t] = a;
  }
}

// One group of eight bins times one partition, into four independent sums (the real and the
// imaginary part, each split in two) that keep the multiply-add chains short.
template <class B> struct BinSums {
  using V = typename B::V;
  V r1 = B::zero(), r2 = B::zero(), i1 = B::zero(), i2 = B::zero();

  void Add(V xr, V xi, V hr, V hi)
  {
    r1 = B::fmadd(xr, hr, r1);
    // The product of two imaginary parts enters the real part negatively, so it is subtracted here
    // and Store needs only additions.
    r2 = B::fnmadd(xi, hi, r2);
    i1 = B::fmadd(xr, hi, i1);
    i2 = B::fmadd(xi, hr, i2);
  }
  // The halves meet once, after the last partition. Adding them earlier would change the rounding.
  void Store(float* sums, int stride, int b) const
  {
    B::store(sums + b, B::add(r1, r2));
    B::store(sums + stride + b, B::add(i1, i2));
  }
};

// Two groups at a time give eight chains in flight; every value is loaded once.
template <class B>
void spectral_products_with(const float* spectra, int ring_length, int newest, int partitions, const float* impulse,
                            int stride, float* sums, int b0, int b1)
{
  // Being ptrdiff_t, this also widens e * entry and p * entry, which could overflow an int for
  // long rings.
  const std::ptrdiff_t entry = 2 * static_cast<std::ptrdiff_t>(stride);
  // Rounds up to whole groups: b1 = 33 gives 40, so bins 33 to 39 are computed and written too.
  const int end = (b1 + 7) & ~7;
  int b = b0;
  for (; b + 16 <= end; b += 16) {
    BinSums<B> a, c;
    // Walks back in time while p goes up, wrapping at the ring's start: newest = 1 in a ring of 4
    // with 3 partitions visits entries 1, 0, 3.
    int e = newest;
    for (int p = 0; p < partitions; ++p) {
      const float* X = spectra + e * entry + b;
      const float* H = impulse + p * entry + b;
      a.Add(B::load(X), B::load(X + stride), B::load(H), B::load(H + stride));
      c.Add(B::load(X + 8), B::load(X + stride + 8), B::load(H + 8), B::load(H + stride + 8));
      if (--e < 0)
        e = ring_length - 1;
    }
    a.Store(sums, stride, b);
    c.Store(sums, stride, b + 8);
  }
  // At most one group is left here. A stage of 33 bins has end = 40, so bins 0 to 31 go in pairs
  // and 32 to 39 alone.
  for (; b < end; b += 8) {
    BinSums<B> a;
    int e = newest;
    for (int p = 0; p < partitions; ++p) {
      const float* X = spectra + e * entry + b;
      const float* H = impulse + p * entry + b;
      a.Add(B::load(X), B::load(X + stride), B::load(H), B::load(H + stride));
      if (--e < 0)
        e = ring_length - 1;
    }
    a.Store(sums, stride, b);
  }
}

// Partition p meets spectrum newest - p for the second block and newest - 1 - p for the first:
// the first block's spectrum of one step is the second block's of the next.
template <class B>
void spectral_products_pair_with(const float* spectra, int ring_length, int newest, int partitions,
                                 const float* impulse, int stride, float* first_sums, float* second_sums, int b0,
                                 int b1)
{
  using V = typename B::V;
  const std::ptrdiff_t entry = 2 * static_cast<std::ptrdiff_t>(stride);
  const int end = (b1 + 7) & ~7;
  // One group per pass is enough here, as the two blocks' sums already make eight chains.
  for (int b = b0; b < end; b += 8) {
    BinSums<B> first, second;
    const float* newest_x = spectra + newest * entry + b;
    V xr = B::load(newest_x), xi = B::load(newest_x + stride);
    // The first block starts one entry older, so the walk reads partitions + 1 entries and the
    // ring must hold that many. With newest = 1, 3 partitions and a ring of 4, the second block
    // uses 1, 0, 3 and the first 0, 3, 2.
    int e = newest == 0 ? ring_length - 1 : newest - 1;
    for (int p = 0; p < partitions; ++p) {
      const float* X = spectra + e * entry + b;
      const float* H = impulse + p * entry + b;
      const V hr = B::load(H), hi = B::load(H + stride);
      const V older_r = B::load(X), older_i = B::load(X + stride);
      second.Add(xr, xi, hr, hi);
      first.Add(older_r, older_i, hr, hi);
      // Carrying the spectrum over to the next partition saves loading it again for the second
      // block.
      xr = older_r;
      xi = older_i;
      if (--e < 0)
        e = ring_length - 1;
    }
    first.Store(first_sums, stride, b);
    second.Store(second_sums, stride, b);
  }
}

} // namespace

// Without the AVX2 backend compiled in, the portable one runs whatever path says.
void fir_block(SimdPath path, const float* h, int taps, const float* x, float* y, int n)
{
#if QOR_LINEAR_HAVE_AVX2
  if (path == SimdPath::Avx2)
    return fir_block_with<simd::Avx2>(h, taps, x, y, n);
#endif
  (void)path;
  fir_block_with<simd::Portable>(h, taps, x, y, n);
}

// Disjoint bin ranges can be computed in separate calls, as long as the spectra they read stay
// unchanged until the last one.
void spectral_products(SimdPath path, const float* spectra, int ring_length, int newest, int partitions,
                       const float* impulse, int stride, float* sums, int b0, int b1)
{
#if QOR_LINEAR_HAVE_AVX2
  if (path == SimdPath::Avx2)
    return spectral_products_with<simd::Avx2>(spectra, ring_length, newest, partitions, impulse, stride, sums, b0, b1);
#endif
  (void)path;
  spectral_products_with<simd::Portable>(spectra, ring_length, newest, partitions, impulse, stride, sums, b0, b1);
}

// Both blocks' spectra must be in the ring before the call, and the two sums need separate
// buffers.
void spectral_products_pair(SimdPath path, const float* spectra, int ring_length, int newest, int partitions,
                            const float* impulse, int stride, float* first_sums, float* second_sums, int b0, int b1)
{
#if QOR_LINEAR_HAVE_AVX2
  if (path == SimdPath::Avx2)
    return spectral_products_pair_with<simd::Avx2>(spectra, ring_length, newest, partitions, impulse, stride,
                                                   first_sums, second_sums, b0, b1);
#endif
  (void)path;
  spectral_products_pair_with<simd::Portable>(spectra, ring_length, newest, partitions, impulse, stride, first_sums,
                                              second_sums, b0, b1);
}

} // namespace qor::linear
