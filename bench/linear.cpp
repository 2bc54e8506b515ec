// Linear model speed: direct convolution, the partitioned FFT path, and the same responses through
// zita-convolver for comparison; plus the load time of a long WAV cabinet.
//
// Every figure is for one input and one output at 48 kHz. "rtf" is the real-time factor: seconds
// of audio processed per second of CPU time (process CPU time, so zita-convolver's helper threads
// are counted too). zita-convolver runs synchronously (process(true)) with its quantum equal to the
// block size; note that it adds one block of latency where the Linear model adds none.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sched.h>
#include <unistd.h>
#include <vector>
#include <zita-convolver.h>

#include "model/linear/linear.h"
#include "model/loader.h"

namespace {

constexpr double kRate = 48000.0;

std::vector<float> cabinet_response(int length, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> h(static_cast<size_t>(length));
  for (int t = 0; t < length; ++t)
    h[static_cast<size_t>(t)] = dist(rng) * static_cast<float>(std::exp(-5.0 * t / length));
  return h;
}

void set_rtf(benchmark::State& state, int block)
{
  state.counters["rtf"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * block / kRate, benchmark::Counter::kIsRate);
}

// args: response length, block size, implementation (1 direct, 2 FFT)
void BM_Linear(benchmark::State& state)
{
  const int length = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  const auto impl = static_cast<qor::linear::LinearImplementation>(state.range(2));
  qor::Linear model(1, 1, length, false, cabinet_response(length, 1), -1.0, impl);
  model.Reset(kRate, block);
  std::vector<double> in(static_cast<size_t>(block)), out(static_cast<size_t>(block));
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> dist(-0.5, 0.5);
  for (auto& x : in)
    x = dist(rng);
  double* ip[] = {in.data()};
  double* op[] = {out.data()};
  for (auto _ : state) {
    model.Process(ip, op, block);
    benchmark::DoNotOptimize(out.data());
  }
  set_rtf(state, block);
}

// args: response length, block size
void BM_Zita(benchmark::State& state)
{
  const int length = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  auto h = cabinet_response(length, 1);
  // Heap-held: see the stop below.
  auto* owner = new Convproc;
  Convproc& conv = *owner;
  const unsigned minpart = std::max<unsigned>(Convproc::MINPART, static_cast<unsigned>(block));
  if (conv.configure(1, 1, static_cast<uint32_t>(length), static_cast<uint32_t>(block), minpart, Convproc::MAXPART,
                     0.0f) != 0 ||
      conv.impdata_create(0, 0, 1, h.data(), 0, length) != 0 || conv.start_process(0, SCHED_OTHER) != 0) {
    state.SkipWithError("zita-convolver could not be configured");
    delete owner;
    return;
  }
  // A level thread that has not begun running when stop_process is called misses the stop and
  // outlives cleanup (a hang or a corrupted heap); give the threads time to start.
  usleep(100000);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> in(static_cast<size_t>(block));
  for (auto& x : in)
    x = dist(rng);
  for (auto _ : state) {
    std::copy(in.begin(), in.end(), conv.inpdata(0));
    conv.process(true);
    benchmark::DoNotOptimize(conv.outdata(0));
  }
  set_rtf(state, block);
  // Should a level thread still miss the stop, the instance is left behind rather than freed
  // under it.
  conv.stop_process();
  for (int waited = 0; waited < 2000 && !conv.check_stop(); ++waited)
    usleep(1000);
  if (conv.check_stop()) {
    conv.cleanup();
    delete owner;
  }
}

void LinearArgs(benchmark::internal::Benchmark* b)
{
  for (int block : {64, 2048})
    b->Args({1024, block, 1});
  for (int length : {8192, 96000})
    for (int block : {64, 2048})
      b->Args({length, block, 2});
  b->ArgNames({"taps", "block", "impl"})->MeasureProcessCPUTime();
}

void ZitaArgs(benchmark::internal::Benchmark* b)
{
  for (int length : {1024, 8192, 96000})
    for (int block : {64, 2048})
      b->Args({length, block});
  b->ArgNames({"taps", "block"})->MeasureProcessCPUTime();
}

BENCHMARK(BM_Linear)->Apply(LinearArgs);
BENCHMARK(BM_Zita)->Apply(ZitaArgs);

// A 5 s, 96 kHz, 24-bit stereo cabinet: read, built and reset to 48 kHz (resampled) as the
// engine does before the first block.
void put(std::ofstream& f, uint32_t v, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::filesystem::path write_long_wav()
{
  const auto path = std::filesystem::temp_directory_path() / ("bench_linear_" + std::to_string(getpid()) + ".wav");
  const uint32_t rate = 96000, frames = 5 * rate, channels = 2, align = channels * 3;
  std::ofstream f(path, std::ios::binary);
  f.write("RIFF", 4);
  put(f, 4 + 24 + 8 + frames * align, 4);
  f.write("WAVEfmt ", 8);
  put(f, 16, 4);
  put(f, 1, 2);
  put(f, channels, 2);
  put(f, rate, 4);
  put(f, rate * align, 4);
  put(f, align, 2);
  put(f, 24, 2);
  f.write("data", 4);
  put(f, frames * align, 4);
  const auto left = cabinet_response(static_cast<int>(frames), 3),
             right = cabinet_response(static_cast<int>(frames), 4);
  for (uint32_t i = 0; i < frames; ++i) {
    put(f, static_cast<uint32_t>(static_cast<int32_t>(left[i] * 8388607.0f)), 3);
    put(f, static_cast<uint32_t>(static_cast<int32_t>(right[i] * 8388607.0f)), 3);
  }
  return path;
}

void BM_LoadWav5s96kStereo(benchmark::State& state)
{
  const auto path = write_long_wav();
  const double host_rate = static_cast<double>(state.range(0));
  for (auto _ : state) {
    auto model = qor::load_model(path);
    model->Reset(host_rate, 2048);
    benchmark::DoNotOptimize(model.get());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadWav5s96kStereo)->ArgName("host_rate")->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

} // namespace
