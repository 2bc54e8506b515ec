#include "plugin/resampling_stage.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/allocation_guard.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The encapsulated function of a pass-through model that counts its calls.
struct PassThrough {
  int calls = 0;
  int channels = 1;
  EncapsulatedProcess Function()
  {
    return [this](double** in, double** out, int frames) {
      ++calls;
      for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
          out[c][i] = in[c][i];
    };
  }
};

// Runs a mono signal through a 1-in 1-out stage in blocks of `block` frames.
std::vector<double> run(ResamplingStage<1, 1>& stage, const std::vector<double>& signal, int block)
{
  PassThrough model;
  const auto function = model.Function();
  std::vector<double> out(signal.size());
  for (size_t start = 0; start < signal.size(); start += block) {
    const int n = static_cast<int>(std::min<size_t>(block, signal.size() - start));
    double* in = const_cast<double*>(signal.data() + start);
    double* o = out.data() + start;
    stage.Process(&in, &o, n, function);
  }
  return out;
}

struct RatePair {
  double host, model;
  int prePopulation;    // the zero host frames pushed at Reset
  double measuredDelay; // of impulses through a pass-through model, host frames
  int latency;          // reported: the measured delay rounded to the nearest frame
};
// Each resampler puts its output one of its own input frames behind the frames it reads, so the
// real delay is 2 to 3 host frames longer than the pre-population: P + 1 + host / model rate.
const RatePair kRatePairs[] = {
    {44100, 48000, 27, 28.919, 29}, {48000, 44100, 29, 31.088, 31},  {96000, 48000, 42, 45.000, 45},
    {88200, 48000, 39, 41.838, 42}, {48000, 96000, 22, 23.500, 24},  {32000, 48000, 24, 25.667, 26},
    {57600, 44100, 32, 34.306, 34}, {48000, 192000, 18, 19.255, 19},
};

// The delay of the stage measured with impulses, in host frames. A resampler's delay depends on
// where an impulse falls between the two rates' sample grids, so impulses at every such phase
// (211 frames apart, a prime beyond every period of the pairs here) are averaged; each one's
// delay is the first moment of its response, which for a band-limited response is its true centre
// even between two samples.
double measured_delay(double host, double model)
{
  constexpr int kSpacing = 211, kImpulses = 300, kStart = 200;
  ResamplingStage<1, 1> stage(model);
  stage.Reset(host, 64);
  std::vector<double> impulses(kStart + kSpacing * kImpulses + 400, 0.0);
  for (int k = 0; k < kImpulses; ++k)
    impulses[kStart + k * kSpacing] = 1.0;
  const auto out = run(stage, impulses, 64);
  double sum = 0.0;
  for (int k = 0; k < kImpulses; ++k) {
    const int at = kStart + k * kSpacing;
    double moment = 0.0, area = 0.0;
    for (int i = at - kSpacing / 2; i < at + kSpacing / 2; ++i) {
      moment += static_cast<double>(i - at) * out[static_cast<size_t>(i)];
      area += out[static_cast<size_t>(i)];
    }
    sum += moment / area;
  }
  return sum / kImpulses;
}

// The latency a host compensates is the real delay, measured with impulses, to the nearest frame.
TEST(ResamplingStage, ReportsTheMeasuredDelayRoundedToTheNearestFrame)
{
  for (const auto& pair : kRatePairs) {
    SCOPED_TRACE(testing::Message() << "host " << pair.host << " model " << pair.model);
    ResamplingStage<1, 1> stage(pair.model);
    stage.Reset(pair.host, 2048);
    const double delay = measured_delay(pair.host, pair.model);
    std::printf("host %6.0f Hz, model %6.0f Hz: pre-populated %d frames, measured delay %.3f frames, latency "
                "reported %d frames\n",
                pair.host, pair.model, stage.GetPrePopulation(), delay, stage.GetLatency());
    EXPECT_EQ(stage.GetPrePopulation(), pair.prePopulation);
    EXPECT_NEAR(delay, pair.measuredDelay, 0.005);
    EXPECT_NEAR(stage.GetDelay(), delay, 0.005) << "the stage's own figure";
    EXPECT_EQ(stage.GetLatency(), pair.latency);
    EXPECT_LE(std::abs(stage.GetLatency() - delay), 0.5);
  }
  ResamplingStage<1, 1> stage(48000.0);
  stage.Reset(44100.0, 2048);
  EXPECT_EQ(stage.GetModelCapacity(), 2230);
}

