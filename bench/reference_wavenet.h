// The reference WaveNet that the model and engine benchmarks measure: two layer arrays (16 then 8
// channels), 10 layers each with dilations 1 ... 512, kernel 3, Tanh; heads of 8 and 1 channels.
#pragma once

#include <nlohmann/json.hpp>

namespace kestrane::bench {

inline nlohmann::json reference_wavenet_array(int input_size, int channels, int head_size, bool head_bias)
{
  return nlohmann::json{{"input_size", input_size},
                        {"condition_size", 1},
                        {"channels", channels},
                        {"head_size", head_size},
                        {"head_bias", head_bias},
                        {"kernel_size", 3},
                        {"dilations", {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}},
                        {"activation", "Tanh"}};
}

// The "config" object of the reference model.
inline nlohmann::json reference_wavenet_config()
{
  return nlohmann::json{
      {"head_scale", 0.02},
      {"layers", {reference_wavenet_array(1, 16, 8, false), reference_wavenet_array(16, 8, 1, true)}}};
}

} // namespace kestrane::bench
