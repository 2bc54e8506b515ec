// Speed of the whole engine: Corvalis::ProcessBlock on 64-frame host blocks at 44.1 kHz, with the
// common two-array WaveNet trained at 48 kHz (so the resampler runs around it), a 2-second
// stereo WAV cabinet at 48 kHz, noise gate and tone stack on. The model and cabinet are written
// to a temporary folder and loaded the way the browsers load them.
//
// Counters:
//   rtf   seconds of audio processed per second of CPU (real-time factor, one core)
#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <unistd.h>
#include <vector>

#include "bench/reference_wavenet.h"
#include "model/wavenet/wavenet.h"
#include "model/wavenet/wavenet_config.h"
#include "plugin/corvalis.h"

namespace {

using nlohmann::json;

constexpr double kHostRate = 44100.0;
constexpr double kModelRate = 48000.0;

std::string WriteWaveNet(const std::filesystem::path& path)
{
  const json config = kestrane::bench::reference_wavenet_config();
  qor::wavenet::WaveNetConfig parsed;
  qor::wavenet::read_wavenet_config(parsed, config, kModelRate);
  std::size_t count = 1; // the output scale
  for (const auto& a : parsed.layer_arrays)
    count += std::size_t(qor::wavenet::LayerArray::WeightCount(a));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
  std::vector<float> weights(count);
  for (float& w : weights)
    w = dist(rng);
  const json model = {{"version", "0.7.0"}, {"architecture", "WaveNet"}, {"config", config},
                      {"weights", weights}, {"sample_rate", kModelRate}, {"metadata", {{"loudness", -12.0}}}};
  std::ofstream(path) << model.dump();
  return path.string();
}

template <class T> void PutLE(std::ofstream& out, T value)
{
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.put(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}

// 2 seconds, two channels, 32-bit float: a decaying noise burst per channel.
std::string WriteCabinet(const std::filesystem::path& path)
{
  const std::uint32_t frames = 2 * 48000;
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.2f);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  PutLE<std::uint32_t>(out, 36 + frames * 8);
  out.write("WAVEfmt ", 8);
  PutLE<std::uint32_t>(out, 16);
  PutLE<std::uint16_t>(out, 3);
  PutLE<std::uint16_t>(out, 2);
  PutLE<std::uint32_t>(out, 48000);
  PutLE<std::uint32_t>(out, 48000 * 8);
  PutLE<std::uint16_t>(out, 8);
  PutLE<std::uint16_t>(out, 32);
  out.write("data", 4);
  PutLE<std::uint32_t>(out, frames * 8);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float decay = std::exp(-float(i) / 4800.0f);
    for (int c = 0; c < 2; ++c) {
      const float v = noise(rng) * decay;
      out.write(reinterpret_cast<const char*>(&v), 4);
    }
  }
  return path.string();
}

void BM_EngineProcessBlock(benchmark::State& state)
{
  const int frames = int(state.range(0));
  const bool cabinetOn = state.range(1) != 0;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kestrane_bench_engine_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto plugin = iplug::MakePlug<Corvalis>(iplug::InstanceInfo{});
  plugin->SetSampleRate(kHostRate);
  plugin->SetBlockSize(frames);
  plugin->OnReset();
  plugin->SendParameterValueFromAPI(kParamIRToggle, cabinetOn ? 1.0 : 0.0, false);
  const std::string modelError = plugin->_LoadPendingModel(iplug::WDL_String(WriteWaveNet(dir / "amp.qor")));
  const std::string cabError = plugin->_LoadPendingIR(iplug::WDL_String(WriteCabinet(dir / "cab.wav")));
  std::filesystem::remove_all(dir);
  if (!modelError.empty() || !cabError.empty()) {
    state.SkipWithError((modelError + " " + cabError).c_str());
    return;
  }

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> dist(-0.3, 0.3);
  const std::size_t n = static_cast<std::size_t>(frames);
  std::vector<double> input(n), left(n), right(n);
  for (double& x : input)
    x = dist(rng);
  double* inputs[1] = {input.data()};
  double* outputs[2] = {left.data(), right.data()};
  for (int i = 0; i < 16; ++i) // hand-over and warm-up outside the measurement
    plugin->ProcessBlock(inputs, outputs, frames);
  for (auto _ : state) {
    plugin->ProcessBlock(inputs, outputs, frames);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  const double processed = double(state.iterations()) * frames;
  state.SetItemsProcessed(std::int64_t(processed));
  state.counters["rtf"] = benchmark::Counter(processed / kHostRate, benchmark::Counter::kIsRate);
}

// Second argument: the cabinet switch (1 = the full chain; 0 shows the cabinet's share).
BENCHMARK(BM_EngineProcessBlock)->Args({64, 1})->Args({64, 0})->MeasureProcessCPUTime()->UseRealTime();

} // namespace
