// The fast model against the general WaveNet: both are built through the "WaveNet" parser from the
// same config and weights, the general one by writing the kernel sizes as 6.0 (which the A2 match
// refuses and the general reader accepts).
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "model/wavenet/a2_fast_model.h"
#include "model/wavenet/wavenet.h"
#include "model/wavenet/wavenet_config.h"
#include "tests/model/wavenet/a2_fixtures.h"
#include "tests/support/allocation_guard.h"

namespace {

namespace fx = kestrane::testing::a2;
using nlohmann::json;
using qor::wavenet::create_wavenet_config;
using qor::wavenet::a2_fast::A2FastModel;

constexpr std::uint32_t kSeed = 7001;

json general_path_config(int channels)
{
  json config = fx::a2_config(channels);
  for (json& k : config["layers"][0]["kernel_sizes"])
    k = double(k.get<int>());
  return config;
}

std::unique_ptr<qor::DSP> build(const json& config, const std::vector<float>& weights)
{
  return create_wavenet_config(config, 48000.0)->CreateModel(weights, 48000.0);
}

TEST(A2EquivalenceTest, ParserChoosesTheFastModelOnlyForTheShape)
{
  const std::vector<float> w3 = fx::a2_weights(3, kSeed), w8 = fx::a2_weights(8, kSeed);
  EXPECT_NE(dynamic_cast<A2FastModel<3>*>(build(fx::a2_config(3), w3).get()), nullptr);
  EXPECT_NE(dynamic_cast<A2FastModel<8>*>(build(fx::a2_config(8), w8).get()), nullptr);
  EXPECT_NE(dynamic_cast<qor::wavenet::WaveNet*>(build(general_path_config(3), w3).get()), nullptr);

  // A FiLM written as {} is inactive to the match but active to the general reader: the file is
  // built as the fast model, and weights written for the FiLM are left over.
  json film = fx::a2_config(3);
  film["layers"][0]["conv_pre_film"] = json::object();
  std::vector<float> longer = w3;
  longer.insert(longer.end(), 23 * 4 * 3, 0.0f); // per layer: 2C scale+shift rows, 2C biases
  EXPECT_THROW(
      {
        try {
          build(film, longer);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "A2FastModel: weight stream has 276 trailing bytes");
          throw;
        }
      },
      std::runtime_error);
}

template <int C> void expect_same_as_general()
{
  SCOPED_TRACE(testing::Message() << C << " channels, seed " << kSeed);
  const std::vector<float> weights = fx::a2_weights(C, kSeed);
  auto fast = build(fx::a2_config(C), weights);
  auto general = build(general_path_config(C), weights);
  ASSERT_NE(dynamic_cast<A2FastModel<C>*>(fast.get()), nullptr);
  EXPECT_EQ(fast->WarmUpSampleCount(), general->WarmUpSampleCount());

  // Warm-up on reset at 0, then a signal in different random block splits for each model.
  fast->Reset(48000.0, 2048);
  general->Reset(48000.0, 2048);
  const std::vector<double> input = fx::a2_signal(12000, kSeed + 1);
  const std::vector<double> a = fx::run_in_random_blocks(*fast, input, 2048, kSeed + 2);
  const std::vector<double> b = fx::run_in_random_blocks(*general, input, 700, kSeed + 3);
  double worst = 0.0, energy = 0.0;
  for (std::size_t t = 0; t < a.size(); ++t) {
    worst = std::max(worst, std::abs(a[t] - b[t]));
    energy += b[t] * b[t];
  }
  const double rms = std::sqrt(energy / double(b.size()));
  ASSERT_GT(rms, 0.05);
  EXPECT_LT(worst, 1e-5 * std::max(1.0, 10 * rms)) << "rms " << rms;

  // Both settle to the same output for a constant input.
  const double level = 0.3;
  double settled_fast = 0.0, settled_general = 0.0;
  fast->WarmUp(&level, &settled_fast);
  general->WarmUp(&level, &settled_general);
  EXPECT_NEAR(settled_fast, settled_general, 1e-5);
}

TEST(A2EquivalenceTest, FastModelSoundsLikeTheGeneralWaveNet)
{
  expect_same_as_general<3>();
  expect_same_as_general<8>();
}

} // namespace