TEST(ResamplingStage, EveryBlockSizeYieldsExactlyTheFramesAsked)
{
  const unsigned seed = 4242;
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  for (const auto& pair : kRatePairs) {
    SCOPED_TRACE(testing::Message() << "host " << pair.host << " model " << pair.model << " seed " << seed);
    ResamplingStage<1, 2> stage(pair.model);
    stage.Reset(pair.host, 2048);
    PassThrough model;
    model.channels = 1;
    const EncapsulatedProcess function = [](double** in, double** out, int frames) {
      for (int i = 0; i < frames; ++i)
        out[0][i] = out[1][i] = in[0][i];
    };
    std::vector<double> in(2048), left(2048), right(2048);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& v : in)
      v = u(rng);
    double* i0 = in.data();
    double* out[2] = {left.data(), right.data()};
    resampling_diagnostics::Shortfall shortfall;
    resampling_diagnostics::take_shortfall(shortfall);
    for (int n = 1; n <= 2048; ++n)
      stage.Process(&i0, out, n, function);
    std::uniform_int_distribution<int> size(1, 2048);
    for (int k = 0; k < 500; ++k)
      stage.Process(&i0, out, size(rng), function);
    EXPECT_FALSE(resampling_diagnostics::take_shortfall(shortfall)) << shortfall_message(shortfall);
  }
}

TEST(ResamplingStage, ConstantStaysConstant)
{
  for (const auto& pair : kRatePairs) {
    SCOPED_TRACE(testing::Message() << "host " << pair.host << " model " << pair.model);
    ResamplingStage<1, 1> stage(pair.model);
    stage.Reset(pair.host, 256);
    // Long enough that both rings wrap around at least once.
    const std::vector<double> constant(3 * 65536, 0.7);
    const auto out = run(stage, constant, 256);
    for (size_t i = 200; i < out.size(); ++i)
      ASSERT_NEAR(out[i], 0.7, 0.7 * 2e-4) << i;
  }
}

