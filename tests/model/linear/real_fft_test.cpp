#include "model/linear/real_fft.h"

#include <cmath>
#include <complex>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <tuple>
#include <vector>

#include "tests/support/random.h"

namespace {

using qor::linear::RealFft;
using qor::linear::SimdPath;

// An exact table of e^(-2 pi i m / N), so that the reference reduces j k mod N exactly.
struct DftTable {
  explicit DftTable(int size)
      : n(size)
      , w(static_cast<size_t>(size))
  {
    for (int m = 0; m < size; ++m)
      w[static_cast<size_t>(m)] = std::polar(1.0, -2.0 * M_PI * m / size);
  }
  std::complex<double> at(long long jk) const { return w[static_cast<size_t>(jk % n)]; }
  int n;
  std::vector<std::complex<double>> w;
};

// Bin k of the DFT of x, in double precision.
std::complex<double> dft_bin(const DftTable& table, const std::vector<float>& x, int k)
{
  std::complex<double> s = 0.0;
  for (size_t j = 0; j < x.size(); ++j)
    s += static_cast<double>(x[j]) * table.at(static_cast<long long>(j) * k);
  return s;
}

// Sample j of sum over all N bins of X[k] e^(2 pi i jk / N), X extended by Hermitian symmetry.
double inverse_dft_sample(const DftTable& table, const std::vector<std::complex<double>>& half, int j)
{
  const int N = table.n;
  double s = half[0].real() + half[static_cast<size_t>(N / 2)].real() * ((j % 2) == 0 ? 1.0 : -1.0);
  for (int k = 1; k < N / 2; ++k)
    s += 2.0 * (half[static_cast<size_t>(k)] * std::conj(table.at(static_cast<long long>(j) * k))).real();
  return s;
}

// Indices 0 ... last: all of them up to 2048, beyond that the edges and an even spread of 1024
// (each one costs N operations of the reference).
std::vector<int> indices_to_check(int last)
{
  std::vector<int> indices;
  const int step = last <= 2048 ? 1 : last / 1024;
  for (int k = 0; k <= last; k += step)
    indices.push_back(k);
  for (int k : {1, 2, 7, last - 1, last})
    indices.push_back(k);
  return indices;
}

double rms(const std::vector<float>& x)
{
  double s = 0.0;
  for (float v : x)
    s += static_cast<double>(v) * v;
  return std::sqrt(s / static_cast<double>(x.size()));
}

// Single-precision transforms err by a few units of rounding times log2 N, relative to the size of
// the spectrum (sqrt(N) x the input's RMS). The largest error measured is under 6e-7 of it.
constexpr double kRelativeTolerance = 2e-6;

class RealFftTest : public ::testing::TestWithParam<std::tuple<int, SimdPath>> {};

TEST_P(RealFftTest, MatchesTheDoubleDft)
{
  const auto [N, path] = GetParam();
  auto rng = kestrane::testing::seeded(static_cast<unsigned>(N) + (path == SimdPath::Portable ? 1u : 0u));
  RealFft fft(N, path);
  ASSERT_EQ(fft.Size(), N);
  ASSERT_EQ(fft.Bins(), N / 2 + 1);
  const DftTable table(N);
  const int half = N / 2;

  // A full input, and one whose second half is zero through both forward entries.
  const auto x = kestrane::testing::uniform_floats(rng, static_cast<size_t>(N), -1.0f, 1.0f);
  std::vector<float> padded = x;
  std::fill(padded.begin() + half, padded.end(), 0.0f);
  struct Case {
    const char* name;
    const std::vector<float>& input;
    bool zero_padded_entry;
  };
  const Case cases[] = {{"full", x, false}, {"padded", padded, false}, {"padded entry", padded, true}};
  double worst = 0.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> re(static_cast<size_t>(half + 1)), im(static_cast<size_t>(half + 1));
    if (c.zero_padded_entry)
      fft.ForwardZeroPadded(c.input.data(), re.data(), im.data());
    else
      fft.Forward(c.input.data(), re.data(), im.data());
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[static_cast<size_t>(half)], 0.0f);
    const double scale = std::sqrt(static_cast<double>(N)) * rms(c.input);
    for (int k : indices_to_check(half)) {
      const std::complex<double> expected = dft_bin(table, c.input, k);
      const double error =
          std::abs(std::complex<double>(re[static_cast<size_t>(k)], im[static_cast<size_t>(k)]) - expected) / scale;
      worst = std::max(worst, error);
      ASSERT_LT(error, kRelativeTolerance) << "bin " << k;
    }
  }

  // The inverse of a random Hermitian half spectrum.
  const auto parts = kestrane::testing::uniform_floats(rng, static_cast<size_t>(2 * (half + 1)), -1.0f, 1.0f);
  std::vector<float> re(parts.begin(), parts.begin() + half + 1), im(parts.begin() + half + 1, parts.end());
  im[0] = im[static_cast<size_t>(half)] = 0.0f;
  std::vector<std::complex<double>> spectrum(static_cast<size_t>(half + 1));
  for (int k = 0; k <= half; ++k)
    spectrum[static_cast<size_t>(k)] = {re[static_cast<size_t>(k)], im[static_cast<size_t>(k)]};
  std::vector<float> y(static_cast<size_t>(N));
  fft.Inverse(re.data(), im.data(), y.data());
  // N bins of RMS magnitude sqrt(2/3) each.
  const double scale = std::sqrt(2.0 / 3.0 * N);
  for (int j : indices_to_check(N - 1)) {
    const double error = std::abs(y[static_cast<size_t>(j)] - inverse_dft_sample(table, spectrum, j)) / scale;
    worst = std::max(worst, error);
    ASSERT_LT(error, kRelativeTolerance) << "sample " << j;
  }
  std::cout << "[ accuracy ] N " << N << ": largest error " << worst << " of the spectrum's scale" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(SizesAndPaths, RealFftTest,
                         ::testing::Combine(::testing::Values(64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768),
                                            ::testing::Values(SimdPath::Avx2, SimdPath::Portable)),
                         [](const auto& info) {
                           std::ostringstream name;
                           name << "N" << std::get<0>(info.param)
                                << (std::get<1>(info.param) == SimdPath::Avx2 ? "_avx2" : "_portable");
                           return name.str();
                         });

