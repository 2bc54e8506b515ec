// Speed of the LSTM and ConvNet models at 48 kHz, with the fast tanh the program runs with.
// The "x_realtime" counter is seconds of 48 kHz audio processed per second of wall time.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "model/activations.h"
#include "model/convnet/convnet.h"
#include "model/lstm/lstm.h"

namespace {

constexpr double kRate = 48000.0;

std::vector<float> random_weights(long long count, float scale)
{
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-scale, scale);
  std::vector<float> w(static_cast<size_t>(count));
  for (auto& v : w)
    v = dist(rng);
  return w;
}

void run(benchmark::State& state, qor::DSP& model, int block)
{
  model.Reset(kRate, block);
  std::vector<double> in(static_cast<size_t>(block)), out(static_cast<size_t>(block));
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> sig(-0.5, 0.5);
  for (auto& x : in)
    x = sig(rng);
  double* ip = in.data();
  double* op = out.data();
  for (auto _ : state) {
    model.Process(&ip, &op, block);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(state.iterations()) * block;
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  state.counters["x_realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

// Args: hidden units, block frames.
void BM_LSTM(benchmark::State& state)
{
  qor::activations::switch_to_fast_tanh();
  const int hidden = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  qor::lstm::LSTM model(1, 1, 1, 1, hidden, random_weights(*qor::lstm::lstm_weight_count(1, 1, hidden, 1), 0.3f),
                        kRate);
  run(state, model, block);
}
BENCHMARK(BM_LSTM)->ArgsProduct({{16, 24}, {64, 2048}});

// Args: block frames. 16 channels, dilations 1 ... 512, Tanh, no batch norm.
void BM_ConvNet(benchmark::State& state)
{
  qor::activations::switch_to_fast_tanh();
  const int block = static_cast<int>(state.range(0));
  const std::vector<int> dilations{1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
  const auto count = *qor::convnet::convnet_weight_count(1, 1, 16, dilations, false, 1);
  qor::convnet::ConvNet model(1, 1, 16, dilations, false,
                              qor::activations::ActivationConfig(qor::activations::ActivationType::Tanh),
                              random_weights(count, 0.2f), kRate);
  run(state, model, block);
}
BENCHMARK(BM_ConvNet)->Arg(64)->Arg(2048);

} // namespace
