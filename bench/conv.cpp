// Throughput of the convolution primitives at WaveNet-like sizes: frames per second for one
// convolution, 8 and 16 channels, kernel 3, blocks of 64 and 2048 frames.
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

#include "model/conv.h"

namespace {

// The fixed seed gives every run the same weights, so timings from different runs compare like
// with like.
std::vector<float> random_weights(std::size_t n)
{
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> w(n);
  for (auto& x : w)
    x = dist(rng);
  return w;
}

// Times Process on a random block of frames and reports frames per second.
template <class Conv> void time_process(benchmark::State& state, Conv& conv, int channels, int frames)
{
  // Buffers are sized before the timed loop, and for the exact block that each Process call gets.
  conv.SetMaximumBufferSize(frames);
  // One column per frame; the same block is fed on every iteration, so generating it costs no
  // measured time.
  const Eigen::MatrixXf input = Eigen::MatrixXf::Random(channels, frames);
  for (auto _ : state) {
    conv.Process(input, frames);
    // Together with ClobberMemory this keeps the compiler from dropping a convolution whose output
    // nobody reads.
    benchmark::DoNotOptimize(conv.GetOutput().data());
    benchmark::ClobberMemory();
  }
  // An item is a frame, not a sample: 10 iterations of 64 frames count 640, whether for 8 or 16
  // channels.
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()) * frames, benchmark::Counter::kIsRate);
}

// Arguments: channels, block frames, groups (channels = depthwise).
void BM_DilatedConv(benchmark::State& state)
{
  const int channels = int(state.range(0));
  const int frames = int(state.range(1));
  const int groups = int(state.range(2));
  qor::DilatedConv conv;
  conv.SetSize(channels, channels, 3, true, 4, groups);
  // Kernel taps times channels squared, plus one bias per channel: 8 * 8 * 3 + 8 = 200 for 8
  // channels. The count does not depend on groups.
  const std::vector<float> w = random_weights(std::size_t(channels) * channels * 3 + channels);
  qor::WeightIterator it = w.begin();
  conv.SetWeights(it);
  time_process(state, conv, channels, frames);
}

void BM_PointwiseConv(benchmark::State& state)
{
  const int channels = int(state.range(0));
  const int frames = int(state.range(1));
  qor::PointwiseConv conv(channels, channels, true, 1);
  // With a single tap, 8 channels take 8 * 8 + 8 = 72 values.
  const std::vector<float> w = random_weights(std::size_t(channels) * channels + channels);
  qor::WeightIterator it = w.begin();
  conv.SetWeights(it);
  time_process(state, conv, channels, frames);
}

} // namespace

// Each Args list follows the order of the state.range indices; the last two rows are the depthwise
// cases, with groups equal to channels.
BENCHMARK(BM_DilatedConv)
    ->ArgNames({"channels", "frames", "groups"})
    ->Args({8, 64, 1})
    ->Args({8, 2048, 1})
    ->Args({16, 64, 1})
    ->Args({16, 2048, 1})
    ->Args({8, 64, 8})
    ->Args({16, 2048, 16});
BENCHMARK(BM_PointwiseConv)
    ->ArgNames({"channels", "frames"})
    ->Args({8, 64})
    ->Args({8, 2048})
    ->Args({16, 64})
    ->Args({16, 2048});
