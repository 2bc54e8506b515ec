// Linear model speed against its peers, and the load time of a long WAV cabinet.
//
// Peers (benchmark only, never linked into the product): zita-convolver for the convolution,
// FFTW for the real FFT. Both sides are timed side by side (paired_timing.h): "kestrane_x" and
// "zita_x" (or "fftw_x") are real-time factors at 48 kHz, "ratio" ours over the peer's. Run with
// --benchmark_repetitions=10 and take the medians.
//
// Each benchmark pins its thread to its core before it builds anything, so the threads started
// afterwards inherit the one core: zita-convolver's worker threads for its longer partitions run
// there too, and each side gets one core for all of its work. Those threads may still be working
// on their partitions when our side's batch begins, which wall time would charge to us, so the
// convolution pair charges CPU time instead (CpuSplitTimer): ours is the benchmark thread's during
// our batches (our convolution runs on it alone), zita-convolver's all the rest of the process's.
// zita-convolver is configured as a host period would use it: its quantum and smallest partition
// equal the block, which gives it no latency for whole blocks; it runs synchronously
// (process(true)). The Linear model adds no latency for blocks of any size and split.
//
// Every figure is for one input and one output at 48 kHz, the response a decaying noise.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <fftw3.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>
#include <zita-convolver.h>

#include "bench/paired_timing.h"
#include "model/linear/linear.h"
#include "model/linear/real_fft.h"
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

std::vector<float> noise_block(int block)
{
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> x(static_cast<size_t>(block));
  for (auto& v : x)
    v = dist(rng);
  return x;
}

