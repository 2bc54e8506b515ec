// Resampling speed and cleanliness: a host at 44.1 kHz running a 48 kHz pass-through model, so
// every block goes 44.1 -> 48 kHz and back, through ResamplingQOR's Lanczos stage and, for
// comparison, through two libsoxr stream resamplers at their default quality (benchmark only).
//
// BM_RoundTrip times both round trips side by side (paired_timing.h), blocks of 64 frames in
// batches of 8: "kestrane_x" and "soxr_x" are seconds of host audio per second of processing,
// "ratio" the first over the second. "residual_db" (the *_Residual benchmarks, run once) is the level of everything in
// the round trip's output that is not the 1 kHz input sine, relative to that sine: least-squares
// fit of the sine (and DC) over one second after the start-up, RMS of what is left.
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <soxr.h>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "bench/paired_timing.h"
#include "plugin/resampling_qor.h"

namespace {

constexpr double kHostRate = 44100.0;
constexpr double kModelRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kPi = 3.141592653589793;

// A round trip through ResamplingQOR around the base class's pass-through Process.
class LanczosRoundTrip {
public:
  explicit LanczosRoundTrip(int channels)
      : mWrapper(std::make_unique<qor::DSP>(channels, channels, kModelRate), kHostRate)
  {
  }
  void Process(double** in, double** out, int frames) { mWrapper.Process(in, out, frames); }

private:
  ResamplingQOR mWrapper;
};

// The same round trip through two libsoxr stream resamplers, split-channel doubles.
class SoxrRoundTrip {
public:
  explicit SoxrRoundTrip(int channels)
  {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_S, SOXR_FLOAT64_S);
    soxr_error_t error = nullptr;
    mUp = soxr_create(kHostRate, kModelRate, channels, &error, &io, nullptr, nullptr);
    if (error != nullptr)
      throw std::runtime_error(error);
    mDown = soxr_create(kModelRate, kHostRate, channels, &error, &io, nullptr, nullptr);
    if (error != nullptr)
      throw std::runtime_error(error);
    mModel.assign(channels, std::vector<double>(4 * kBlock));
  }
  ~SoxrRoundTrip()
  {
    soxr_delete(mUp);
    soxr_delete(mDown);
  }
  // Returns the host frames produced (libsoxr's output count varies while it fills).
  size_t Process(double** in, double** out, int frames)
  {
    double* model[2] = {mModel[0].data(), mModel.back().data()};
    size_t used = 0, made = 0, used2 = 0, produced = 0;
    soxr_process(mUp, in, static_cast<size_t>(frames), &used, model, mModel[0].size(), &made);
    // The model is a pass-through: its output is its input buffer.
    soxr_process(mDown, model, made, &used2, out, static_cast<size_t>(4 * kBlock), &produced);
    return produced;
  }

private:
  soxr_t mUp = nullptr;
  soxr_t mDown = nullptr;
  std::vector<std::vector<double>> mModel;
};

struct Block {
  explicit Block(int channels)
      : in(channels, std::vector<double>(kBlock))
      , out(channels, std::vector<double>(4 * kBlock))
  {
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < kBlock; ++i)
        in[c][i] = 0.5 * std::sin(2.0 * kPi * 1000.0 * i / kHostRate + c);
    inPointers = {in[0].data(), in.back().data()};
    outPointers = {out[0].data(), out.back().data()};
  }
  std::vector<std::vector<double>> in, out;
  std::vector<double*> inPointers, outPointers;
};

void BM_RoundTrip(benchmark::State& state)
{
  constexpr int kBatch = 16;
  kestrane::bench::pin_to_current_core();
  const int channels = static_cast<int>(state.range(0));
  LanczosRoundTrip lanczos(channels);
  SoxrRoundTrip soxr(channels);
  Block block(channels);
  kestrane::bench::PairedTimer timer;
  for (auto _ : state)
    timer.Run(
        [&] {
          for (int i = 0; i < kBatch; ++i) {
            lanczos.Process(block.inPointers.data(), block.outPointers.data(), kBlock);
            benchmark::DoNotOptimize(block.out[0][0]);
          }
        },
        [&] {
          for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(soxr.Process(block.inPointers.data(), block.outPointers.data(), kBlock));
            benchmark::DoNotOptimize(block.out[0][0]);
          }
        },
        kBatch * kBlock / kHostRate);
  timer.Report(state, "kestrane", "soxr");
}
BENCHMARK(BM_RoundTrip)->ArgName("channels")->Arg(1)->Arg(2);

// Level of y minus its best fit a sin + b cos + dc at 1 kHz over [from, from + 44100), in dB
// relative to the fitted sine. One second holds exactly 1000 periods, so the three basis
// functions are orthogonal and the fit is three projections.
double residual_db(const std::vector<double>& y, size_t from)
{
  const size_t n = static_cast<size_t>(kHostRate);
  double s = 0.0, c = 0.0, dc = 0.0;
  for (size_t i = from; i < from + n; ++i) {
    const double w = 2.0 * kPi * 1000.0 * static_cast<double>(i) / kHostRate;
    s += y[i] * std::sin(w);
    c += y[i] * std::cos(w);
    dc += y[i];
  }
  s *= 2.0 / n;
  c *= 2.0 / n;
  dc /= n;
  double residual = 0.0;
  for (size_t i = from; i < from + n; ++i) {
    const double w = 2.0 * kPi * 1000.0 * static_cast<double>(i) / kHostRate;
    const double e = y[i] - (s * std::sin(w) + c * std::cos(w) + dc);
    residual += e * e;
  }
  const double sineRms = std::hypot(s, c) / std::sqrt(2.0);
  return 20.0 * std::log10(std::sqrt(residual / n) / sineRms);
}

// Two seconds of a 0.5-amplitude 1 kHz sine through the round trip, in blocks of 64 frames.
template <class Trip> std::vector<double> sine_round_trip(Trip& trip)
{
  const size_t total = 2 * static_cast<size_t>(kHostRate);
  std::vector<double> in(total), out;
  for (size_t i = 0; i < total; ++i)
    in[i] = 0.5 * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(i) / kHostRate);
  std::vector<double> block(4 * kBlock);
  for (size_t start = 0; start + kBlock <= total; start += kBlock) {
    double* i = in.data() + start;
    double* o = block.data();
    if constexpr (std::is_same_v<Trip, SoxrRoundTrip>) {
      const size_t produced = trip.Process(&i, &o, kBlock);
      out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(produced));
    } else {
      trip.Process(&i, &o, kBlock);
      out.insert(out.end(), block.begin(), block.begin() + kBlock);
    }
  }
  return out;
}

void BM_LanczosRoundTrip_Residual(benchmark::State& state)
{
  double db = 0.0;
  for (auto _ : state) {
    LanczosRoundTrip trip(1);
    db = residual_db(sine_round_trip(trip), static_cast<size_t>(kHostRate / 2));
  }
  state.counters["residual_db"] = db;
}
BENCHMARK(BM_LanczosRoundTrip_Residual)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SoxrRoundTrip_Residual(benchmark::State& state)
{
  double db = 0.0;
  for (auto _ : state) {
    SoxrRoundTrip trip(1);
    db = residual_db(sine_round_trip(trip), static_cast<size_t>(kHostRate / 2));
  }
  state.counters["residual_db"] = db;
}
BENCHMARK(BM_SoxrRoundTrip_Residual)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
