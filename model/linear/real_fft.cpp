// The real FFT (model/linear/real_fft.h): a Stockham radix-4 complex FFT on split arrays, and the
// split between the real transform and the complex one.
//
// Complex pass of sub-transform length L and stride s (n = L s points; w = e^(-2 pi i / L)), for
// p < L/4 and q < s, with a, b, c, d the points q + s (p + k L/4), k = 0 ... 3:
//
//   y[q + s (4p + 0)] =          (a + c) +   (b + d)
//   y[q + s (4p + 1)] = w^p   ((a - c) - i (b - d))
//   y[q + s (4p + 2)] = w^2p  ((a + c) -   (b + d))
//   y[q + s (4p + 3)] = w^3p  ((a - c) + i (b - d))
//
// The passes run with L = n, n/4, ... (s = 1, 4, 16, ...), and a last radix-2 pass (L = 2) when
// log2 n is odd. The inverse conjugates w and i. Vectors of eight lanes run over q once s >= 8;
// the two first passes (s = 1 and s = 4) run over p and q together and interleave their outputs
// in registers.
//
// Split, with Z the complex transform of z[j] = x[2j] + i x[2j + 1] and Z[n] = Z[0]:
//
//   E = Z[k] + conj(Z[n - k]),  O = Z[k] - conj(Z[n - k]),  X[k] = (E - i e^(-i pi k / n) O) / 2
//
// computed for k and n - k together from one pair of loads, one of them lane-reversed.
#include "model/linear/real_fft.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qor::linear {