TEST(RealFftTest, RoundTripAndPathAgreement)
{
  // Inverse(Forward(x)) = N x, and both backends compute the same transform within rounding.
  auto rng = kestrane::testing::seeded(4242);
  for (int N : {64, 2048}) {
    SCOPED_TRACE(testing::Message() << "N " << N);
    const auto x = kestrane::testing::uniform_floats(rng, static_cast<size_t>(N), -1.0f, 1.0f);
    std::vector<std::vector<float>> spectra;
    for (SimdPath path : {SimdPath::Avx2, SimdPath::Portable}) {
      RealFft fft(N, path);
      std::vector<float> re(static_cast<size_t>(fft.Bins())), im(re.size()), y(static_cast<size_t>(N));
      fft.Forward(x.data(), re.data(), im.data());
      fft.Inverse(re.data(), im.data(), y.data());
      for (int j = 0; j < N; ++j)
        ASSERT_NEAR(y[static_cast<size_t>(j)] / N, x[static_cast<size_t>(j)], 1e-6) << j;
      re.insert(re.end(), im.begin(), im.end());
      spectra.push_back(re);
    }
    for (size_t b = 0; b < spectra[0].size(); ++b)
      ASSERT_NEAR(spectra[0][b], spectra[1][b], 2e-5 * std::sqrt(static_cast<double>(N))) << b;
  }
}

TEST(RealFftTest, RejectsSizesItCannotRun)
{
  for (int size : {0, 32, 100, 65536, -64})
    EXPECT_THAT([&] { RealFft fft(size); }, testing::ThrowsMessage<std::invalid_argument>(
                                                testing::StrEq("RealFft size must be a power of two from 64 to 32768")))
        << size;
}

} // namespace
