// Recognises the A2 WaveNet shape in a "WaveNet" config object and builds the configuration of the
// fixed-shape fast model (A2FastModel) for it.
//
// The A2 shape is one layer array of 23 LeakyReLU layers with the fixed kernel sizes and dilations
// below, 3 or 8 channels, a 16-tap head with bias and nothing else: no gating, FiLM, condition
// model, head 1x1 or post-stack head. create_wavenet_config asks matches_a2_shape after the
// slimmable test and before falling back to the general WaveNet.
//
// Threads: everything here runs on the loading thread [main thread], reads its JSON only and
// keeps no state.
#pragma once

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "model/registry.h"

namespace qor::wavenet::a2_fast {

inline constexpr int kA2LayerCount = 23;
inline constexpr int kA2HeadKernelSize = 16;

// Kernel size k and dilation d of layers 0 to 22; layer l looks (k - 1) * d frames back.
inline constexpr std::array<int, kA2LayerCount> kA2KernelSizes = {6, 6, 6,  6,  6, 6, 6, 6, 6, 6, 6, 6,
                                                                  6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
inline constexpr std::array<int, kA2LayerCount> kA2Dilations = {1,   3,   7, 17, 41, 101, 239, 1,  3,  7,   17, 41,
                                                                101, 239, 1, 13, 1,  3,   7,   17, 41, 101, 239};

// Sum of the 23 look-backs: 6331.
inline constexpr int kA2LayerLookbackSum = [] {
  int sum = 0;
  for (int l = 0; l < kA2LayerCount; ++l)
    sum += (kA2KernelSizes[l] - 1) * kA2Dilations[l];
  return sum;
}();

// Taps of all 23 layer convolutions together: 156.
inline constexpr int kA2TapSum = [] {
  int sum = 0;
  for (int k : kA2KernelSizes)
    sum += k;
  return sum;
}();

// True when config is the A2 shape; then stores its channel count (3 or 8) through channels when
// that is not null. Reads only. A present value of the wrong type for its accessor raises the JSON
// library's type error (302 or 306) instead of answering false, so such a file fails to load
// rather than silently taking the general path.
bool matches_a2_shape(const nlohmann::json& config, int* channels = nullptr);

// True for an array whose every entry is the string "none" (an empty array included).
bool is_all_none_array(const nlohmann::json& value);
// True for an array whose every entry is null (an empty array included).
bool is_all_null_array(const nlohmann::json& value);
// True when the key is absent, null, false, or an object whose "active" (default false) is false.
// Raises type error 302 for an object whose "active" is not a boolean.
bool is_film_inactive(const nlohmann::json& layer_array, const std::string& key);

// Tests the shape again and returns the fast model's configuration, whose CreateModel builds
// A2FastModel<3> or A2FastModel<8>. Throws std::runtime_error
// "create_a2_fast_config: config does not match A2 shape" when the test fails.
std::unique_ptr<qor::ModelConfig> create_a2_fast_config(const nlohmann::json& config);

} // namespace qor::wavenet::a2_fast
