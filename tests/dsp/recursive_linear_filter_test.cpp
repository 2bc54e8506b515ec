#include "dsp/recursive_linear_filter.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace recursive_linear_filter;

constexpr double kPi = 3.141592653589793;

enum class Kind { LowShelf, Peaking, HighShelf };

std::unique_ptr<Biquad> make(Kind kind)
{
  switch (kind) {
  case Kind::LowShelf:
    return std::make_unique<LowShelf>();
  case Kind::Peaking:
    return std::make_unique<Peaking>();
  case Kind::HighShelf:
    break;
  }
  return std::make_unique<HighShelf>();
}

// The analog prototypes of the three biquads, mapped by the bilinear transform prewarped at the
// centre frequency: the digital response at f is the analog one at s = j tan(pi f / fs) /
// tan(pi f0 / fs). Written from the prototypes, not from the coefficient formulas.
double analytic_magnitude_db(Kind kind, const BiquadSettings& s, double f)
{
  const double a = std::pow(10.0, s.gainDB / 40.0);
  const std::complex<double> p(0.0, std::tan(kPi * f / s.sampleRate) / std::tan(kPi * s.frequency / s.sampleRate));
  const double q = s.quality;
  std::complex<double> h;
  switch (kind) {
  case Kind::LowShelf:
    h = a * (p * p + std::sqrt(a) / q * p + a) / (a * p * p + std::sqrt(a) / q * p + 1.0);
    break;
  case Kind::Peaking:
    h = (p * p + p * (a / q) + 1.0) / (p * p + p / (a * q) + 1.0);
    break;
  case Kind::HighShelf:
    h = a * (a * p * p + std::sqrt(a) / q * p + 1.0) / (p * p + std::sqrt(a) / q * p + a);
    break;
  }
  return 20.0 * std::log10(std::abs(h));
}

// The filter's measured gain at an integer frequency f (Hz): one second to settle, then the
// amplitude over the next second (a whole number of periods) by correlation with sin and cos.
double measured_magnitude_db(Base& filter, double fs, double f)
{
  const int n = static_cast<int>(fs);
  std::vector<double> x(2 * n);
  for (int i = 0; i < 2 * n; ++i)
    x[i] = std::sin(2.0 * kPi * f * i / fs);
  double* in = x.data();
  const double* y = filter.Process(&in, 1, x.size())[0];
  double si = 0.0, co = 0.0;
  for (int i = n; i < 2 * n; ++i) {
    si += y[i] * std::sin(2.0 * kPi * f * i / fs);
    co += y[i] * std::cos(2.0 * kPi * f * i / fs);
  }
  return 20.0 * std::log10(2.0 * std::hypot(si, co) / n);
}

TEST(RecursiveLinearFilter, BiquadMagnitudeMatchesAnalyticResponse)
{
  struct Case {
    Kind kind;
    BiquadSettings settings;
  };
  const Case cases[] = {
      {Kind::LowShelf, {150.0, 12.0, 0.707, 48000.0}},   {Kind::LowShelf, {150.0, -20.0, 0.707, 44100.0}},
      {Kind::Peaking, {425.0, 9.0, 0.7, 48000.0}},       {Kind::Peaking, {425.0, -15.0, 1.5, 96000.0}},
      {Kind::HighShelf, {1800.0, 10.0, 0.707, 48000.0}}, {Kind::HighShelf, {1800.0, -6.0, 0.707, 44100.0}},
  };
  const double frequencies[] = {20.0, 150.0, 425.0, 1000.0, 1800.0, 5000.0, 15000.0};
  for (const auto& c : cases) {
    for (double f : frequencies) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " f0 " << c.settings.frequency
                                      << " gain " << c.settings.gainDB << " fs " << c.settings.sampleRate << " at " << f
                                      << " Hz");
      auto filter = make(c.kind);
      filter->Configure(c.settings);
      EXPECT_NEAR(measured_magnitude_db(*filter, c.settings.sampleRate, f),
                  analytic_magnitude_db(c.kind, c.settings, f), 0.01);
    }
  }
}