namespace {

std::atomic<SimdPath> preferred_path
{
#if QOR_LINEAR_HAVE_AVX2
  SimdPath::Avx2
#else
  SimdPath::Portable
#endif
};

// (x re + i x im) times w, or times conj(w) for the inverse.
template <class B, bool kInverse>
inline void twiddle(typename B::V xr, typename B::V xi, typename B::V wr, typename B::V wi, typename B::V& yr,
                    typename B::V& yi)
{
  if constexpr (!kInverse) {
    yr = B::fmsub(xr, wr, B::mul(xi, wi));
    yi = B::fmadd(xr, wi, B::mul(xi, wr));
  } else {
    yr = B::fmadd(xr, wr, B::mul(xi, wi));
    yi = B::fmsub(xi, wr, B::mul(xr, wi));
  }
}

// One radix-4 butterfly on eight lanes. kZeroCD: c and d are zero (the zero half of a padded
// input). w: w1 re, w1 im, w2 re, w2 im, w3 re, w3 im, unused without kTwiddle.
template <class B, bool kInverse, bool kZeroCD, bool kTwiddle>
inline void radix4(const typename B::V (&in)[8], const typename B::V* w, typename B::V (&yr)[4], typename B::V (&yi)[4])
{
  using V = typename B::V;
  const V ar = in[0], ai = in[1], br = in[2], bi = in[3];
  V apcr, apci, amcr, amci, bpdr, bpdi, bmdr, bmdi;
  if constexpr (kZeroCD) {
    apcr = amcr = ar;
    apci = amci = ai;
    bpdr = bmdr = br;
    bpdi = bmdi = bi;
  } else {
    const V cr = in[4], ci = in[5], dr = in[6], di = in[7];
    apcr = B::add(ar, cr);
    apci = B::add(ai, ci);
    amcr = B::sub(ar, cr);
    amci = B::sub(ai, ci);
    bpdr = B::add(br, dr);
    bpdi = B::add(bi, di);
    bmdr = B::sub(br, dr);
    bmdi = B::sub(bi, di);
  }
  yr[0] = B::add(apcr, bpdr);
  yi[0] = B::add(apci, bpdi);
  const V t2r = B::sub(apcr, bpdr), t2i = B::sub(apci, bpdi);
  // (a - c) -+ i (b - d); the inverse swaps the two.
  V t1r, t1i, t3r, t3i;
  if constexpr (!kInverse) {
    t1r = B::add(amcr, bmdi);
    t1i = B::sub(amci, bmdr);
    t3r = B::sub(amcr, bmdi);
    t3i = B::add(amci, bmdr);
  } else {
    t1r = B::sub(amcr, bmdi);
    t1i = B::add(amci, bmdr);
    t3r = B::add(amcr, bmdi);
    t3i = B::sub(amci, bmdr);
  }
  if constexpr (kTwiddle) {
    twiddle<B, kInverse>(t1r, t1i, w[0], w[1], yr[1], yi[1]);
    twiddle<B, kInverse>(t2r, t2i, w[2], w[3], yr[2], yi[2]);
    twiddle<B, kInverse>(t3r, t3i, w[4], w[5], yr[3], yi[3]);
  } else {
    yr[1] = t1r;
    yi[1] = t1i;
    yr[2] = t2r;
    yi[2] = t2i;
    yr[3] = t3r;
    yi[3] = t3i;
  }
}

// A complex array as its real and imaginary parts.
struct Split {
  float* re;
  float* im;
};
struct ConstSplit {
  const float* re;
  const float* im;
};

// Loads points i ... i + 7 of a split array.
template <class B> struct SplitLoad {
  ConstSplit a;
  void operator()(int i, typename B::V& r, typename B::V& m) const
  {
    r = B::load(a.re + i);
    m = B::load(a.im + i);
  }
};
// Loads points i ... i + 7 of z[j] = x[2j] + i x[2j + 1].
template <class B> struct RealLoad {
  const float* x;
  void operator()(int i, typename B::V& r, typename B::V& m) const { B::load_deinterleaved(x + 2 * i, r, m); }
};
// Stores points i ... i + 7 to a split array.
template <class B> struct SplitStore {
  Split a;
  void operator()(int i, typename B::V r, typename B::V m) const
  {
    B::store(a.re + i, r);
    B::store(a.im + i, m);
  }
};
// Stores points i ... i + 7 as x[2i ...] := re, im, re, im, ...
template <class B> struct RealStore {
  float* x;
  void operator()(int i, typename B::V r, typename B::V m) const { B::store_interleaved(x + 2 * i, r, m); }
};

// The pass with stride 1: lanes run over eight p, and the four outputs of each p land next to
// each other, so the results are interleaved four ways before they are stored.
template <class B, bool kInverse, bool kZeroCD, class Load>
[[gnu::always_inline]] inline void pass_stride1(int n, const float* tw, Load load, Split dst)
{
  using V = typename B::V;
  const int m = n / 4;
  for (int p0 = 0; p0 < m; p0 += 8) {
    V in[8];
    load(p0, in[0], in[1]);
    load(p0 + m, in[2], in[3]);
    if constexpr (!kZeroCD) {
      load(p0 + 2 * m, in[4], in[5]);
      load(p0 + 3 * m, in[6], in[7]);
    }
    const V w[6] = {B::load(tw + p0),         B::load(tw + m + p0),     B::load(tw + 2 * m + p0),
                    B::load(tw + 3 * m + p0), B::load(tw + 4 * m + p0), B::load(tw + 5 * m + p0)};
    V yr[4], yi[4], outr[4], outi[4];
    radix4<B, kInverse, kZeroCD, true>(in, w, yr, yi);
    B::interleave4(yr, outr);
    B::interleave4(yi, outi);
    for (int j = 0; j < 4; ++j) {
      B::store(dst.re + 4 * p0 + 8 * j, outr[j]);
      B::store(dst.im + 4 * p0 + 8 * j, outi[j]);
    }
  }
}

// The pass with stride 4: each vector holds q = 0 ... 3 of two p, and the outputs of one p are
// 16 consecutive points, so the halves of the four results are paired.
template <class B, bool kInverse>
[[gnu::always_inline]] inline void pass_stride4(int n, const float* tw, ConstSplit src, Split dst)
{
  using V = typename B::V;
  const int quarter = n / 4; // 4 x (L/4) with L = n/4: the offset between a, b, c and d
  for (int f = 0; f < quarter; f += 8) {
    V in[8];
    for (int k = 0; k < 4; ++k) {
      in[2 * k] = B::load(src.re + f + k * quarter);
      in[2 * k + 1] = B::load(src.im + f + k * quarter);
    }
    const V w[6] = {B::load(tw + f),
                    B::load(tw + quarter + f),
                    B::load(tw + 2 * quarter + f),
                    B::load(tw + 3 * quarter + f),
                    B::load(tw + 4 * quarter + f),
                    B::load(tw + 5 * quarter + f)};
    V yr[4], yi[4];
    radix4<B, kInverse, false, true>(in, w, yr, yi);
    // f = 4 p0 covers p0 and p0 + 1; their outputs start at 16 p0 and 16 p0 + 16.
    const int out = 4 * f;
    B::store(dst.re + out, B::low_halves(yr[0], yr[1]));
    B::store(dst.re + out + 8, B::low_halves(yr[2], yr[3]));
    B::store(dst.re + out + 16, B::high_halves(yr[0], yr[1]));
    B::store(dst.re + out + 24, B::high_halves(yr[2], yr[3]));
    B::store(dst.im + out, B::low_halves(yi[0], yi[1]));
    B::store(dst.im + out + 8, B::low_halves(yi[2], yi[3]));
    B::store(dst.im + out + 16, B::high_halves(yi[0], yi[1]));
    B::store(dst.im + out + 24, B::high_halves(yi[2], yi[3]));
  }
}

// A radix-4 pass with stride s >= 8: lanes run over q, the twiddles are the same for all.
template <class B, bool kInverse, bool kTwiddle, class Store>
[[gnu::always_inline]] inline void pass_general_p(int s, int m, int p, const typename B::V* w, ConstSplit src,
                                                  Store store)
{
  using V = typename B::V;
  for (int q0 = 0; q0 < s; q0 += 8) {
    const int i0 = q0 + s * p;
    V in[8];
    for (int k = 0; k < 4; ++k) {
      in[2 * k] = B::load(src.re + i0 + k * s * m);
      in[2 * k + 1] = B::load(src.im + i0 + k * s * m);
    }
    V yr[4], yi[4];
    radix4<B, kInverse, false, kTwiddle>(in, w, yr, yi);
    for (int k = 0; k < 4; ++k)
      store(q0 + s * (4 * p + k), yr[k], yi[k]);
  }
}

template <class B, bool kInverse, class Store>
[[gnu::always_inline]] inline void pass_general(int length, int s, const float* tw, ConstSplit src, Store store)
{
  using V = typename B::V;
  const int m = length / 4;
  // w^0 = 1: the first p needs no multiplication.
  pass_general_p<B, kInverse, false>(s, m, 0, nullptr, src, store);
  for (int p = 1; p < m; ++p) {
    const V w[6] = {B::set1(tw[p]),         B::set1(tw[m + p]),     B::set1(tw[2 * m + p]),
                    B::set1(tw[3 * m + p]), B::set1(tw[4 * m + p]), B::set1(tw[5 * m + p])};
    pass_general_p<B, kInverse, true>(s, m, p, w, src, store);
  }
}

template <class B, class Store> [[gnu::always_inline]] inline void pass_radix2(int s, ConstSplit src, Store store)
{
  using V = typename B::V;
  for (int q0 = 0; q0 < s; q0 += 8) {
    const V ar = B::load(src.re + q0), ai = B::load(src.im + q0);
    const V br = B::load(src.re + q0 + s), bi = B::load(src.im + q0 + s);
    store(q0, B::add(ar, br), B::add(ai, bi));
    store(q0 + s, B::sub(ar, br), B::sub(ai, bi));
  }
}

} // namespace

