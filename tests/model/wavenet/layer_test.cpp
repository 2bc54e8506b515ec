/*
 * Checks one WaveNet layer from the outside: how many weights it takes, which parameter sets it
 * refuses, and what it puts out for given weights. Most tests start from the small layer that
 * basic describes and switch stages on or off. Those that run it build a Layer, hand it weights
 * through an iterator that SetWeights advances, and pass one block through process. Signals are
 * matrices with a row per channel and a column per frame. Expected outputs come from formulas,
 * hand-chosen weights or a second layer that must behave alike.
 */
#include "model/wavenet/layer.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "tests/model/wavenet/wavenet_reference.h"
#include "tests/support/random.h"

namespace {

using qor::activations::ActivationConfig;
using qor::activations::ActivationType;
using qor::activations::make_activation;
using qor::wavenet::BlendingActivation;
using qor::wavenet::FiLM;
using qor::wavenet::FiLMParams;
using qor::wavenet::GatingActivation;
using qor::wavenet::GatingMode;
using qor::wavenet::Layer;
using qor::wavenet::LayerParams;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using wavenet_reference::tanh_as_built;

// Fixes the random weights only. Eigen's Random inputs draw from std::rand, which this seed does
// not touch.
constexpr unsigned kSeed = 1106u;

// A plain tanh layer. Fields not set here keep their LayerParams defaults, and the tests rely on
// these: layer1x1 on, gating, head1x1 and FiLMs off. The secondary activation matters only once a
// test turns gating or blending on.
LayerParams basic(int channels, int bottleneck, int kernel = 3)
{
  LayerParams p;
  p.condition_size = 1;
  p.channels = channels;
  p.bottleneck = bottleneck;
  p.kernel_size = kernel;
  p.dilation = 1;
  p.activation = ActivationConfig(ActivationType::Tanh);
  p.secondary_activation = ActivationConfig(ActivationType::Sigmoid);
  p.head1x1.out_channels = channels;
  return p;
}

std::vector<float> random_values(std::mt19937& rng, std::size_t n)
{
  return kestrane::testing::uniform_floats(rng, n, -1.0f, 1.0f);
}

std::shared_ptr<qor::activations::Activation> act(ActivationType type)
{
  return make_activation(ActivationConfig(type));
}

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// kernel 3, C = B = 4, K = 1, no gating, layer1x1 with 1 group: 3 x 4 x 4 + 4, + 4, + 4 x 4 + 4.
TEST(WaveNetLayer, WeightCountIsTheSumOfItsParts)
{
  LayerParams p = basic(4, 4);
  EXPECT_EQ(Layer::WeightCount(p), 76);
  Layer layer(p);
  // Zeros are enough, since only the number of weights read is tested: 52 for the convolution, 4
  // for the mixin and 20 for layer1x1 make 76.
  std::vector<float> weights(76, 0.0f);
  qor::WeightIterator it = weights.cbegin();
  layer.SetWeights(it);
  EXPECT_EQ(it, weights.cend());

  // A FiLM reads K x W (+ W biases), doubled with shift.
  FiLMParams film{true, false, 1};
  EXPECT_EQ(FiLM::WeightCount(1, 3, film), 6);
  film.shift = true;
  EXPECT_EQ(FiLM::WeightCount(1, 3, film), 12);

  // Every optional stage adds its own share, and SetWeights reads exactly the count.
  p.gating_mode = GatingMode::GATED;
  p.head1x1 = {true, 2, 2};
  p.groups_input = 2;
  for (FiLMParams* f : {&p.conv_pre_film, &p.conv_post_film, &p.input_mixin_pre_film, &p.input_mixin_post_film,
                        &p.activation_pre_film, &p.activation_post_film, &p.layer1x1_post_film, &p.head1x1_post_film})
    *f = {true, true, 1};
  Layer full(p);
  const auto n = std::size_t(Layer::WeightCount(p));
  // Five spare values let a read that runs up to five too far stay inside the vector and show up
  // as a wrong distance.
  std::vector<float> more(n + 5, 0.0f);
  it = more.cbegin();
  full.SetWeights(it);
  EXPECT_EQ(std::size_t(it - more.cbegin()), n);
}

TEST(WaveNetLayer, ConstructorChecks)
{
  // Without layer1x1 nothing maps the 8 bottleneck channels back to the 16 of the residual, so the
  // two must be equal. Validate must report the same error as the constructor.
  LayerParams unbottled = basic(16, 8);
  unbottled.layer1x1.active = false;
  EXPECT_THAT([&] { Layer{unbottled}; },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("When layer1x1.active is false, bottleneck (8) must equal channels (16)")));
  EXPECT_THAT([&] { Layer::Validate(unbottled); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("When layer1x1.active is false, bottleneck (8) must equal channels (16)")));

