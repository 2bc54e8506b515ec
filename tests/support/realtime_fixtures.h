// Model and cabinet files for the real-time scenarios of the engine (tests/plugin) and of the built
// VST 3 module (tests/vst3): models whose arrival, resize and removal exercise every transition.
//
//   slimmable WaveNet   mono, two slimmable arrays; resizing it builds a new WaveNet
//   stereo LSTM         two outputs, so its arrival turns the chain from mono to stereo
//   A2 WaveNet          the fixed-shape fast WaveNet, which sizes rings from its block limit
//   WAV cabinets        mono or stereo, decaying seeded noise
// The rate of each file is the caller's: a rate other than the host's puts the resampler around it.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "tests/model/wavenet/a2_fixtures.h"
#include "tests/model/wavenet/slimmable_fixtures.h"

namespace kestrane::testing::realtime {

using nlohmann::json;

inline std::string write_model(const std::string& path, const std::string& architecture, const json& config,
                               const std::vector<float>& weights, double rate)
{
  const json model = {{"version", "0.7.0"},
                      {"architecture", architecture},
                      {"config", config},
                      {"weights", weights},
                      {"sample_rate", rate}};
  std::ofstream(path) << model.dump();
  return path;
}

// Slim boundaries 1/3, 1/2 and 2/3 (arrays of [2, 4] and [1, 3, 5] channels).
inline std::string write_slimmable_wavenet(const std::string& path, double rate)
{
  return write_model(path, "WaveNet", slim::two_array_config(), slim::two_array_weights(), rate);
}

inline std::string write_stereo_lstm(const std::string& path, double rate, std::uint32_t seed = 31)
{
  // One layer of 4 hidden units, 2 outputs: O(H + 1) + 4H(I + H) + 6H weights.
  const int hidden = 4, outputs = 2;
  std::vector<float> weights(static_cast<std::size_t>(outputs * (hidden + 1) + 4 * hidden * (1 + hidden) + 6 * hidden));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.4f, 0.4f);
  for (float& w : weights)
    w = u(rng);
  const json config = {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", hidden}, {"out_channels", outputs}};
  return write_model(path, "LSTM", config, weights, rate);
}

inline std::string write_a2_wavenet(const std::string& path, double rate, std::uint32_t seed = 57)
{
  return write_model(path, "WaveNet", a2::a2_config(3), a2::a2_weights(3, seed), rate);
}

// A 32-bit float WAV of `channels` channels: decaying noise, different in every channel.
inline std::string write_wav_cabinet(const std::string& path, int channels, int rate, int frames = 2400,
                                     std::uint32_t seed = 5)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.3f, 0.3f);
  std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[static_cast<std::size_t>(i) * channels + c] = u(rng) * static_cast<float>(std::exp(-0.003 * i));
  auto le = [](std::ofstream& out, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b)
      out.put(static_cast<char>((value >> (8 * b)) & 0xFF));
  };
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  le(out, 36 + dataBytes, 4);
  out.write("WAVEfmt ", 8);
  le(out, 16, 4);
  le(out, 3, 2); // IEEE float
  le(out, static_cast<std::uint32_t>(channels), 2);
  le(out, static_cast<std::uint32_t>(rate), 4);
  le(out, static_cast<std::uint32_t>(rate * channels * 4), 4);
  le(out, static_cast<std::uint32_t>(channels * 4), 2);
  le(out, 32, 2);
  out.write("data", 4);
  le(out, dataBytes, 4);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(dataBytes));
  return path;
}

} // namespace kestrane::testing::realtime