// RMS of a over [from, to).
double rms(const std::vector<double>& a, size_t from, size_t to)
{
  double sum = 0.0;
  for (size_t i = from; i < to; ++i)
    sum += a[i] * a[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(ResamplingStage, SineRoundTripKeepsItsLevel)
{
  for (auto [host, model] : {std::pair{44100.0, 48000.0}, std::pair{48000.0, 44100.0}}) {
    for (double f : {100.0, 1000.0, 10000.0}) {
      SCOPED_TRACE(testing::Message() << "host " << host << " model " << model << " sine " << f);
      ResamplingStage<1, 1> stage(model);
      stage.Reset(host, 64);
      std::vector<double> sine(static_cast<size_t>(host));
      for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5 * std::sin(2.0 * kPi * f * static_cast<double>(i) / host);
      const auto out = run(stage, sine, 64);
      const double ratioDb = 20.0 * std::log10(rms(out, 4410, out.size()) / rms(sine, 4410, sine.size()));
      EXPECT_NEAR(ratioDb, 0.0, 0.05);
    }
  }
}

TEST(ResamplingStage, SameResetOnlyClearsNewBlockSizeRebuilds)
{
  ResamplingStage<1, 1> stage(48000.0);
  stage.Reset(44100.0, 512);
  const std::vector<double> noise = [] {
    std::vector<double> v(1000);
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-1, 1);
    for (auto& x : v)
      x = u(rng);
    return v;
  }();
  run(stage, noise, 300);
  // Same values: the history is silence again, the latency stays.
  stage.Reset(44100.0, 512);
  EXPECT_EQ(stage.GetLatency(), 29);
  const auto afterClear = run(stage, std::vector<double>(400, 0.0), 400);
  for (double v : afterClear)
    ASSERT_EQ(v, 0.0);
  // A new block size rebuilds: the output equals that of a fresh stage.
  stage.Reset(44100.0, 256);
  ResamplingStage<1, 1> fresh(48000.0);
  fresh.Reset(44100.0, 256);
  EXPECT_EQ(run(stage, noise, 256), run(fresh, noise, 256));
}

TEST(ResamplingStage, ZeroFramesReturnAtOnce)
{
  // Host below the model rate: right after Reset the input side needs no more frames, so a pass
  // loop on zero frames would never finish.
  ResamplingStage<1, 1> stage(48000.0);
  stage.Reset(44100.0, 2048);
  PassThrough model;
  stage.Process(nullptr, nullptr, 0, model.Function());
  EXPECT_EQ(model.calls, 0);
}

TEST(ResamplingStage, RejectsRatesAndBlocksItCannotRun)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double host, model;
    int block;
  };
  const Case cases[] = {
      {0.0, 48000.0, 2048},  {-44100.0, 48000.0, 2048}, {nan, 48000.0, 2048},     {inf, 48000.0, 2048},
      {1e12, 48000.0, 2048}, {500.0, 48000.0, 2048},    {44100.0, 0.0, 2048},     {44100.0, nan, 2048},
      {44100.0, 1e9, 2048},  {44100.0, 48000.0, -1},    {1000.0, 768000.0, 2048}, {767999.0, 768000.0, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "host " << c.host << " model " << c.model << " block " << c.block);
    ResamplingStage<1, 1> stage(c.model);
    if (std::isfinite(c.model) && c.model > 1000.0 && c.model < 768000.0) {
      stage.Reset(c.model == 48000.0 ? 44100.0 : 48000.0, 512);
    }
    const int before = stage.GetLatency();
    EXPECT_THROW(stage.Reset(c.host, c.block), std::invalid_argument);
    EXPECT_EQ(stage.GetLatency(), before);
  }
  // The edges of the range work.
  for (auto [host, model] : {std::pair{1000.0, 8000.0}, std::pair{768000.0, 44100.0}, std::pair{8000.0, 192000.0}}) {
    SCOPED_TRACE(testing::Message() << "host " << host << " model " << model);
    ResamplingStage<1, 1> stage(model);
    EXPECT_NO_THROW(stage.Reset(host, 2048));
    resampling_diagnostics::Shortfall shortfall;
    resampling_diagnostics::take_shortfall(shortfall);
    run(stage, std::vector<double>(8192, 0.25), 2048);
    EXPECT_FALSE(resampling_diagnostics::take_shortfall(shortfall)) << shortfall_message(shortfall);
  }
}

TEST(ResamplingStage, TheShortfallLineNamesBothCounts)
{
  resampling_diagnostics::Shortfall shortfall;
  shortfall.got = 3;
  shortfall.expected = 64;
  EXPECT_EQ(resampling_diagnostics::shortfall_message(shortfall),
            "Did not yield enough samples (3) to provide the required output buffer (expected64)! Filling with last "
            "sample...");
}

TEST(ResamplingStage, ProcessAllocatesNothing)
{
  ResamplingStage<2, 2> stage(48000.0);
  stage.Reset(44100.0, 64);
  const EncapsulatedProcess function = [](double** in, double** out, int frames) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i)
        out[c][i] = in[c][i];
  };
  std::vector<double> a(64, 0.1), b(64, 0.2), x(64), y(64);
  double* in[2] = {a.data(), b.data()};
  double* out[2] = {x.data(), y.data()};
  stage.Process(in, out, 64, function);
  EXPECT_EQ(kestrane::testing::count_allocations([&] {
              for (int i = 0; i < 200; ++i)
                stage.Process(in, out, 1 + i % 64, function);
            }),
            0u);
}

} // namespace