  LayerParams film_without_layer1x1 = basic(4, 4);
  film_without_layer1x1.layer1x1.active = false;
  film_without_layer1x1.layer1x1_post_film.active = true;
  EXPECT_THAT(
      [&] { Layer{film_without_layer1x1}; },
      ThrowsMessage<std::invalid_argument>(StrEq("layer1x1_post_film cannot be active when layer1x1 is not active")));

  LayerParams film_without_head1x1 = basic(4, 4);
  film_without_head1x1.head1x1_post_film.active = true;
  EXPECT_THAT([&] { Layer{film_without_head1x1}; },
              ThrowsMessage<std::invalid_argument>(StrEq("Do not use post-head 1x1 FiLM if there is no head 1x1")));

  // Three input channels do not split into 2 groups. This check raises runtime_error where those
  // above raise invalid_argument, which matters to callers that catch by type.
  LayerParams bad_groups = basic(3, 3);
  bad_groups.groups_input = 2;
  EXPECT_THAT([&] { Layer{bad_groups}; },
              ThrowsMessage<std::runtime_error>(StrEq("in_channels (3) must be divisible by numGroups (2)")));
  EXPECT_THAT([&] { Layer::Validate(bad_groups); },
              ThrowsMessage<std::runtime_error>(StrEq("in_channels (3) must be divisible by numGroups (2)")));

  EXPECT_THAT(
      [] { GatingActivation(act(ActivationType::Tanh), act(ActivationType::Sigmoid), 0); },
      ThrowsMessage<std::invalid_argument>(StrEq("GatingActivation: number of input channels must be positive")));
}

TEST(WaveNetLayer, GatingAndBlendingFormulas)
{
  // The second value steers the gate: sigmoid(30) is nearly 1, sigmoid(-30) nearly 0 and
  // sigmoid(0) is 0.5. Blending -2 with its ReLU thus gives about 0 for 30, the activated value,
  // and about -2 for -30, the plain input.
  const std::vector<std::pair<float, float>> cases = {{0.5f, -1.0f}, {-2.0f, 30.0f}, {-2.0f, -30.0f}, {1.5f, 0.0f}};
  for (const auto& [a, b] : cases) {
    SCOPED_TRACE(std::to_string(a) + ", " + std::to_string(b));
    // Row 0 is the signal and row 1 its gate. The second frame holds the pair swapped, so mixing
    // up rows or frames would change a result.
    Eigen::MatrixXf z(2, 3);
    z.col(0) << a, b;
    z.col(1) << b, a;
    z.col(2) << 9.0f, 9.0f; // beyond num_frames: untouched

    Eigen::MatrixXf gated = z;
    GatingActivation gating(act(ActivationType::Tanh), act(ActivationType::Sigmoid), 1);
    gating.Apply(gated, 2);
    EXPECT_NEAR(gated(0, 0), tanh_as_built(a) * sigmoid(b), 1e-6);
    EXPECT_NEAR(gated(0, 1), tanh_as_built(b) * sigmoid(a), 1e-6);
    EXPECT_EQ(gated(0, 2), 9.0f);

    Eigen::MatrixXf blended = z;
    BlendingActivation blending(act(ActivationType::ReLU), act(ActivationType::Sigmoid), 1);
    blending.SetMaximumBufferSize(3);
    blending.Apply(blended, 2);
    const double alpha = sigmoid(b);
    EXPECT_NEAR(blended(0, 0), alpha * std::max(0.0f, a) + (1.0 - alpha) * a, 1e-6);
    EXPECT_EQ(blended(0, 2), 9.0f);
  }
}

// Runs a layer on x (C x n) and condition c (K x n).
void process(Layer& layer, const Eigen::MatrixXf& x, const Eigen::MatrixXf& c)
{
  // The maximum is set before Process runs and equals the block's own width, so one call covers
  // the whole input.
  layer.SetMaximumBufferSize(int(x.cols()));
  layer.Process(x, c, int(x.cols()));
}

