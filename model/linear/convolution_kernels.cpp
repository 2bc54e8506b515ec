#include "model/linear/convolution_kernels.h"

#include <cstddef>

namespace qor::linear {

namespace {

// Eight vectors (64 frames) share each broadcast tap and give the two FMA ports enough
// independent chains; narrower groups and the scalar tail repeat the same per-frame chain.
template <class B> void fir_block_with(const float* h, int taps, const float* x, float* y, int n)
{
  using V = typename B::V;
  int t = 0;
  for (; t + 64 <= n; t += 64) {
    V a0 = B::zero(), a1 = B::zero(), a2 = B::zero(), a3 = B::zero();
    V a4 = B::zero(), a5 = B::zero(), a6 = B::zero(), a7 = B::zero();
    const float* xt = x + t;
    for (int i = 0; i < taps; ++i) {
      const V hv = B::set1(h[i]);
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
  for (; t < n; ++t) {
    float a = 0.0f;
    for (int i = 0; i < taps; ++i)
      a = B::fmadd(h[i], x[t + i], a);
    y[t] = a;
  }
}

// Four independent sums per group of eight bins (real and imaginary, each split in two), and two
// groups at a time, keep eight multiply-add chains in flight; the partition spectra come straight
// from memory as operands.
template <class B>
void spectral_products_with(const float* spectra, int newest, int partitions, const float* impulse, int stride,
                            float* sums, int b0, int b1)
{
  using V = typename B::V;
  const std::ptrdiff_t entry = 2 * static_cast<std::ptrdiff_t>(stride);
  int b = b0;
  for (; b + 16 <= b1; b += 16) {
    V r1a = B::zero(), r2a = B::zero(), i1a = B::zero(), i2a = B::zero();
    V r1b = B::zero(), r2b = B::zero(), i1b = B::zero(), i2b = B::zero();
    int e = newest;
    for (int p = 0; p < partitions; ++p) {
      const float* X = spectra + e * entry + b;
      const float* H = impulse + p * entry + b;
      const V xra = B::load(X), xia = B::load(X + stride);
      const V xrb = B::load(X + 8), xib = B::load(X + stride + 8);
      r1a = B::fmadd(xra, B::load(H), r1a);
      r2a = B::fnmadd(xia, B::load(H + stride), r2a);
      i1a = B::fmadd(xra, B::load(H + stride), i1a);
      i2a = B::fmadd(xia, B::load(H), i2a);
      r1b = B::fmadd(xrb, B::load(H + 8), r1b);
      r2b = B::fnmadd(xib, B::load(H + stride + 8), r2b);
      i1b = B::fmadd(xrb, B::load(H + stride + 8), i1b);
      i2b = B::fmadd(xib, B::load(H + 8), i2b);
      if (--e < 0)
        e = partitions - 1;
    }
    B::store(sums + b, B::add(r1a, r2a));
    B::store(sums + stride + b, B::add(i1a, i2a));
    B::store(sums + b + 8, B::add(r1b, r2b));
    B::store(sums + stride + b + 8, B::add(i1b, i2b));
  }
  for (; b + 8 <= b1; b += 8) {
    V r1 = B::zero(), r2 = B::zero(), i1 = B::zero(), i2 = B::zero();
    int e = newest;
    for (int p = 0; p < partitions; ++p) {
      const float* X = spectra + e * entry + b;
      const float* H = impulse + p * entry + b;
      const V xr = B::load(X), xi = B::load(X + stride);
      r1 = B::fmadd(xr, B::load(H), r1);
      r2 = B::fnmadd(xi, B::load(H + stride), r2);
      i1 = B::fmadd(xr, B::load(H + stride), i1);
      i2 = B::fmadd(xi, B::load(H), i2);
      if (--e < 0)
        e = partitions - 1;
    }
    B::store(sums + b, B::add(r1, r2));
    B::store(sums + stride + b, B::add(i1, i2));
  }
  for (; b < b1; ++b) {
    float r1 = 0.0f, r2 = 0.0f, i1 = 0.0f, i2 = 0.0f;
    int e = newest;
    for (int p = 0; p < partitions; ++p) {
      const float* X = spectra + e * entry + b;
      const float* H = impulse + p * entry + b;
      r1 = B::fmadd(X[0], H[0], r1);
      r2 = B::fnmadd(X[stride], H[stride], r2);
      i1 = B::fmadd(X[0], H[stride], i1);
      i2 = B::fmadd(X[stride], H[0], i2);
      if (--e < 0)
        e = partitions - 1;
    }
    sums[b] = r1 + r2;
    sums[stride + b] = i1 + i2;
  }
}

} // namespace

void fir_block(SimdPath path, const float* h, int taps, const float* x, float* y, int n)
{
#if QOR_LINEAR_HAVE_AVX2
  if (path == SimdPath::Avx2)
    return fir_block_with<simd::Avx2>(h, taps, x, y, n);
#endif
  (void)path;
  fir_block_with<simd::Portable>(h, taps, x, y, n);
}

void spectral_products(SimdPath path, const float* spectra, int newest, int partitions, const float* impulse,
                       int stride, float* sums, int b0, int b1)
{
#if QOR_LINEAR_HAVE_AVX2
  if (path == SimdPath::Avx2)
    return spectral_products_with<simd::Avx2>(spectra, newest, partitions, impulse, stride, sums, b0, b1);
#endif
  (void)path;
  spectral_products_with<simd::Portable>(spectra, newest, partitions, impulse, stride, sums, b0, b1);
}

} // namespace qor::linear
