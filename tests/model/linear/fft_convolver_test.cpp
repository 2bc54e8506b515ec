#include "model/linear/fft_convolver.h"

#include <gtest/gtest.h>
#include <sstream>
#include <tuple>

#include "model/linear/linear.h"
#include "tests/model/linear/linear_test_support.h"

namespace {

using qor::Linear;
using qor::linear::LinearImplementation;
using namespace linear_test;

struct StageShape {
  int start, block_size, partitions;
  bool operator==(const StageShape&) const = default;
};

std::ostream& operator<<(std::ostream& os, const StageShape& s)
{
  return os << "(" << s.start << ", " << s.block_size << ", " << s.partitions << ")";
}

TEST(FftConvolverTest, StageSchedule)
{
  struct Case {
    int R;
    int head;
    std::vector<StageShape> stages;
  };
  const Case cases[] = {
      {100, 100, {}},
      {1500, 128, {{128, 128, 3}, {512, 256, 2}, {1024, 512, 1}}},
      {8192, 128, {{128, 128, 3}, {512, 256, 2}, {1024, 512, 2}, {2048, 1024, 2}, {4096, 2048, 2}}},
      {10000,
       64,
       {{64, 64, 3}, {256, 128, 2}, {512, 256, 2}, {1024, 512, 2}, {2048, 1024, 2}, {4096, 2048, 2}, {8192, 4096, 1}}},
      {300, 128, {{128, 128, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "R " << c.R);
    Linear model(1, 1, c.R, false, std::vector<float>(static_cast<size_t>(c.R), 0.5f), -1.0, LinearImplementation::Fft);
    model.Reset(48000, 64);
    const auto& conv = *model.GetFftConvolver();
    EXPECT_EQ(conv.first_partition, c.head);
    std::vector<StageShape> shapes;
    for (const auto& s : conv.stage_list) {
      shapes.push_back({s.start, s.block_size, s.partitions});
      EXPECT_EQ(s.fft_size, 2 * s.block_size);
      EXPECT_EQ(s.bins, s.block_size + 1);
      EXPECT_EQ(s.is_first, &s == &conv.stage_list.front());
      // Later stages start gathering half a block in.
      EXPECT_EQ(s.stage_channels[0].fill, s.is_first ? 0 : s.block_size / 2);
    }
    EXPECT_EQ(shapes, c.stages);
    int largest = c.head;
    for (const auto& s : c.stages)
      largest = std::max(largest, s.block_size);
    EXPECT_EQ(conv.ring_size, 4 * largest);
  }
}

TEST(FftConvolverTest, WarmUpStepsAreTheOutputForABlockOfOnes)
{
  // R = 1500 ends inside the last stage's only partition, so its steps see a short partition.
  auto rng = seeded(31);
  const auto h = random_signal(rng, 1500);
  Linear model(1, 1, 1500, false, h, -1.0, LinearImplementation::Fft);
  const auto& conv = *model.GetFftConvolver();
  for (const auto& stage : conv.stage_list) {
    SCOPED_TRACE(testing::Message() << "stage at " << stage.start);
    const int bh = stage.block_size;
    for (int t = 0; t < 2 * bh - 1; ++t) {
      double expected = 0.0;
      for (int p = 0; p < stage.partitions; ++p)
        for (int m = std::max(0, t - bh + 1); m <= std::min(bh - 1, t); ++m) {
          const int index = stage.start + p * bh + m;
          if (index < 1500)
            expected += h[static_cast<size_t>(index)];
        }
      ASSERT_NEAR(stage.warm_up_steps[0][static_cast<size_t>(t)], expected, 1e-9) << "t " << t;
    }
  }
}

// The FFT path against a double-precision direct convolution computed here, for responses that
// exercise a head only, a short last partition, power-of-two schedules and the largest table rows,
// over random splits with blocks of 1 frame and of the maximum size.
class FftAgainstDirect : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(FftAgainstDirect, MatchesTheReferenceForAnySplit)
{
  const auto [R, outputs] = GetParam();
  const int max_block = 2048;
  auto rng = seeded(static_cast<unsigned>(R * 10 + outputs));
  const int responses = outputs == 2 ? 2 : 1;
  auto weights = random_signal(rng, static_cast<size_t>(responses * R));
  // A decaying response, like a cabinet's, so that late partitions carry small values too.
  for (int r = 0; r < responses; ++r)
    for (int t = 0; t < R; ++t)
      weights[static_cast<size_t>(r * R + t)] *= static_cast<float>(std::exp(-3.0 * t / R));
  const size_t n = static_cast<size_t>(3 * R + 5000);
  const auto noise = random_signal(rng, n);
  const std::vector<double> x(noise.begin(), noise.end());

  Linear fft(1, outputs, R, false, weights, -1.0, LinearImplementation::Fft);
  fft.Reset(48000, max_block);
  Linear direct(1, outputs, R, false, weights, -1.0, LinearImplementation::Direct);
  direct.Reset(48000, max_block);
  const auto blocks = random_blocks(rng, max_block);
  const auto y_fft = run_blocks(fft, {x}, blocks);
  const auto y_direct = run_blocks(direct, {x}, {max_block, 1, 513});
  for (int j = 0; j < outputs; ++j) {
    const std::vector<float> h(weights.begin() + (responses == 1 ? 0 : j) * R,
                               weights.begin() + ((responses == 1 ? 0 : j) + 1) * R);
    const auto expected = reference_convolution(h, x);
    // Single-precision rounding grows with the square root of the length.
    const double tolerance = 2e-6 * std::sqrt(static_cast<double>(R)) * max_abs(expected);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_NEAR(y_fft[static_cast<size_t>(j)][i], expected[i], tolerance) << "FFT, output " << j << " frame " << i;
      ASSERT_NEAR(y_direct[static_cast<size_t>(j)][i], expected[i], tolerance)
          << "direct, output " << j << " frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FftAgainstDirect,
                         ::testing::Combine(::testing::Values(100, 1500, 8192, 10000), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           std::ostringstream name;
                           name << "R" << std::get<0>(info.param) << "_out" << std::get<1>(info.param);
                           return name.str();
                         });

// Process works through a block in runs between stage events and makes a run's product slices in
// one go, so the split of the input into blocks changes which slices it makes; the output must
// not change by a single bit (an offline render equals the live one), with or without a warm-up.
TEST(FftConvolverTest, TheSplitIntoBlocksChangesNoBit)
{
  struct Case {
    int R;
    int channels;
    double level; // warm-up level, 0 for none
  };
  const Case cases[] = {{1500, 1, 0.0}, {10000, 2, 0.25}, {50000, 1, -0.5}};
  const int max_block = 2048;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "R " << c.R << ", " << c.channels << " channels, level " << c.level);
    auto rng = seeded(static_cast<unsigned>(c.R + c.channels));
    const auto h = random_signal(rng, static_cast<size_t>(c.R), 0.2f);
    const size_t n = static_cast<size_t>(2 * c.R + 3000);
    std::vector<std::vector<double>> x;
    for (int ch = 0; ch < c.channels; ++ch) {
      const auto noise = random_signal(rng, n);
      x.emplace_back(noise.begin(), noise.end());
    }
    const std::vector<std::vector<int>> splits = {{1}, {max_block}, random_blocks(rng, max_block), {63, 1, 130}};
    std::vector<std::vector<std::vector<double>>> outputs;
    for (const auto& blocks : splits) {
      Linear model(c.channels, c.channels, c.R, false, h, -1.0, LinearImplementation::Fft);
      model.Reset(48000, max_block);
      if (c.level != 0.0) {
        const std::vector<double> levels(static_cast<size_t>(c.channels), c.level);
        std::vector<double> settled(static_cast<size_t>(c.channels));
        model.WarmUp(levels.data(), settled.data());
      }
      outputs.push_back(run_blocks(model, x, blocks));
    }
    for (size_t split = 1; split < splits.size(); ++split)
      for (int ch = 0; ch < c.channels; ++ch)
        for (size_t i = 0; i < n; ++i)
          ASSERT_EQ(outputs[split][static_cast<size_t>(ch)][i], outputs[0][static_cast<size_t>(ch)][i])
              << "split " << split << ", channel " << ch << ", frame " << i;
  }
}

TEST(FftConvolverTest, TwoSharedChannelsKeepSeparateState)
{
  // 2 in, 2 out, one response: each input must see only its own history.
  auto rng = seeded(99);
  const int R = 3000;
  const auto h = random_signal(rng, R, 0.1f);
  Linear model(2, 2, R, false, h, -1.0, LinearImplementation::Fft);
  model.Reset(48000, 256);
  ASSERT_EQ(model.GetFftConvolver()->output_rings.size(), 2u);
  auto a = random_signal(rng, 8000);
  std::vector<double> left(a.begin(), a.end()), right(8000, 0.0);
  right[10] = 1.0;
  const auto y = run_blocks(model, {left, right}, {256, 1, 100});
  const auto expected_left = reference_convolution(h, left);
  const auto expected_right = reference_convolution(h, right);
  for (size_t i = 0; i < 8000; ++i) {
    ASSERT_NEAR(y[0][i], expected_left[i], 1e-4) << i;
    ASSERT_NEAR(y[1][i], expected_right[i], 1e-6) << i;
  }
}

TEST(FftConvolverTest, LongCabinetAtTheLargestRow)
{
  // 2 s at 48 kHz: the last row, whose final stage holds many partitions of 8192.
  auto rng = seeded(96000);
  const int R = 96000;
  auto h = random_signal(rng, R, 0.5f);
  for (int t = 0; t < R; ++t)
    h[static_cast<size_t>(t)] *= static_cast<float>(std::exp(-4.0 * t / R));
  Linear model(1, 1, R, false, h, -1.0);
  model.Reset(48000, 2048);
  ASSERT_EQ(model.ActiveImplementation(), LinearImplementation::Fft);
  const size_t n = 120000;
  std::vector<double> x(n, 0.0);
  for (size_t i : {0u, 4321u, 60000u})
    x[i] = 1.0;
  const auto y = run_blocks(model, {x}, random_blocks(rng, 2048, 32));
  std::vector<double> expected(n, 0.0); // the sum of three shifted copies of h
  for (size_t at : {0u, 4321u, 60000u})
    for (size_t t = 0; t < static_cast<size_t>(R) && at + t < n; ++t)
      expected[at + t] += h[t];
  for (size_t i = 0; i < n; ++i)
    ASSERT_NEAR(y[0][i], expected[i], 2e-5) << i;
}

} // namespace
