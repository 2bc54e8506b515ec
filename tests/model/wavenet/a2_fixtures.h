// Fixtures for the A2 tests: the A2 config object, seeded weight streams and an independent
// double-precision evaluation of the A2 network written straight from its definition.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "model/wavenet/a2_shape.h"

namespace kestrane::testing::a2 {

using nlohmann::json;
namespace a2 = qor::wavenet::a2_fast;

inline json int_table(const std::array<int, a2::kA2LayerCount>& table)
{
  json list = json::array();
  for (int v : table)
    list.push_back(v);
  return list;
}

// The A2 "config" object with every key a writer of such files gives.
inline json a2_config(int channels)
{
  json activations = json::array();
  json gating = json::array();
  for (int l = 0; l < a2::kA2LayerCount; ++l) {
    activations.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
    gating.push_back("none");
  }
  json layer = {{"input_size", 1},
                {"condition_size", 1},
                {"channels", channels},
                {"bottleneck", channels},
                {"kernel_sizes", int_table(a2::kA2KernelSizes)},
                {"dilations", int_table(a2::kA2Dilations)},
                {"activation", activations},
                {"gating_mode", gating},
                {"head1x1", {{"active", false}, {"out_channels", channels}, {"groups", 1}}},
                {"layer1x1", {{"active", true}, {"groups", 1}}},
                {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}},
                {"groups_input", 1},
                {"groups_input_mixin", 1}};
  return {{"layers", json::array({layer})}, {"head_scale", 0.02}, {"in_channels", 1}};
}

// Number of weights of the A2 shape with C channels.
inline int a2_weight_count(int C)
{
  int count = C + 16 * C + 2;
  for (int k : a2::kA2KernelSizes)
    count += k * C * C + 3 * C + C * C;
  return count;
}

// Seeded weights scaled per tensor so the residual stream stays of order one over 23 layers; the
// last value (the output scale) is 1.
inline std::vector<float> a2_weights(int C, std::uint32_t seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> w;
  const auto push = [&](int n, float scale) {
    for (int i = 0; i < n; ++i)
      w.push_back(scale * u(rng));
  };
  push(C, 1.0f);
  for (int k : a2::kA2KernelSizes) {
    push(k * C * C, 1.0f / std::sqrt(float(k * C)));
    push(C, 0.1f);
    push(C, 0.5f);
    push(C * C, 0.4f / std::sqrt(float(C)));
    push(C, 0.05f);
  }
  push(16 * C, 0.3f / std::sqrt(float(16 * C)));
  push(1, 0.05f);
  w.push_back(1.0f);
  return w;
}

// The A2 network evaluated over the whole signal with silence before it, in double precision,
// straight from its definition (no rings, no blocks).
inline std::vector<double> a2_reference(int C, const std::vector<float>& weights, const std::vector<double>& input)
{
  std::size_t p = 0;
  const auto next = [&]() { return double(weights.at(p++)); };
  const int T = int(input.size());
  std::vector<double> rechannel(C);
  for (auto& v : rechannel)
    v = next();
  std::vector<std::vector<double>> stream(T, std::vector<double>(C)), head(T, std::vector<double>(C, 0.0));
  for (int t = 0; t < T; ++t)
    for (int c = 0; c < C; ++c)
      stream[t][c] = input[t] * rechannel[c];
  for (int l = 0; l < a2::kA2LayerCount; ++l) {
    const int k = a2::kA2KernelSizes[l], d = a2::kA2Dilations[l];
    std::vector<double> conv(std::size_t(k) * C * C), bias(C), mixin(C), w1(C * C), b1(C);
    for (int o = 0; o < C; ++o)
      for (int i = 0; i < C; ++i)
        for (int j = 0; j < k; ++j)
          conv[(std::size_t(o) * C + i) * k + j] = next();
    for (auto& v : bias)
      v = next();
    for (auto& v : mixin)
      v = next();
    for (int o = 0; o < C; ++o)
      for (int i = 0; i < C; ++i)
        w1[o * C + i] = next();
    for (auto& v : b1)
      v = next();
    std::vector<std::vector<double>> next_stream = stream;
    for (int t = 0; t < T; ++t) {
      std::vector<double> a(C);
      for (int o = 0; o < C; ++o) {
        double z = bias[o] + mixin[o] * float(input[t]);
        for (int j = 0; j < k; ++j) {
          const int src = t - (k - 1 - j) * d;
          if (src < 0)
            continue;
          for (int i = 0; i < C; ++i)
            z += conv[(std::size_t(o) * C + i) * k + j] * stream[src][i];
        }
        a[o] = z > 0 ? z : 0.01 * z;
        head[t][o] += a[o];
      }
      for (int o = 0; o < C; ++o) {
        double r = b1[o];
        for (int i = 0; i < C; ++i)
          r += w1[o * C + i] * a[i];
        next_stream[t][o] += r;
      }
    }
    stream.swap(next_stream);
  }
  std::vector<double> hw(16 * C);
  for (int c = 0; c < C; ++c)
    for (int j = 0; j < 16; ++j)
      hw[c * 16 + j] = next();
  const double hb = next();
  const double scale = next();
  std::vector<double> out(T);
  for (int t = 0; t < T; ++t) {
    double y = hb;
    for (int j = 0; j < 16; ++j) {
      const int src = t - 15 + j;
      if (src < 0)
        continue;
      for (int c = 0; c < C; ++c)
        y += hw[c * 16 + j] * head[src][c];
    }
    out[t] = scale * y;
  }
  return out;
}

// A seeded test signal: a few sines and noise, peak about 0.8.
inline std::vector<double> a2_signal(int frames, std::uint32_t seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-0.2, 0.2);
  std::vector<double> x(frames);
  for (int t = 0; t < frames; ++t)
    x[t] = 0.4 * std::sin(0.013 * t) + 0.2 * std::sin(0.31 * t + 1.0) + u(rng);
  return x;
}

// Runs model over input in blocks whose sizes are drawn from [1, max_block] (the whole block
// size when max_block is 0 ... never), returning the output.
template <class Model>
std::vector<double> run_in_random_blocks(Model& model, const std::vector<double>& input, int max_block,
                                         std::uint32_t seed)
{
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> size(1, max_block);
  std::vector<double> in = input, out(input.size(), 0.0);
  std::size_t t = 0;
  while (t < in.size()) {
    const int n = int(std::min<std::size_t>(std::size_t(size(rng)), in.size() - t));
    double* ip = in.data() + t;
    double* op = out.data() + t;
    model.Process(&ip, &op, n);
    t += std::size_t(n);
  }
  return out;
}

} // namespace kestrane::testing::a2