double cpu_seconds(clockid_t clock)
{
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// PairedTimer's alternation and counters, with each side charged its CPU time: ours the calling
// thread's during our batches, the peer everything else the process spends while it runs.
class CpuSplitTimer {
public:
  CpuSplitTimer()
      : start(cpu_seconds(CLOCK_PROCESS_CPUTIME_ID))
  {
  }
  template <class Ours, class Peer> void Run(Ours&& ours, Peer&& peer, double audio_seconds)
  {
    if (ours_first)
      TimeOurs(ours);
    peer();
    if (!ours_first)
      TimeOurs(ours);
    ours_first = !ours_first;
    audio += audio_seconds;
  }
  void Report(benchmark::State& state, const std::string& our_name, const std::string& peer_name) const
  {
    const double peer_seconds = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - start - ours_seconds;
    state.counters[our_name + "_x"] = audio / ours_seconds;
    state.counters[peer_name + "_x"] = audio / peer_seconds;
    state.counters["ratio"] = peer_seconds / ours_seconds;
  }

private:
  template <class F> void TimeOurs(F& f)
  {
    const double t0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    f();
    ours_seconds += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - t0;
  }
  double start;
  double ours_seconds = 0.0;
  double audio = 0.0;
  bool ours_first = true;
};

// The Linear model as the engine runs a cabinet: implementation "auto", reset for the block.
class KestraneConvolution {
public:
  KestraneConvolution(int length, int block, qor::linear::LinearImplementation impl)
      : model(1, 1, length, false, cabinet_response(length, 1), -1.0, impl)
      , in(static_cast<size_t>(block))
      , out(static_cast<size_t>(block))
      , block(block)
  {
    model.Reset(kRate, block);
    const auto x = noise_block(block);
    std::copy(x.begin(), x.end(), in.begin());
  }
  void Run(long long blocks)
  {
    double* ip[] = {in.data()};
    double* op[] = {out.data()};
    for (long long b = 0; b < blocks; ++b) {
      model.Process(ip, op, block);
      benchmark::DoNotOptimize(out.data());
    }
  }
  const qor::Linear& Model() const { return model; }

private:
  qor::Linear model;
  std::vector<double> in, out;
  int block;
};

class ZitaConvolution {
public:
  ZitaConvolution(int length, int block)
      : owner(new Convproc)
      , in(noise_block(block))
      , block(block)
  {
    auto h = cabinet_response(length, 1);
    const unsigned minpart = std::max<unsigned>(Convproc::MINPART, static_cast<unsigned>(block));
    ok = owner->configure(1, 1, static_cast<uint32_t>(length), static_cast<uint32_t>(block), minpart, Convproc::MAXPART,
                          0.0f) == 0 &&
         owner->impdata_create(0, 0, 1, h.data(), 0, length) == 0 && owner->start_process(0, SCHED_OTHER) == 0;
    // A level thread that has not begun running when stop_process is called misses the stop and
    // outlives cleanup (a hang or a corrupted heap); give the threads time to start.
    usleep(100000);
  }
  ~ZitaConvolution()
  {
    // Should a level thread still miss the stop, the instance is left behind rather than freed
    // under it.
    owner->stop_process();
    for (int waited = 0; waited < 2000 && !owner->check_stop(); ++waited)
      usleep(1000);
    if (owner->check_stop()) {
      owner->cleanup();
      delete owner;
    }
  }
  bool Ok() const { return ok; }
  void Run(long long blocks)
  {
    for (long long b = 0; b < blocks; ++b) {
      std::copy(in.begin(), in.end(), owner->inpdata(0));
      owner->process(true);
      benchmark::DoNotOptimize(owner->outdata(0));
    }
  }

private:
  Convproc* owner;
  std::vector<float> in;
  int block;
  bool ok = false;
};

// args: response length, block size. Batches of 8192 frames or one block.
void BM_CabinetAgainstZita(benchmark::State& state)
{
  const int length = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  kestrane::bench::pin_to_current_core();
  KestraneConvolution ours(length, block, qor::linear::LinearImplementation::Auto);
  ZitaConvolution zita(length, block);
  if (!zita.Ok()) {
    state.SkipWithError("zita-convolver could not be configured");
    return;
  }
  const int batch = std::max(1, 8192 / block);
  CpuSplitTimer timer;
  for (auto _ : state)
    timer.Run([&] { ours.Run(batch); }, [&] { zita.Run(batch); }, batch * block / kRate);
  timer.Report(state, "kestrane", "zita");
  state.SetLabel(ours.Model().ActiveImplementation() == qor::linear::LinearImplementation::Fft ? "fft" : "direct");
}
BENCHMARK(BM_CabinetAgainstZita)
    ->ArgNames({"taps", "block"})
    ->Args({1024, 64})
    ->Args({1024, 2048})
    ->Args({8192, 64})
    ->Args({8192, 2048})
    ->Args({96000, 64})
    ->Args({96000, 2048});

// One side alone, for profiling. args: response length, block size, implementation (0 auto,
// 1 direct, 2 FFT).
void BM_Linear(benchmark::State& state)
{
  kestrane::bench::pin_to_current_core();
  const int block = static_cast<int>(state.range(1));
  KestraneConvolution ours(static_cast<int>(state.range(0)), block,
                           static_cast<qor::linear::LinearImplementation>(state.range(2)));
  for (auto _ : state)
    ours.Run(1);
  state.counters["rtf"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * block / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Linear)
    ->ArgNames({"taps", "block", "impl"})
    ->ArgsProduct({{128, 256, 1024}, {64, 2048}, {1, 2}})
    ->ArgsProduct({{8192, 96000}, {64, 2048}, {0}});

// A forward transform of a zero-padded block and an inverse, as a convolution stage makes them
// for every block of N/2 frames; "_x" counts those frames. args: transform size N.
void BM_RealFftAgainstFftw(benchmark::State& state)
{
  const int N = static_cast<int>(state.range(0));
  kestrane::bench::pin_to_current_core();
  qor::linear::RealFft ours(N);
  std::vector<float> x(static_cast<size_t>(N)), re(static_cast<size_t>(N / 2 + 1)), im(re.size()),
      y(static_cast<size_t>(N));
  const auto noise = noise_block(N / 2);
  std::copy(noise.begin(), noise.end(), x.begin());
  float* fx = fftwf_alloc_real(static_cast<size_t>(N));
  float* fy = fftwf_alloc_real(static_cast<size_t>(N));
  fftwf_complex* fX = fftwf_alloc_complex(static_cast<size_t>(N / 2 + 1));
  const fftwf_plan forward = fftwf_plan_dft_r2c_1d(N, fx, fX, FFTW_MEASURE);
  const fftwf_plan inverse = fftwf_plan_dft_c2r_1d(N, fX, fy, FFTW_MEASURE);
  std::copy(x.begin(), x.end(), fx);
  const int batch = std::max(1, 65536 / N);
  kestrane::bench::PairedTimer timer;
  for (auto _ : state)
    timer.Run(
        [&] {
          for (int i = 0; i < batch; ++i) {
            ours.ForwardZeroPadded(x.data(), re.data(), im.data());
            ours.Inverse(re.data(), im.data(), y.data());
            benchmark::DoNotOptimize(y.data());
          }
        },
        [&] {
          for (int i = 0; i < batch; ++i) {
            fftwf_execute(forward);
            fftwf_execute(inverse);
            benchmark::DoNotOptimize(fy);
          }
        },
        batch * (N / 2) / kRate);
  timer.Report(state, "kestrane", "fftw");
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(inverse);
  fftwf_free(fx);
  fftwf_free(fy);
  fftwf_free(fX);
}
BENCHMARK(BM_RealFftAgainstFftw)->ArgName("size")->RangeMultiplier(2)->Range(64, 16384);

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
