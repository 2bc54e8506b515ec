// Speed of the general WaveNet on the common two-array shape: array 1 with 16 channels and a head
// of 8, array 2 with 8 channels and a head of 1, ten layers each (dilations 1, 2, 4, ..., 512),
// kernel 3, Tanh, at 48 kHz, on blocks of 64 and 2048 frames.
//
// Counters:
//   rtf          seconds of audio processed per second of CPU (real-time factor, one core)
//   MAC/sample   multiply-adds the model needs per sample (convolutions and 1x1 mixes)
//   MAC/s        multiply-adds achieved per second of CPU, to read against the core's peak
#include <benchmark/benchmark.h>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "bench/reference_wavenet.h"
#include "model/activations.h"
#include "model/wavenet/wavenet.h"
#include "model/wavenet/wavenet_config.h"

namespace {

using nlohmann::json;
using qor::wavenet::LayerArrayParams;

constexpr double kSampleRate = 48000.0;

json model_config() { return kestrane::bench::reference_wavenet_config(); }

// Multiply-adds per sample: every convolution tap and 1x1 mix as a dense product.
std::int64_t macs_per_sample(const std::vector<LayerArrayParams>& arrays)
{
  std::int64_t n = 0;
  for (const LayerArrayParams& a : arrays) {
    n += std::int64_t(a.input_size) * a.channels; // rechannel
    for (int i = 0; i < a.NumLayers(); ++i) {
      const std::int64_t z =
          a.gating_modes[std::size_t(i)] == qor::wavenet::GatingMode::NONE ? a.bottleneck : 2 * a.bottleneck;
      n += std::int64_t(a.kernel_sizes[std::size_t(i)]) * a.channels * z; // dilated conv
      n += std::int64_t(a.condition_size) * z;                            // input mixin
      if (a.layer1x1.active)
        n += std::int64_t(a.bottleneck) * a.channels;
      if (a.head1x1.active)
        n += std::int64_t(a.bottleneck) * a.head1x1.out_channels;
    }
    n += std::int64_t(a.head_kernel_size) * a.HeadWidth() * a.head_size; // head rechannel
  }
  return n;
}

std::unique_ptr<qor::DSP> make_model(std::int64_t& macs)
{
  // Both deliverables switch "Tanh" to the fast approximation before any model exists.
  qor::activations::switch_to_fast_tanh();
  qor::wavenet::WaveNetConfig config;
  qor::wavenet::read_wavenet_config(config, model_config(), kSampleRate);
  macs = macs_per_sample(config.layer_arrays);
  std::size_t count = 1; // the output scale
  for (const LayerArrayParams& a : config.layer_arrays)
    count += std::size_t(qor::wavenet::LayerArray::WeightCount(a));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
  std::vector<float> weights(count);
  for (float& w : weights)
    w = dist(rng);
  return std::make_unique<qor::wavenet::WaveNet>(config.in_channels, config.layer_arrays, config.head_scale,
                                                 config.with_head, config.head, std::move(weights), nullptr,
                                                 kSampleRate);
}

void BM_WaveNet(benchmark::State& state)
{
  const int frames = int(state.range(0));
  std::int64_t macs = 0;
  std::unique_ptr<qor::DSP> model = make_model(macs);
  model->Reset(kSampleRate, frames);

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> dist(-0.5, 0.5);
  std::vector<double> input(static_cast<std::size_t>(frames));
  std::vector<double> output(static_cast<std::size_t>(frames));
  for (double& x : input)
    x = dist(rng);
  double* in = input.data();
  double* out = output.data();
  for (auto _ : state) {
    model->Process(&in, &out, frames);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  const double processed = double(state.iterations()) * frames;
  state.SetItemsProcessed(std::int64_t(processed));
  state.counters["rtf"] = benchmark::Counter(processed / kSampleRate, benchmark::Counter::kIsRate);
  state.counters["MAC/sample"] = double(macs);
  state.counters["MAC/s"] = benchmark::Counter(processed * double(macs), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WaveNet)->Arg(64)->Arg(2048);

} // namespace
