// The A2 network in single precision, frame by frame, forming every sum in the fast model's order,
// so its output must equal A2FastModel's bit for bit: silence before the signal, no rings, no
// blocks, no vectors.
//
// Per layer and frame, for output channel o (taps j oldest first, input channels i in order):
//
//   z  = conv_bias[o];  z = madd(w_j(o, i), x(t - (K-1-j) d)[i], z)  for j, then i
//   v  = madd(mixin[o], condition[t], z);  a[o] = 0 <= v ? v : 0.01 v
//   head[t][o] = head[t][o] + a[o]
//   r  = bias1x1[o];    r = madd(w1x1(o, i), a[i], r)               for i
//   next[t][o] = x(t)[o] + r                                          (not after the last layer)
//
// and the head: acc = head_bias; acc = madd(w(c, j), head[t - 15 + j][c], acc) for j, then c;
// out = head_scale * acc. madd is one fused multiply-add where the build has FMA, else a product
// and a sum, as the model's vector multiply-add.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "model/wavenet/a2_shape.h"

namespace kestrane::testing::a2 {

inline float madd(float a, float b, float c)
{
#ifdef __FMA__
  return std::fma(a, b, c);
#else
  const float product = a * b;
  return product + c;
#endif
}

inline std::vector<double> a2_float_reference(int C, const std::vector<float>& weights,
                                              const std::vector<double>& input)
{
  namespace a2 = qor::wavenet::a2_fast;
  std::size_t p = 0;
  const auto next = [&]() { return weights.at(p++); };
  const int T = int(input.size());
  using Frames = std::vector<std::vector<float>>;
  std::vector<float> rechannel(C), condition(T);
  for (float& v : rechannel)
    v = next();
  Frames stream(T, std::vector<float>(C)), head(T, std::vector<float>(C, 0.0f));
  for (int t = 0; t < T; ++t) {
    condition[t] = float(input[t]);
    for (int c = 0; c < C; ++c)
      stream[t][c] = condition[t] * rechannel[c];
  }
  const std::vector<float> silence(C, 0.0f);
  for (int l = 0; l < a2::kA2LayerCount; ++l) {
    const int K = a2::kA2KernelSizes[l], d = a2::kA2Dilations[l];
    // conv[(j * C + o) * C + i], w1[o * C + i]
    std::vector<float> conv(std::size_t(K) * C * C), bias(C), mixin(C), w1(C * C), b1(C);
    for (int o = 0; o < C; ++o)
      for (int i = 0; i < C; ++i)
        for (int j = 0; j < K; ++j)
          conv[(std::size_t(j) * C + o) * C + i] = next();
    for (float& v : bias)
      v = next();
    for (float& v : mixin)
      v = next();
    for (int o = 0; o < C; ++o)
      for (int i = 0; i < C; ++i)
        w1[o * C + i] = next();
    for (float& v : b1)
      v = next();
    const bool last = l + 1 == a2::kA2LayerCount;
    Frames updated = stream;
    std::vector<float> a(C);
    for (int t = 0; t < T; ++t) {
      for (int o = 0; o < C; ++o) {
        float z = bias[o];
        for (int j = 0; j < K; ++j) {
          const int src = t - (K - 1 - j) * d;
          const std::vector<float>& x = src >= 0 ? stream[src] : silence;
          for (int i = 0; i < C; ++i)
            z = madd(conv[(std::size_t(j) * C + o) * C + i], x[i], z);
        }
        const float v = madd(mixin[o], condition[t], z);
        a[o] = 0.0f <= v ? v : 0.01f * v;
        head[t][o] = head[t][o] + a[o];
      }
      if (!last)
        for (int o = 0; o < C; ++o) {
          float r = b1[o];
          for (int i = 0; i < C; ++i)
            r = madd(w1[o * C + i], a[i], r);
          updated[t][o] = stream[t][o] + r;
        }
    }
    stream.swap(updated);
  }
  std::vector<float> hw(16 * C);
  for (int c = 0; c < C; ++c)
    for (int j = 0; j < 16; ++j)
      hw[c * 16 + j] = next();
  const float hb = next();
  const float scale = next();
  std::vector<double> out(T);
  for (int t = 0; t < T; ++t) {
    float acc = hb;
    for (int j = 0; j < 16; ++j) {
      const int src = t - 15 + j;
      const std::vector<float>& h = src >= 0 ? head[src] : silence;
      for (int c = 0; c < C; ++c)
        acc = madd(hw[c * 16 + j], h[c], acc);
    }
    out[t] = double(scale * acc);
  }
  return out;
}

} // namespace kestrane::testing::a2