SimdPath preferred_simd_path() { return preferred_path.load(std::memory_order_relaxed); }

void set_preferred_simd_path(SimdPath path)
{
  preferred_path.store(available_simd_path(path), std::memory_order_relaxed);
}

SimdPath available_simd_path(SimdPath path)
{
#if QOR_LINEAR_HAVE_AVX2
  return path;
#else
  (void)path;
  return SimdPath::Portable;
#endif
}

RealFft::RealFft(int size_, SimdPath path_)
    : size(size_)
    , points(size_ / 2)
    , path(available_simd_path(path_))
{
  if (size < kMinSize || size > kMaxSize || (size & (size - 1)) != 0)
    throw std::invalid_argument("RealFft size must be a power of two from 64 to 32768");

  const int n = points;
  const double pi = std::numbers::pi;
  int length = n;
  int stride = 1;
  while (length >= 2) {
    Pass pass{0, {}};
    if (length >= 4) {
      // Stride 4 repeats each p's factors for its four q, so that one vector load serves two p.
      const int m = length / 4;
      const int repeat = stride == 4 ? 4 : 1;
      pass.count = m * repeat;
      pass.twiddles.resize(static_cast<size_t>(6 * pass.count));
      for (int f = 0; f < pass.count; ++f) {
        const int p = f / repeat;
        for (int k = 1; k <= 3; ++k) {
          const double angle = -2.0 * pi * k * p / length;
          pass.twiddles[static_cast<size_t>((2 * k - 2) * pass.count + f)] = static_cast<float>(std::cos(angle));
          pass.twiddles[static_cast<size_t>((2 * k - 1) * pass.count + f)] = static_cast<float>(std::sin(angle));
        }
      }
    }
    passes.push_back(std::move(pass));
    const int radix = length >= 4 ? 4 : 2;
    length /= radix;
    stride *= radix;
  }
  // Pass k has stride 4^k; the vector passes assume three or more (n >= 32).
  assert(static_cast<int>(passes.size()) == pass_count(n) && passes.size() >= 3);

  const int half = n / 2;
  split_cos.resize(static_cast<size_t>(half));
  split_sin.resize(static_cast<size_t>(half));
  half_cos.resize(static_cast<size_t>(half));
  half_sin.resize(static_cast<size_t>(half));
  for (int k = 0; k < half; ++k) {
    const double angle = pi * k / n;
    split_cos[static_cast<size_t>(k)] = static_cast<float>(std::cos(angle));
    split_sin[static_cast<size_t>(k)] = static_cast<float>(std::sin(angle));
    half_cos[static_cast<size_t>(k)] = static_cast<float>(0.5 * std::cos(angle));
    half_sin[static_cast<size_t>(k)] = static_cast<float>(0.5 * std::sin(angle));
  }
  scratch.assign(static_cast<size_t>(4 * (n + 16)), 0.0f);
}

