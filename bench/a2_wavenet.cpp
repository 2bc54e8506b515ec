// The A2 WaveNet shape on the fast model against the general WaveNet with the same weights, for 3
// and 8 channels and blocks of 64 and 2048 frames, timed side by side (paired_timing.h):
// "fast_x" and "general_x" are real-time factors at 48 kHz, "ratio" the fast model's speed-up.
//
// Both models get what a user's would: weights scaled per tensor so that the residual stream and
// the activations stay of order one through the 23 layers (as in a trained model), a continuous
// guitar-like signal (plucked notes and chords over a faint noise floor, never the same block
// twice), and denormals flushed to zero, as the engine runs every chunk. The general WaveNet's
// activation is a branch per value, so its cost depends on how predictable the signs of the
// pre-activations are: a short sine block repeated every call, with weights whose biases decide
// every sign, hides most of that cost and shrinks the ratio.
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>
#include <xmmintrin.h>

#include "bench/paired_timing.h"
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

// Seeded weights in stream order, each tensor scaled by its fan-in.
std::vector<float> weights(int C)
{
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> w;
  const auto push = [&](int n, float scale) {
    for (int i = 0; i < n; ++i)
      w.push_back(scale * u(rng));
  };
  push(C, 1.0f);                                     // rechannel
  for (int k : a2::kA2KernelSizes) {                 //
    push(k * C * C, 1.0f / std::sqrt(float(k * C))); // dilated convolution
    push(C, 0.1f);                                   // its bias
    push(C, 0.5f);                                   // input mixin
    push(C * C, 0.4f / std::sqrt(float(C)));         // layer 1x1
    push(C, 0.05f);                                  // its bias
  }                                                  //
  push(16 * C, 0.3f / std::sqrt(float(16 * C)));     // head convolution
  push(1, 0.05f);                                    // head bias
  w.push_back(1.0f);                                 // head scale
  return w;
}

// Ten seconds of a guitar-like DI signal: plucked strings (Karplus-Strong: a noise burst in a
// delay line of one period, averaged and damped on every pass), single notes and chords of the
// guitar's range, peaks about 0.4, over a noise floor 80 dB down.
std::vector<double> guitar_signal()
{
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const std::size_t total = std::size_t(10 * kSampleRate);
  std::vector<double> x(total, 0.0);
  const double notes[][3] = {{82.4, 0, 0},  {110.0, 164.8, 220.0}, {146.8, 0, 0}, {196.0, 246.9, 329.6},
                             {329.6, 0, 0}, {98.0, 146.8, 196.0},  {440.0, 0, 0}, {123.5, 185.0, 246.9}};
  const std::size_t noteLength = std::size_t(0.625 * kSampleRate);
  for (std::size_t start = 0, n = 0; start < total; start += noteLength, ++n)
    for (double f : notes[n % 8]) {
      if (f == 0)
        continue;
      std::vector<double> line(std::size_t(kSampleRate / f));
      for (double& v : line)
        v = 0.15 * u(rng);
      for (std::size_t t = 0, i = 0; t < 2 * noteLength && start + t < total; ++t) {
        const std::size_t j = (i + 1) % line.size();
        const double y = line[i];
        line[i] = 0.996 * 0.5 * (line[i] + line[j]);
        x[start + t] += y;
        i = j;
      }
    }
  for (double& v : x)
    v += 1e-4 * u(rng);
  return x;
}

// Flush-to-zero and denormals-are-zero for the scope, as the engine's audio chunks run.
class FlushDenormals {
public:
  FlushDenormals()
      : mSaved(_mm_getcsr())
  {
    _mm_setcsr(mSaved | 0x8040);
  }
  ~FlushDenormals() { _mm_setcsr(mSaved); }

private:
  unsigned int mSaved;
};

// One model playing through the signal, a block at a time.
class Player {
public:
  Player(int channels, bool general, int block, const std::vector<double>& signal)
      : mModel(qor::wavenet::create_wavenet_config(a2_config(channels, general), kSampleRate)
                   ->CreateModel(weights(channels), kSampleRate))
      , mSignal(signal)
      , mOut(std::size_t(block))
      , mBlock(block)
  {
    mModel->Reset(kSampleRate, block);
  }
  void Play()
  {
    if (mPosition + std::size_t(mBlock) > mSignal.size())
      mPosition = 0;
    double* in = mSignal.data() + mPosition;
    double* out = mOut.data();
    mModel->Process(&in, &out, mBlock);
    benchmark::DoNotOptimize(mOut.data());
    benchmark::ClobberMemory();
    mPosition += std::size_t(mBlock);
  }

private:
  std::unique_ptr<qor::DSP> mModel;
  std::vector<double> mSignal;
  std::vector<double> mOut;
  int mBlock;
  std::size_t mPosition = 0;
};

// Arguments: channels, block frames.
void BM_A2WaveNet(benchmark::State& state)
{
  kestrane::bench::pin_to_current_core();
  const FlushDenormals flush;
  const int channels = int(state.range(0));
  const int block = int(state.range(1));
  const std::vector<double> signal = guitar_signal();
  Player fast(channels, false, block, signal);
  Player general(channels, true, block, signal);
  // About 1000 frames per batch, so the two sides alternate every few milliseconds.
  const int batch = std::max(1, 1024 / block);
  kestrane::bench::PairedTimer timer;
  for (auto _ : state)
    timer.Run(
        [&] {
          for (int i = 0; i < batch; ++i)
            fast.Play();
        },
        [&] {
          for (int i = 0; i < batch; ++i)
            general.Play();
        },
        batch * block / kSampleRate);
  timer.Report(state, "fast", "general");
}

BENCHMARK(BM_A2WaveNet)
    ->ArgNames({"channels", "frames"})
    ->ArgsProduct({{3, 8}, {64, 2048}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
