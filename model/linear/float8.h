// Eight-lane single-precision vectors for the FFT and the convolution kernels.
//
// Two backends with the same operations, so that every kernel is written once as a template:
// - `simd::Avx2`: AVX2 and FMA intrinsics, present when the build targets them (x86-64-v3);
// - `simd::Portable`: plain loops over eight floats, which every compiler and processor runs (the
//   compiler vectorises them for whatever the target offers). Its multiply-adds round twice.
//
// `SimdPath` names the backend a kernel object uses. Objects take the preferred path when they
// are built; tests switch the preference to run the portable code on a machine that has AVX2.
#pragma once

#include <cstddef>
#include <new>
#include <vector>
#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>
#define QOR_LINEAR_HAVE_AVX2 1
#endif

namespace qor::linear {

// Storage whose vectors never straddle a cache line: loads that do cost twice.
template <class T> struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  CacheLineAllocator() = default;
  template <class U> CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
  template <class U> bool operator==(const CacheLineAllocator<U>&) const { return true; }
};
using AlignedFloats = std::vector<float, CacheLineAllocator<float>>;

enum class SimdPath { Avx2, Portable };

// Avx2 when the build targets it, else Portable; or what set_preferred_simd_path chose.
// [any thread]
SimdPath preferred_simd_path();
// Chooses the path of kernel objects built from now on; Avx2 falls back to Portable in a build
// without it. For tests, which run one case per process. [main thread]
void set_preferred_simd_path(SimdPath path);
// The path an object asking for `path` gets in this build.
SimdPath available_simd_path(SimdPath path);

namespace simd {

struct Portable {
  struct V {
    float v[8];
  };
  static constexpr SimdPath kPath = SimdPath::Portable;

  static V load(const float* p)
  {
    V r;
    for (int i = 0; i < 8; ++i)
      r.v[i] = p[i];
    return r;
  }
  static void store(float* p, V a)
  {
    for (int i = 0; i < 8; ++i)
      p[i] = a.v[i];
  }
  static V set1(float x)
  {
    V r;
    for (float& f : r.v)
      f = x;
    return r;
  }
  static V zero() { return set1(0.0f); }
  static V add(V a, V b)
  {
    for (int i = 0; i < 8; ++i)
      a.v[i] += b.v[i];
    return a;
  }
  static V sub(V a, V b)
  {
    for (int i = 0; i < 8; ++i)
      a.v[i] -= b.v[i];
    return a;
  }
  static V mul(V a, V b)
  {
    for (int i = 0; i < 8; ++i)
      a.v[i] *= b.v[i];
    return a;
  }
  // a b + c, a b - c and c - a b. The product is a statement of its own, so that no compiler
  // contracts it into a fused operation here and not in the scalar twin below.
  static V fmadd(V a, V b, V c) { return add(mul(a, b), c); }
  static V fmsub(V a, V b, V c) { return sub(mul(a, b), c); }
  static V fnmadd(V a, V b, V c) { return sub(c, mul(a, b)); }
  static float fmadd(float a, float b, float c)
  {
    const float p = a * b;
    return p + c;
  }
  static float fnmadd(float a, float b, float c)
  {
    const float p = a * b;
    return c - p;
  }
  // Lanes 7 ... 0.
  static V reverse(V a)
  {
    V r;
    for (int i = 0; i < 8; ++i)
      r.v[i] = a.v[7 - i];
    return r;
  }
  // even := p[0, 2, ..., 14], odd := p[1, 3, ..., 15].
  static void load_deinterleaved(const float* p, V& even, V& odd)
  {
    for (int i = 0; i < 8; ++i) {
      even.v[i] = p[2 * i];
      odd.v[i] = p[2 * i + 1];
    }
  }
  // p[2i] := a[i], p[2i + 1] := b[i].
  static void store_interleaved(float* p, V a, V b)
  {
    for (int i = 0; i < 8; ++i) {
      p[2 * i] = a.v[i];
      p[2 * i + 1] = b.v[i];
    }
  }
  // out[j][i] := r[i % 4][2j + i / 4]: four vectors of eight p interleaved into 32 in p-major order.
  static void interleave4(const V (&r)[4], V (&out)[4])
  {
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 8; ++i)
        out[j].v[i] = r[i % 4].v[2 * j + i / 4];
  }
  // [a0 ... a3, b0 ... b3] and [a4 ... a7, b4 ... b7].
  static V low_halves(V a, V b)
  {
    V r;
    for (int i = 0; i < 4; ++i) {
      r.v[i] = a.v[i];
      r.v[i + 4] = b.v[i];
    }
    return r;
  }
  static V high_halves(V a, V b)
  {
    V r;
    for (int i = 0; i < 4; ++i) {
      r.v[i] = a.v[i + 4];
      r.v[i + 4] = b.v[i + 4];
    }
    return r;
  }
};