template <class B, int kPoints, bool kZeroPadded> void RealFft::ForwardWith(const float* x, float* re, float* im)
{
  using V = typename B::V;
  // kPoints, when not 0, is n known at compile time: every loop bound is then a constant and
  // the small transforms unroll whole.
  const int n = kPoints != 0 ? kPoints : points;
  const int width = n + 16;
  const Split buffers[2] = {{scratch.data(), scratch.data() + width},
                            {scratch.data() + 2 * width, scratch.data() + 3 * width}};
  const int count = kPoints != 0 ? pass_count(kPoints) : static_cast<int>(passes.size());
  for (int k = 0; k < count; ++k) {
    // Pass k has stride 4^k and sub-transform length n / 4^k (2 for a last radix-2 pass).
    const int stride = 1 << (2 * k);
    const int length = n / stride;
    const float* tw = passes[static_cast<size_t>(k)].twiddles.data();
    const Split dst = k == count - 1 ? Split{re, im} : buffers[k & 1];
    const ConstSplit src = k == 0 ? ConstSplit{} : ConstSplit{buffers[(k - 1) & 1].re, buffers[(k - 1) & 1].im};
    if (stride == 1)
      pass_stride1<B, false, kZeroPadded>(n, tw, RealLoad<B>{x}, dst);
    else if (stride == 4)
      pass_stride4<B, false>(n, tw, src, dst);
    else if (length == 2)
      pass_radix2<B>(stride, src, SplitStore<B>{dst});
    else
      pass_general<B, false>(length, stride, tw, src, SplitStore<B>{dst});
  }

  // Split, in place; bin n/2 pairs with itself and bin 0 with bin n (a copy of bin 0).
  const int half = n / 2;
  re[n] = re[0];
  im[n] = im[0];
  im[half] = -im[half];
  const V one_half = B::set1(0.5f);
  // Vector stores may alias anything, so every pointer the loop reads is a local.
  const float* const cos_table = half_cos.data();
  const float* const sin_table = half_sin.data();
  for (int k0 = 0; k0 < half; k0 += 8) {
    const int r0 = n - k0 - 7; // bins n - k0 - 7 ... n - k0, reversed into lanes 0 ... 7
    const V ar = B::load(re + k0), ai = B::load(im + k0);
    const V br = B::reverse(B::load(re + r0)), bi = B::reverse(B::load(im + r0));
    const V er = B::add(ar, br), ei = B::sub(ai, bi);
    const V odd_r = B::sub(ar, br), odd_i = B::add(ai, bi);
    const V c = B::load(cos_table + k0), s = B::load(sin_table + k0);
    // With W = e^(-i pi k / n): -i W O / 2 = (P, -Q) and, for bin n - k, (-P, -Q).
    const V p = B::fmsub(c, odd_i, B::mul(s, odd_r));
    const V q = B::fmadd(c, odd_r, B::mul(s, odd_i));
    const V hr = B::mul(one_half, er), hi = B::mul(one_half, ei);
    B::store(re + k0, B::add(hr, p));
    B::store(im + k0, B::sub(hi, q));
    B::store(re + r0, B::reverse(B::sub(hr, p)));
    B::store(im + r0, B::reverse(B::sub(B::zero(), B::add(hi, q))));
  }
}

