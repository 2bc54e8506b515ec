// Linear model speed against its peers, and the load time of a long WAV cabinet.
//
// Peers (benchmark only, never linked into the product): zita-convolver for the convolution,
// FFTW for the real FFT.
//
// How the figures are made, so that the ratio is the figure:
// - Each benchmark first pins its thread to one core, the first of the process's affinity mask
//   (so `taskset -c N bench_linear` chooses it). Threads started afterwards inherit the mask:
//   zita-convolver's worker threads for its longer partitions run on that same core, and the
//   process CPU time counts them, so each side gets one core for all of its work.
// - Both sides run in the same process on the same input, in alternating order, 11 times; the
//   counters are medians: `kestrane` and `peer` (real-time factor, seconds of audio per CPU
//   second, or nanoseconds per transform pair) and `ratio` (the median of peer time / our time
//   over the repetitions: above 1 means Kestrane is faster).
// - zita-convolver is configured as it is used live: its quantum and smallest partition equal
//   the block, which gives it no latency for whole blocks; it runs synchronously
//   (process(true)), so every block's work is done within the call. The Linear model adds no
//   latency for blocks of any size and split.
// Every figure is for one input and one output at 48 kHz, the response a decaying noise.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <fftw3.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sched.h>
#include <unistd.h>
#include <vector>
#include <zita-convolver.h>

#include "model/linear/linear.h"
#include "model/linear/real_fft.h"
#include "model/loader.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kRepetitions = 11;
// CPU time of one measurement of our side; the peer's follows from the same amount of work.
constexpr double kMeasurementSeconds = 0.04;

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

// Pins the calling thread to the first core of its affinity mask; returns the core, or -1.
int pin_to_one_core()
{
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) != 0)
    return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &mask)) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      return sched_setaffinity(0, sizeof(one), &one) == 0 ? cpu : -1;
    }
  return -1;
}

double process_cpu_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <class Work> double cpu_seconds_of(Work&& work, long long units)
{
  const double start = process_cpu_seconds();
  work(units);
  return process_cpu_seconds() - start;
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Paired {
  double ours_seconds; // per unit of work, median
  double peer_seconds;
  double ratio; // median of peer / ours
};

// Runs both sides on the same number of work units, alternating which goes first.
template <class Ours, class Peer> Paired run_paired(Ours&& ours, Peer&& peer)
{
  ours(1);
  peer(1);
  long long units = 1;
  while (cpu_seconds_of(ours, units) < kMeasurementSeconds / 4)
    units *= 2;
  units *= 4;
  std::vector<double> ours_s, peer_s, ratios;
  for (int rep = 0; rep < kRepetitions; ++rep) {
    double a, b;
    if (rep % 2 == 0) {
      a = cpu_seconds_of(ours, units);
      b = cpu_seconds_of(peer, units);
    } else {
      b = cpu_seconds_of(peer, units);
      a = cpu_seconds_of(ours, units);
    }
    ours_s.push_back(a / static_cast<double>(units));
    peer_s.push_back(b / static_cast<double>(units));
    ratios.push_back(b / a);
  }
  return {median(ours_s), median(peer_s), median(ratios)};
}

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

// args: response length, block size. Counters: real-time factors and their ratio.
void BM_CabinetAgainstZita(benchmark::State& state)
{
  const int length = static_cast<int>(state.range(0));
  const int block = static_cast<int>(state.range(1));
  const int core = pin_to_one_core();
  KestraneConvolution ours(length, block, qor::linear::LinearImplementation::Auto);
  ZitaConvolution zita(length, block);
  if (!zita.Ok()) {
    state.SkipWithError("zita-convolver could not be configured");
    return;
  }
  Paired result{};
  for (auto _ : state)
    result = run_paired([&](long long n) { ours.Run(n); }, [&](long long n) { zita.Run(n); });
  const double audio = block / kRate;
  state.counters["kestrane"] = audio / result.ours_seconds;
  state.counters["peer"] = audio / result.peer_seconds;
  state.counters["ratio"] = result.ratio;
  state.counters["core"] = core;
  state.SetLabel(ours.Model().ActiveImplementation() == qor::linear::LinearImplementation::Fft ? "fft" : "direct");
}
BENCHMARK(BM_CabinetAgainstZita)
    ->ArgNames({"taps", "block"})
    ->Args({1024, 64})
    ->Args({1024, 2048})
    ->Args({8192, 64})
    ->Args({8192, 2048})
    ->Args({96000, 64})
    ->Args({96000, 2048})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One side alone, for profiling. args: response length, block size, implementation (0 auto,
// 1 direct, 2 FFT).
void BM_Linear(benchmark::State& state)
{
  pin_to_one_core();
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

// A forward transform of a zero-padded block and an inverse, as a convolution stage makes them.
// args: transform size. Counters: nanoseconds per pair and the ratio.
void BM_RealFftAgainstFftw(benchmark::State& state)
{
  const int N = static_cast<int>(state.range(0));
  const int core = pin_to_one_core();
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
  Paired result{};
  for (auto _ : state)
    result = run_paired(
        [&](long long n) {
          for (long long i = 0; i < n; ++i) {
            ours.ForwardZeroPadded(x.data(), re.data(), im.data());
            ours.Inverse(re.data(), im.data(), y.data());
            benchmark::DoNotOptimize(y.data());
          }
        },
        [&](long long n) {
          for (long long i = 0; i < n; ++i) {
            fftwf_execute(forward);
            fftwf_execute(inverse);
            benchmark::DoNotOptimize(fy);
          }
        });
  state.counters["kestrane_ns"] = 1e9 * result.ours_seconds;
  state.counters["peer_ns"] = 1e9 * result.peer_seconds;
  state.counters["ratio"] = result.ratio;
  state.counters["core"] = core;
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(inverse);
  fftwf_free(fx);
  fftwf_free(fy);
  fftwf_free(fX);
}
BENCHMARK(BM_RealFftAgainstFftw)
    ->ArgName("size")
    ->RangeMultiplier(2)
    ->Range(64, 16384)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