#if QOR_LINEAR_HAVE_AVX2
struct Avx2 {
  using V = __m256;
  static constexpr SimdPath kPath = SimdPath::Avx2;

  static V load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, V a) { _mm256_storeu_ps(p, a); }
  static V set1(float x) { return _mm256_set1_ps(x); }
  static V zero() { return _mm256_setzero_ps(); }
  static V add(V a, V b) { return _mm256_add_ps(a, b); }
  static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
  static V fmsub(V a, V b, V c) { return _mm256_fmsub_ps(a, b, c); }
  static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
  // One rounding, as the vector lanes.
  static float fmadd(float a, float b, float c)
  {
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
  }
  static float fnmadd(float a, float b, float c)
  {
    return _mm_cvtss_f32(_mm_fnmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
  }
  static V reverse(V a) { return _mm256_permutevar8x32_ps(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
  static void load_deinterleaved(const float* p, V& even, V& odd)
  {
    const V lo = _mm256_loadu_ps(p), hi = _mm256_loadu_ps(p + 8);
    // Within each 128-bit half: [lo0 lo2 hi0 hi2 | lo4 lo6 hi4 hi6]; the 64-bit swap sorts it.
    const V e = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const V o = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    even = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), _MM_SHUFFLE(3, 1, 2, 0)));
    odd = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(o), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  static void store_interleaved(float* p, V a, V b)
  {
    const V lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  static void interleave4(const V (&r)[4], V (&out)[4])
  {
    const V a = _mm256_unpacklo_ps(r[0], r[1]); // r0[0] r1[0] r0[1] r1[1] | r0[4] r1[4] r0[5] r1[5]
    const V b = _mm256_unpacklo_ps(r[2], r[3]);
    const V c = _mm256_unpackhi_ps(r[0], r[1]); // r0[2] r1[2] r0[3] r1[3] | r0[6] ...
    const V d = _mm256_unpackhi_ps(r[2], r[3]);
    const V e = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)); // r.[0] | r.[4]
    const V f = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)); // r.[1] | r.[5]
    const V g = _mm256_shuffle_ps(c, d, _MM_SHUFFLE(1, 0, 1, 0)); // r.[2] | r.[6]
    const V h = _mm256_shuffle_ps(c, d, _MM_SHUFFLE(3, 2, 3, 2)); // r.[3] | r.[7]
    out[0] = _mm256_permute2f128_ps(e, f, 0x20);
    out[1] = _mm256_permute2f128_ps(g, h, 0x20);
    out[2] = _mm256_permute2f128_ps(e, f, 0x31);
    out[3] = _mm256_permute2f128_ps(g, h, 0x31);
  }
  static V low_halves(V a, V b) { return _mm256_permute2f128_ps(a, b, 0x20); }
  static V high_halves(V a, V b) { return _mm256_permute2f128_ps(a, b, 0x31); }
};
#endif

} // namespace simd

} // namespace qor::linear