TEST(WaveNetLayer, WithoutLayer1x1TheOutputIsTheInput)
{
  std::mt19937 rng(kSeed);
  LayerParams p = basic(3, 3);
  // With layer1x1 off the residual path adds nothing, so the output check below can be exact.
  // Bottleneck and channels are both 3, as this mode requires.
  p.layer1x1.active = false;
  p.gating_mode = GatingMode::BLENDED;
  Layer layer(p);
  const auto weights = random_values(rng, std::size_t(Layer::WeightCount(p)));
  qor::WeightIterator it = weights.cbegin();
  layer.SetWeights(it);
  const Eigen::MatrixXf x = Eigen::MatrixXf::Random(3, 10), c = Eigen::MatrixXf::Random(1, 10);
  process(layer, x, c);
  EXPECT_EQ(layer.GetOutput().leftCols(10), x);
  EXPECT_EQ(layer.HeadWidth(), 3);
  EXPECT_GT(layer.GetHeadOutput().leftCols(10).cwiseAbs().maxCoeff(), 0.0f);
}

// A FiLM with zero convolution weights, scale biases 1 and shift biases 0 passes the signal
// through; so a layer with every FiLM in that state equals the same layer without FiLMs.
TEST(WaveNetLayer, IdentityFiLMsChangeNothing)
{
  std::mt19937 rng(kSeed + 1);
  LayerParams plain = basic(2, 2, 2);
  plain.gating_mode = GatingMode::GATED;
  plain.head1x1 = {true, 2, 1};
  LayerParams filmed = plain;
  int film_index = 0;
  for (FiLMParams* f : {&filmed.conv_pre_film, &filmed.conv_post_film, &filmed.input_mixin_pre_film,
                        &filmed.input_mixin_post_film, &filmed.activation_pre_film, &filmed.activation_post_film,
                        &filmed.layer1x1_post_film, &filmed.head1x1_post_film})
    *f = {true, (film_index++ % 2) == 0, 1};

  const auto base_weights = random_values(rng, std::size_t(Layer::WeightCount(plain)));
  std::vector<float> film_weights = base_weights;
  // FiLM widths in order (C=2, Z=4, K=1, B=2, head 2), each conv K x rows then rows biases.
  const int widths[8] = {2, 4, 1, 4, 4, 2, 2, 2};
  for (int f = 0; f < 8; ++f) {
    const bool shift = f % 2 == 0;
    // For f = 0 the width is 2 with shift, so there are 4 rows: four zero weights, then biases 1,
    // 1, 0, 0. Even f must mean shift here just as in the loop that set the parameters.
    const int rows = shift ? 2 * widths[f] : widths[f];
    film_weights.insert(film_weights.end(), std::size_t(rows), 0.0f); // K = 1 weight per row
    for (int r = 0; r < rows; ++r)
      film_weights.push_back(r < widths[f] ? 1.0f : 0.0f);
  }
  // Stops on a wrong total before SetWeights could run past the end of the values.
  ASSERT_EQ(film_weights.size(), std::size_t(Layer::WeightCount(filmed)));

  Layer a(plain), b(filmed);
  qor::WeightIterator ia = base_weights.cbegin(), ib = film_weights.cbegin();
  a.SetWeights(ia);
  b.SetWeights(ib);
  const Eigen::MatrixXf x = Eigen::MatrixXf::Random(2, 12), c = Eigen::MatrixXf::Random(1, 12);
  process(a, x, c);
  process(b, x, c);
  EXPECT_LT((a.GetOutput().leftCols(12) - b.GetOutput().leftCols(12)).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_LT((a.GetHeadOutput().leftCols(12) - b.GetHeadOutput().leftCols(12)).cwiseAbs().maxCoeff(), 1e-6);
}

// conv_pre_film modulates what the convolution sees; the residual adds the unmodulated input.
TEST(WaveNetLayer, ConvPreFiLMLeavesTheResidualAlone)
{
  LayerParams p = basic(1, 1, 1);
  p.conv_pre_film = {true, false, 1};
  Layer layer(p);
  // conv: w 1, bias 0 | mixin 0 | layer1x1: w 1, bias 0 | FiLM: w 0, bias 2 (scales by 2)
  const std::vector<float> weights = {1, 0, 0, 1, 0, 0, 2};
  qor::WeightIterator it = weights.cbegin();
  layer.SetWeights(it);
  ASSERT_EQ(it, weights.cend());
  const Eigen::MatrixXf x = Eigen::MatrixXf::Constant(1, 4, 0.25f), c = Eigen::MatrixXf::Zero(1, 4);
  process(layer, x, c);
  // The FiLM turns 0.25 into 0.5 for the convolution, so the head gets tanh(0.5), about 0.46. The
  // output is 0.25 + 0.46 = 0.71; a residual taken after the FiLM would give about 0.96.
  for (int t = 0; t < 4; ++t) {
    EXPECT_NEAR(layer.GetOutput()(0, t), 0.25 + tanh_as_built(0.5), 1e-6);
    EXPECT_NEAR(layer.GetHeadOutput()(0, t), tanh_as_built(0.5), 1e-6);
  }
}

} // namespace
