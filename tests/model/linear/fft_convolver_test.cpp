#include "model/linear/fft_convolver.h"

#include <gtest/gtest.h>
#include <sstream>
#include <tuple>

#include "model/linear/linear.h"
#include "tests/model/linear/linear_test_support.h"

namespace qor::linear {

// For the test messages.
std::ostream& operator<<(std::ostream& os, const FftStagePlan& s)
{
  return os << "(" << s.start << ", " << s.block_size << " x " << s.partitions << (s.spread ? ", spread)" : ")");
}

} // namespace qor::linear

namespace {

using qor::Linear;
using qor::linear::FftPlan;
using qor::linear::FftStagePlan;
using qor::linear::LinearImplementation;
using qor::linear::SimdPath;
using namespace linear_test;

// Selects the kernels' backend for the models built in a scope.
class ScopedSimdPath {
public:
  explicit ScopedSimdPath(SimdPath path)
      : previous(qor::linear::preferred_simd_path())
  {
    qor::linear::set_preferred_simd_path(path);
  }
  ~ScopedSimdPath() { qor::linear::set_preferred_simd_path(previous); }

private:
  SimdPath previous;
};

TEST(FftConvolverTest, PlansCoverTheResponseWithoutLatency)
{
  // Each stage's output is due `start` frames after its block's first sample, which leaves at
  // least the block (bursts) or twice the block (spread) for its work.
  for (int max_block : {1, 64, 512, 2048, 8192}) {
    for (int R : {1, 31, 33, 63, 64, 65, 100, 300, 1024, 1025, 1500, 4096, 8192, 10000, 48000, 96000, 240001}) {
      SCOPED_TRACE(testing::Message() << "R " << R << ", max block " << max_block);
      const FftPlan plan = qor::linear::plan_fft_partitions(R, max_block);
      ASSERT_GE(plan.head, 1);
      ASSERT_LE(plan.head, R);
      long long covered = plan.head;
      int previous_block = 0;
      for (const auto& stage : plan.stages) {
        SCOPED_TRACE(testing::Message() << stage);
        EXPECT_EQ(stage.start, covered);
        EXPECT_LT(stage.start, R);
        EXPECT_GT(stage.block_size, previous_block);
        EXPECT_EQ(stage.block_size & (stage.block_size - 1), 0);
        EXPECT_GE(stage.block_size, 32);
        EXPECT_LE(stage.block_size, 8192);
        EXPECT_GE(stage.partitions, 1);
        EXPECT_EQ(stage.spread, stage.block_size > std::max(max_block, 1024));
        EXPECT_GE(stage.start, (stage.spread ? 2 : 1) * stage.block_size);
        covered += static_cast<long long>(stage.partitions) * stage.block_size;
        previous_block = stage.block_size;
      }
      EXPECT_GE(covered, R);
      if (!plan.stages.empty()) { // the last partition is not all padding
        EXPECT_LT(covered - plan.stages.back().block_size, R);
      }
    }
  }
  // Responses shorter than the smallest block are all head.
  EXPECT_EQ(qor::linear::plan_fft_partitions(20, 2048).head, 20);
  EXPECT_TRUE(qor::linear::plan_fft_partitions(20, 2048).stages.empty());
}

TEST(FftConvolverTest, TheConvolverFollowsItsPlan)
{
  for (int max_block : {64, 2048}) {
    for (int R : {100, 1500, 10000}) {
      SCOPED_TRACE(testing::Message() << "R " << R << ", max block " << max_block);
      Linear model(1, 2, R, false, std::vector<float>(static_cast<size_t>(2 * R), 0.5f), -1.0,
                   LinearImplementation::Fft);
      model.Reset(48000, max_block);
      const auto plan = qor::linear::plan_fft_partitions(R, max_block);
      const auto& conv = *model.GetFftConvolver();
      EXPECT_EQ(conv.first_partition, plan.head);
      ASSERT_EQ(conv.stage_list.size(), plan.stages.size());
      for (size_t i = 0; i < plan.stages.size(); ++i) {
        const auto& s = conv.stage_list[i];
        EXPECT_EQ((FftStagePlan{s.start, s.block_size, s.partitions, s.spread}), plan.stages[i]);
        EXPECT_EQ(s.fft_size, 2 * s.block_size);
        EXPECT_EQ(s.fft.Size(), s.fft_size);
        EXPECT_EQ(s.bins, s.block_size + 1);
        EXPECT_GE(s.ring_size, s.start + 2 * s.block_size);
        EXPECT_EQ(s.ring_size & (s.ring_size - 1), 0);
        ASSERT_EQ(s.stage_channels.size(), 2u);
        // Spread stages start gathering half a block in.
        EXPECT_EQ(s.stage_channels[0].fill, s.spread ? s.block_size / 2 : 0);
      }
    }
  }
}

TEST(FftConvolverTest, WarmUpStepsAreTheOutputForABlockOfOnes)
{
  // R = 1500 ends inside the last stage's last partition, so its steps see a short partition.
  auto rng = seeded(31);
  const auto h = random_signal(rng, 1500);
  Linear model(1, 1, 1500, false, h, -1.0, LinearImplementation::Fft);
  const auto& conv = *model.GetFftConvolver();
  ASSERT_FALSE(conv.stage_list.empty());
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

// y[i] = sum over the impulses (at, a) of a h[i - at]: the exact convolution of a sparse input.
std::vector<double> sparse_reference(const std::vector<float>& h,
                                     const std::vector<std::pair<size_t, double>>& impulses, size_t n)
{
  std::vector<double> y(n, 0.0);
  for (const auto& [at, a] : impulses)
    for (size_t t = 0; t < h.size() && at + t < n; ++t)
      y[at + t] += a * h[t];
  return y;
}

// The FFT path (and, for responses short enough, the direct one) against a double-precision
// direct convolution, over random splits with blocks of 1 frame up to the largest block: a head
// only, both sides of the head length, short last partitions, and long cabinets whose stages
// spread their products. Long responses get a sparse input, whose reference is cheap; every
// stage still sees full spectra.
class FftAgainstDirect : public ::testing::TestWithParam<std::tuple<int, int, int, SimdPath>> {};

TEST_P(FftAgainstDirect, MatchesTheReferenceForAnySplit)
{
  const auto [R, outputs, max_block, path] = GetParam();
  const ScopedSimdPath scoped(path);
  auto rng = seeded(static_cast<unsigned>(R * 10 + outputs + max_block));
  const int responses = outputs == 2 ? 2 : 1;
  auto weights = random_signal(rng, static_cast<size_t>(responses * R));
  // A decaying response, like a cabinet's, so that late partitions carry small values too.
  for (int r = 0; r < responses; ++r)
    for (int t = 0; t < R; ++t)
      weights[static_cast<size_t>(r * R + t)] *= static_cast<float>(std::exp(-3.0 * t / R));
  const bool dense = R <= 10000;
  const size_t n = static_cast<size_t>(dense ? 3 * R + 5000 : R + 30000);
  std::vector<double> x(n, 0.0);
  std::vector<std::pair<size_t, double>> impulses;
  if (dense) {
    const auto noise = random_signal(rng, n);
    x.assign(noise.begin(), noise.end());
  } else {
    std::uniform_int_distribution<size_t> where(0, n - 1);
    std::uniform_real_distribution<double> level(-1.0, 1.0);
    for (int i = 0; i < 150; ++i) {
      const size_t at = where(rng);
      const double a = static_cast<float>(level(rng));
      x[at] += a;
      impulses.emplace_back(at, a);
    }
  }

  Linear fft(1, outputs, R, false, weights, -1.0, LinearImplementation::Fft);
  fft.Reset(48000, max_block);
  const auto y_fft = run_blocks(fft, {x}, random_blocks(rng, max_block));
  std::vector<std::vector<double>> y_direct;
  if (dense) {
    Linear direct(1, outputs, R, false, weights, -1.0, LinearImplementation::Direct);
    direct.Reset(48000, max_block);
    y_direct = run_blocks(direct, {x}, {max_block, 1, std::max(1, max_block / 3)});
  }
  for (int j = 0; j < outputs; ++j) {
    const std::vector<float> h(weights.begin() + (responses == 1 ? 0 : j) * R,
                               weights.begin() + ((responses == 1 ? 0 : j) + 1) * R);
    const auto expected = dense ? reference_convolution(h, x) : sparse_reference(h, impulses, n);
    // Single-precision rounding grows with the square root of the length.
    const double tolerance = 2e-6 * std::sqrt(static_cast<double>(R)) * max_abs(expected);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_NEAR(y_fft[static_cast<size_t>(j)][i], expected[i], tolerance) << "FFT, output " << j << " frame " << i;
      if (dense) {
        ASSERT_NEAR(y_direct[static_cast<size_t>(j)][i], expected[i], tolerance)
            << "direct, output " << j << " frame " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FftAgainstDirect,
                         ::testing::Combine(::testing::Values(1, 63, 64, 65, 100, 1500, 8192, 10000, 96000),
                                            ::testing::Values(1, 2), ::testing::Values(64, 2048),
                                            ::testing::Values(SimdPath::Avx2)),
                         [](const auto& info) {
                           std::ostringstream name;
                           name << "R" << std::get<0>(info.param) << "_out" << std::get<1>(info.param) << "_block"
                                << std::get<2>(info.param);
                           return name.str();
                         });

// The portable kernels, which a build without AVX2 runs, on the same checks.
INSTANTIATE_TEST_SUITE_P(Portable, FftAgainstDirect,
                         ::testing::Combine(::testing::Values(65, 1500, 10000, 96000), ::testing::Values(1),
                                            ::testing::Values(64, 2048), ::testing::Values(SimdPath::Portable)),
                         [](const auto& info) {
                           std::ostringstream name;
                           name << "R" << std::get<0>(info.param) << "_block" << std::get<2>(info.param);
                           return name.str();
                         });

// Process works through a call in runs between stage events and makes a run's product slices in
// one go, so the split of the input into blocks changes which slices it makes; the output must
// not change by a single bit (an offline render equals the live one), with or without a warm-up.
TEST(FftConvolverTest, TheSplitIntoBlocksChangesNoBit)
{
  struct Case {
    int R;
    int channels;
    double level; // warm-up level, 0 for none
    int max_block;
    SimdPath path;
  };
  const Case cases[] = {{1500, 1, 0.0, 2048, SimdPath::Avx2},
                        {10000, 2, 0.25, 2048, SimdPath::Avx2},
                        {50000, 1, -0.5, 2048, SimdPath::Avx2},
                        {50000, 1, 0.5, 64, SimdPath::Avx2},
                        {10000, 1, 0.0, 256, SimdPath::Portable}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "R " << c.R << ", " << c.channels << " channels, level " << c.level
                                    << ", max block " << c.max_block
                                    << (c.path == SimdPath::Portable ? ", portable" : ""));
    const ScopedSimdPath scoped(c.path);
    auto rng = seeded(static_cast<unsigned>(c.R + c.channels + c.max_block));
    const auto h = random_signal(rng, static_cast<size_t>(c.R), 0.2f);
    const size_t n = static_cast<size_t>(2 * c.R + 3000);
    std::vector<std::vector<double>> x;
    for (int ch = 0; ch < c.channels; ++ch) {
      const auto noise = random_signal(rng, n);
      x.emplace_back(noise.begin(), noise.end());
    }
    const std::vector<std::vector<int>> splits = {{1},
                                                  {c.max_block},
                                                  random_blocks(rng, c.max_block),
                                                  {std::min(63, c.max_block), 1, std::min(130, c.max_block)}};
    std::vector<std::vector<std::vector<double>>> outputs;
    for (const auto& blocks : splits) {
      Linear model(c.channels, c.channels, c.R, false, h, -1.0, LinearImplementation::Fft);
      model.Reset(48000, c.max_block);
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
  for (const auto& stage : model.GetFftConvolver()->stage_list)
    ASSERT_EQ(stage.stage_channels.size(), 2u);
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

TEST(FftConvolverTest, LongCabinetThroughAuto)
{
  // 2 s at 48 kHz: a last stage of many partitions, spread over the frames after its blocks.
  auto rng = seeded(96000);
  const int R = 96000;
  auto h = random_signal(rng, R, 0.5f);
  for (int t = 0; t < R; ++t)
    h[static_cast<size_t>(t)] *= static_cast<float>(std::exp(-4.0 * t / R));
  Linear model(1, 1, R, false, h, -1.0);
  model.Reset(48000, 2048);
  ASSERT_EQ(model.ActiveImplementation(), LinearImplementation::Fft);
  ASSERT_TRUE(model.GetFftConvolver()->stage_list.back().spread);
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
