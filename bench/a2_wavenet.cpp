// The A2 WaveNet shape on the fast model and on the general WaveNet with the same weights, for 3
// and 8 channels and blocks of 64 and 2048 frames. The counter "RTF" is the real-time factor at
// 48 kHz: processing time over the duration of the audio processed (below 1 is faster than real
// time); the fast model's speed-up is the ratio of the two RTF figures.
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "model/wavenet/a2_shape.h"
#include "model/wavenet/wavenet_config.h"

namespace {

using nlohmann::json;
namespace a2 = qor::wavenet::a2_fast;

constexpr double kSampleRate = 48000.0;

json a2_config(int channels, bool general)
{
  json activations = json::array(), kernels = json::array(), dilations = json::array();
  for (int l = 0; l < a2::kA2LayerCount; ++l) {
    activations.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
    // A kernel size written as a float is refused by the A2 match: the general WaveNet reads it.
    if (general)
      kernels.push_back(double(a2::kA2KernelSizes[l]));
    else
      kernels.push_back(a2::kA2KernelSizes[l]);
    dilations.push_back(a2::kA2Dilations[l]);
  }
  json layer = {{"input_size", 1},
                {"condition_size", 1},
                {"channels", channels},
                {"bottleneck", channels},
                {"kernel_sizes", kernels},
                {"dilations", dilations},
                {"activation", activations},
                {"layer1x1", {{"active", true}, {"groups", 1}}},
                {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}}};
  return {{"layers", json::array({layer})}, {"head_scale", 0.02}};
}

std::vector<float> weights(int channels)
{
  int count = channels + 16 * channels + 2;
  for (int k : a2::kA2KernelSizes)
    count += k * channels * channels + 3 * channels + channels * channels;
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> w(static_cast<std::size_t>(count));
  for (float& v : w)
    v = u(rng) * 0.6f / std::sqrt(float(6 * channels));
  return w;
}

// Arguments: channels, block frames, 1 for the general WaveNet.
void BM_A2WaveNet(benchmark::State& state)
{
  const int channels = int(state.range(0));
  const int block = int(state.range(1));
  const bool general = state.range(2) != 0;
  auto model = qor::wavenet::create_wavenet_config(a2_config(channels, general), kSampleRate)
                   ->CreateModel(weights(channels), kSampleRate);
  model->Reset(kSampleRate, block);
  std::vector<double> in(static_cast<std::size_t>(block)), out(static_cast<std::size_t>(block));
  for (int t = 0; t < block; ++t)
    in[std::size_t(t)] = 0.5 * std::sin(0.01 * t);
  double* ip = in.data();
  double* op = out.data();
  for (auto _ : state) {
    model->Process(&ip, &op, block);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(general ? "general WaveNet" : "fast A2 model");
  state.counters["RTF"] = benchmark::Counter(block / kSampleRate, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
}

BENCHMARK(BM_A2WaveNet)
    ->ArgNames({"channels", "frames", "general"})
    ->ArgsProduct({{3, 8}, {64, 2048}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