template <class B, int kPoints> void RealFft::InverseWith(const float* re, const float* im, float* x)
{
  using V = typename B::V;
  const int n = kPoints != 0 ? kPoints : points;
  const int width = n + 16;
  const Split buffers[2] = {{scratch.data(), scratch.data() + width},
                            {scratch.data() + 2 * width, scratch.data() + 3 * width}};

  // Undo the split into buffer 0: Z'[k] = E + i conj(W) D with E = X[k] + conj(X[n - k]) and
  // D = X[k] - conj(X[n - k]); Z' = 2 Z, which makes the whole inverse N times the inverse DFT.
  const int half = n / 2;
  const Split z = buffers[0];
  const float* const cos_table = split_cos.data();
  const float* const sin_table = split_sin.data();
  for (int k0 = 0; k0 < half; k0 += 8) {
    const int r0 = n - k0 - 7;
    const V ar = B::load(re + k0), ai = B::load(im + k0);
    const V br = B::reverse(B::load(re + r0)), bi = B::reverse(B::load(im + r0));
    const V er = B::add(ar, br), ei = B::sub(ai, bi);
    const V dr = B::sub(ar, br), di = B::add(ai, bi);
    const V c = B::load(cos_table + k0), s = B::load(sin_table + k0);
    const V u = B::fmadd(c, di, B::mul(s, dr));
    const V v = B::fmsub(c, dr, B::mul(s, di));
    B::store(z.re + k0, B::sub(er, u));
    B::store(z.im + k0, B::add(ei, v));
    // Lane 0 of the first group lands on point n, which the transform does not read.
    B::store(z.re + r0, B::reverse(B::add(er, u)));
    B::store(z.im + r0, B::reverse(B::sub(v, ei)));
  }
  z.re[half] = 2.0f * re[half];
  z.im[half] = -2.0f * im[half];

  const int count = kPoints != 0 ? pass_count(kPoints) : static_cast<int>(passes.size());
  for (int k = 0; k < count; ++k) {
    const int stride = 1 << (2 * k);
    const int length = n / stride;
    const float* tw = passes[static_cast<size_t>(k)].twiddles.data();
    const ConstSplit src{buffers[k & 1].re, buffers[k & 1].im};
    const Split dst = buffers[(k + 1) & 1];
    const bool last = k == count - 1;
    if (stride == 1)
      pass_stride1<B, true, false>(n, tw, SplitLoad<B>{src}, dst);
    else if (stride == 4)
      pass_stride4<B, true>(n, tw, src, dst);
    else if (length == 2) {
      if (last)
        pass_radix2<B>(stride, src, RealStore<B>{x});
      else
        pass_radix2<B>(stride, src, SplitStore<B>{dst});
    } else {
      if (last)
        pass_general<B, true>(length, stride, tw, src, RealStore<B>{x});
      else
        pass_general<B, true>(length, stride, tw, src, SplitStore<B>{dst});
    }
  }
}

// The sizes of the most frequent transforms (the short stages, a block every 32 to 256 frames)
// get code of their own.
template <class B, bool kZeroPadded> void RealFft::ForwardSized(const float* x, float* re, float* im)
{
  switch (points) {
  case 32:
    return ForwardWith<B, 32, kZeroPadded>(x, re, im);
  case 64:
    return ForwardWith<B, 64, kZeroPadded>(x, re, im);
  case 128:
    return ForwardWith<B, 128, kZeroPadded>(x, re, im);
  case 256:
    return ForwardWith<B, 256, kZeroPadded>(x, re, im);
  default:
    return ForwardWith<B, 0, kZeroPadded>(x, re, im);
  }
}

template <class B> void RealFft::InverseSized(const float* re, const float* im, float* x)
{
  switch (points) {
  case 32:
    return InverseWith<B, 32>(re, im, x);
  case 64:
    return InverseWith<B, 64>(re, im, x);
  case 128:
    return InverseWith<B, 128>(re, im, x);
  case 256:
    return InverseWith<B, 256>(re, im, x);
  default:
    return InverseWith<B, 0>(re, im, x);
  }
}

void RealFft::Forward(const float* x, float* re, float* im)
{
#if QOR_LINEAR_HAVE_AVX2
  if (path == SimdPath::Avx2)
    return ForwardSized<simd::Avx2, false>(x, re, im);
#endif
  ForwardSized<simd::Portable, false>(x, re, im);
}

void RealFft::ForwardZeroPadded(const float* x, float* re, float* im)
{
#if QOR_LINEAR_HAVE_AVX2
  if (path == SimdPath::Avx2)
    return ForwardSized<simd::Avx2, true>(x, re, im);
#endif
  ForwardSized<simd::Portable, true>(x, re, im);
}

void RealFft::Inverse(const float* re, const float* im, float* x)
{
#if QOR_LINEAR_HAVE_AVX2
  if (path == SimdPath::Avx2)
    return InverseSized<simd::Avx2>(re, im, x);
#endif
  InverseSized<simd::Portable>(re, im, x);
}

} // namespace qor::linear
