// Fixtures for the slimmable WaveNet tests.
//
// The main fixture is a two-array model that exercises every cut: array 0 has 4 channels, a
// bottleneck of 2 with layer1x1, a head1x1 of 3, a gated and a plain layer and FiLMs with and
// without shift; array 1 has 5 channels, blended layers and FiLMs on the condition and after
// layer1x1. Its weights come from a function of (tensor, row, column, tap), so the weights of any
// smaller model are written here directly, from the tensors' leading rows, without slicing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace kestrane::testing::slim {

using nlohmann::json;

inline json slimmable(const json& allowed)
{
  return {{"method", "slice_channels_uniform"}, {"kwargs", {{"allowed_channels", allowed}}}};
}

// The config of the two-array model for channel counts c0 and c1 (4 and 5 at full size). With
// `slim` the arrays carry their allowed lists ([2, 4] and [1, 3, 5]); without, the config is the
// plain WaveNet of that size that the slimmed model must equal.
inline json two_array_config(int c0 = 4, int c1 = 5, bool slim = true)
{
  const int b0 = std::max(1, c0 * 2 / 4);
  json a0 = {{"input_size", 1},
             {"condition_size", 1},
             {"channels", c0},
             {"bottleneck", b0},
             {"layer1x1", {{"active", true}, {"groups", 1}}},
             {"head1x1", {{"active", true}, {"out_channels", 3}, {"groups", 1}}},
             {"head", {{"out_channels", c1}, {"kernel_size", 1}, {"bias", true}}},
             {"dilations", {1, 3}},
             {"kernel_size", 2},
             {"activation", "Tanh"},
             {"gating_mode", {"gated", "none"}},
             {"secondary_activation", "Sigmoid"},
             {"conv_pre_film", json::object()},
             {"conv_post_film", {{"shift", false}}},
             {"activation_post_film", json::object()},
             {"head1x1_post_film", json::object()}};
  json a1 = {{"input_size", c0},
             {"condition_size", 1},
             {"channels", c1},
             {"bottleneck", c1},
             {"layer1x1", {{"active", true}, {"groups", 1}}},
             {"head", {{"out_channels", 1}, {"kernel_size", 1}, {"bias", false}}},
             {"dilations", {1, 2}},
             {"kernel_size", 3},
             {"activation", "ReLU"},
             {"gating_mode", "blended"},
             {"input_mixin_pre_film", json::object()},
             {"layer1x1_post_film", json::object()}};
  if (slim) {
    a0["slimmable"] = slimmable({2, 4});
    a1["slimmable"] = slimmable({1, 3, 5});
  }
  return {{"layers", {a0, a1}}, {"head_scale", 1.0}};
}

// Writes tensors in stream order; each value depends only on its tensor and position.
class Emitter {
public:
  // rows x cols x taps values of the full tensor; only rows < keep_rows, cols < keep_cols written.
  void Matrix(int rows, int cols, int taps, int keep_rows, int keep_cols)
  {
    (void)rows;
    (void)cols;
    ++tensor;
    for (int r = 0; r < keep_rows; ++r)
      for (int c = 0; c < keep_cols; ++c)
        for (int k = 0; k < taps; ++k)
          weights.push_back(Value(r, c, k));
  }
  void Vector(int n, int keep) { Matrix(n, 1, 1, keep, 1); }

  std::vector<float> weights;

private:
  float Value(int r, int c, int k) const
  {
    std::uint32_t h = std::uint32_t(tensor) * 2654435761u ^ std::uint32_t(r) * 40503u ^ std::uint32_t(c) * 9973u ^
                      std::uint32_t(k) * 131u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (float(h % 2001u) / 1000.0f - 1.0f) * 0.4f;
  }
  int tensor = 0;
};

// The weights of the two-array model with counts (c0, c1), from the leading rows of every tensor
// of the full model.
inline std::vector<float> two_array_weights(int c0 = 4, int c1 = 5)
{
  Emitter e;
  const int C0 = 4, B0 = 2, O0 = 3, H0 = 5, b0 = std::max(1, c0 * B0 / C0);
  e.Matrix(C0, 1, 1, c0, 1); // rechannel
  for (int l = 0; l < 2; ++l) {
    const int g = l == 0 ? 2 : 1, F = g * B0, f = g * b0;
    e.Matrix(F, C0, 2, f, c0); // conv
    e.Vector(F, f);
    e.Matrix(F, 1, 1, f, 1);     // input mixin
    e.Matrix(C0, B0, 1, c0, b0); // layer1x1
    e.Vector(C0, c0);
    e.Matrix(O0, B0, 1, O0, b0); // head1x1
    e.Vector(O0, O0);
    e.Matrix(2 * C0, 1, 1, 2 * c0, 1); // conv_pre_film, shift
    e.Vector(2 * C0, 2 * c0);
    e.Matrix(F, 1, 1, f, 1); // conv_post_film, no shift
    e.Vector(F, f);
    e.Matrix(2 * B0, 1, 1, 2 * b0, 1); // activation_post_film, shift
    e.Vector(2 * B0, 2 * b0);
    e.Matrix(2 * O0, 1, 1, 2 * O0, 1); // head1x1_post_film, shift
    e.Vector(2 * O0, 2 * O0);
  }
  e.Matrix(H0, O0, 1, c1, O0); // head rechannel
  e.Vector(H0, c1);

  const int C1 = 5, B1 = 5, b1 = c1;
  e.Matrix(C1, C0, 1, c1, c0); // rechannel
  for (int l = 0; l < 2; ++l) {
    const int F = 2 * B1, f = 2 * b1;
    e.Matrix(F, C1, 3, f, c1); // conv
    e.Vector(F, f);
    e.Matrix(F, 1, 1, f, 1);     // input mixin
    e.Matrix(C1, B1, 1, c1, b1); // layer1x1
    e.Vector(C1, c1);
    e.Matrix(2, 1, 1, 2, 1); // input_mixin_pre_film, shift, the condition's width
    e.Vector(2, 2);
    e.Matrix(2 * C1, 1, 1, 2 * c1, 1); // layer1x1_post_film, shift
    e.Vector(2 * C1, 2 * c1);
  }
  e.Matrix(1, B1, 1, 1, b1); // head rechannel, no bias
  e.Vector(1, 1);            // head scale
  return e.weights;
}

// A one-array model: `channels`, `bottleneck` with layer1x1, kernel 1, one layer, plain Tanh,
// head of one output with the given kernel size and a bias.
inline json one_array_config(int channels, int bottleneck, int head_kernel, const json& slim)
{
  json a = {{"input_size", 1},
            {"condition_size", 1},
            {"channels", channels},
            {"bottleneck", bottleneck},
            {"layer1x1", {{"active", true}, {"groups", 1}}},
            {"head", {{"out_channels", 1}, {"kernel_size", head_kernel}, {"bias", true}}},
            {"dilations", {1}},
            {"kernel_size", 1},
            {"activation", "Tanh"}};
  if (!slim.is_null())
    a["slimmable"] = slim;
  return {{"layers", {a}}, {"head_scale", 1.0}};
}

inline std::vector<float> one_array_weights(int C, int B, int head_kernel)
{
  Emitter e;
  e.Matrix(C, 1, 1, C, 1);
  e.Matrix(B, C, 1, B, C);
  e.Vector(B, B);
  e.Matrix(B, 1, 1, B, 1);
  e.Matrix(C, B, 1, C, B);
  e.Vector(C, C);
  e.Matrix(1, B, head_kernel, 1, B);
  e.Vector(1, 1);
  e.Vector(1, 1);
  return e.weights;
}

} // namespace kestrane::testing::slim