TEST(RecursiveLinearFilter, ShelvesAndPeakHitTheirKnownPoints)
{
  // DC, the centre frequency and Nyquist: the low shelf gives the gain, half of it, 0 dB; the
  // high shelf the reverse; the peak 0 dB, the full gain, 0 dB.
  const double fs = 48000.0, gain = 12.0;
  struct Case {
    Kind kind;
    double f0, dc, centre, nyquist;
  };
  const Case cases[] = {{Kind::LowShelf, 150.0, gain, gain / 2, 0.0},
                        {Kind::Peaking, 1000.0, 0.0, gain, 0.0},
                        {Kind::HighShelf, 1800.0, 0.0, gain / 2, gain}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    auto filter = make(c.kind);
    filter->Configure({c.f0, gain, 0.707, fs});
    const auto& b = filter->GetInputCoefficients();
    const auto& a = filter->GetOutputCoefficients();
    const double dc = (b[0] + b[1] + b[2]) / (1.0 - a[1] - a[2]);
    const double nyquist = (b[0] - b[1] + b[2]) / (1.0 + a[1] - a[2]);
    EXPECT_NEAR(20.0 * std::log10(std::abs(dc)), c.dc, 1e-9);
    EXPECT_NEAR(20.0 * std::log10(std::abs(nyquist)), c.nyquist, 1e-9);
    EXPECT_NEAR(measured_magnitude_db(*filter, fs, c.f0), c.centre, 0.01);
  }
}

// A random signal of the given length; the seed is printed so a failure can be replayed.
std::vector<double> noise(size_t frames, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(frames);
  for (auto& v : x)
    v = u(rng);
  return x;
}

TEST(RecursiveLinearFilter, HistoriesSurviveFrameAndChannelChanges)
{
  const unsigned seed = 20261221;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  const auto x = noise(192, seed);
  const BiquadSettings settings{425.0, 6.0, 0.7, 48000.0};

  // 64 then 128 frames on one channel equals one run of 192 frames.
  Peaking once, split;
  once.Configure(settings);
  split.Configure(settings);
  double* in = const_cast<double*>(x.data());
  const double* expected = once.Process(&in, 1, 192)[0];
  const std::vector<double> whole(expected, expected + 192);
  const double* head = split.Process(&in, 1, 64)[0];
  std::vector<double> joined(head, head + 64);
  double* rest = in + 64;
  const double* tail = split.Process(&rest, 1, 128)[0];
  joined.insert(joined.end(), tail, tail + 128);
  for (size_t i = 0; i < 192; ++i)
    ASSERT_EQ(joined[i], whole[i]) << i;

  // A mono signal that turns stereo halfway: channel 0 carries on, and channel 1, fed the same
  // signal, starts from channel 0's history, so both continue the one-channel run exactly. After
  // going back to one channel and to two again, channel 1 takes channel 0's history once more.
  Peaking changing;
  changing.Configure(settings);
  changing.Process(&in, 1, 64);
  double* two[2] = {in + 64, in + 64};
  double** out = changing.Process(two, 2, 64);
  for (size_t i = 0; i < 64; ++i) {
    ASSERT_EQ(out[0][i], whole[64 + i]) << i;
    ASSERT_EQ(out[1][i], whole[64 + i]) << i;
  }
  double* third = in + 128;
  changing.Process(&third, 1, 32);
  double* again[2] = {in + 160, in + 160};
  out = changing.Process(again, 2, 32);
  for (size_t i = 0; i < 32; ++i)
    ASSERT_EQ(out[1][i], whole[160 + i]) << i;
}

TEST(RecursiveLinearFilter, NaNBecomesZeroAndInfinityPasses)
{
  Peaking filter;
  filter.Configure({425.0, 6.0, 0.7, 48000.0});
  std::vector<double> x = {0.5, std::numeric_limits<double>::quiet_NaN(), 0.25, 0.0, 0.0};
  double* in = x.data();
  const double* y = filter.Process(&in, 1, x.size())[0];
  EXPECT_EQ(y[1], 0.0);
  for (double v : std::vector<double>(y, y + x.size()))
    EXPECT_TRUE(std::isfinite(v));

  HighPass pass;
  pass.SetCoefficients({1.0, 0.0}, {0.0, 0.0});
  std::vector<double> inf = {std::numeric_limits<double>::infinity()};
  double* infIn = inf.data();
  EXPECT_EQ(pass.Process(&infIn, 1, 1)[0][0], std::numeric_limits<double>::infinity());
}

TEST(RecursiveLinearFilter, DCBlockerDecaysAConstantToZero)
{
  const double fs = 48000.0;
  const double k = 1.0 / (10.0 * kPi / fs + 1.0);
  HighPass blocker;
  blocker.SetCoefficients({k, -k}, {0.0, k});
  std::vector<double> x(fs * 2, 0.8);
  double* in = x.data();
  const double* y = blocker.Process(&in, 1, x.size())[0];
  EXPECT_NEAR(y[0], 0.8 * k, 1e-15);
  EXPECT_LT(std::abs(y[x.size() - 1]), 1e-9);
}

} // namespace
