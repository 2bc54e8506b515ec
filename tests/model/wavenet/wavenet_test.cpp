/*
 * Checks WaveNet models built from JSON and a flat weight list, chiefly by comparing their output
 * with the double precision reference. One random shape feeds both sides: to_json produces the
 * model's config, and the reference reads the same weights. Models compared with the reference
 * have warm-up on reset turned off, because the reference starts from zero history. Other tests
 * cover weight counts, construction errors, receptive fields, warm-up and its cache, condition
 * models, file loading and allocations. FakeCondition and CountingWaveNet record calls that the
 * output alone wouldn't reveal.
 */
#include "model/wavenet/wavenet.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/loader.h"
#include "tests/model/wavenet/wavenet_reference.h"
#include "tests/support/allocation_guard.h"
#include "tests/support/channel_buffers.h"
#include "tests/support/random.h"

namespace {

namespace ref = wavenet_reference;
using nlohmann::json;
using qor::wavenet::HeadParams;
using qor::wavenet::LayerArrayParams;
using qor::wavenet::WaveNet;
using qor::wavenet::WaveNetConfig;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Tests that draw random shapes add their own small offset, so each has a different but repeatable
// sequence.
constexpr unsigned kSeed = 1107u;

std::vector<float> random_weights(std::mt19937& rng, std::size_t n)
{
  return kestrane::testing::uniform_floats(rng, n, -0.5f, 0.5f);
}

// Goes through the same two steps for every test: parse the JSON into a config object, then let
// that object create the model from the weights.
std::unique_ptr<qor::DSP> build(const json& config, std::vector<float> weights, double rate = 48000.0)
{
  auto parsed = qor::wavenet::create_wavenet_config(config, rate);
  return parsed->CreateModel(std::move(weights), rate);
}

// Parses a config without building a model, for tests that call the WaveNet constructor
// themselves.
WaveNetConfig read(const json& config)
{
  WaveNetConfig c;
  qor::wavenet::read_wavenet_config(c, config, -1.0);
  return c;
}

// Runs a model over `input` (channels x T) in the given block sizes.
Eigen::MatrixXd run(qor::DSP& model, const Eigen::MatrixXd& input, const std::vector<int>& blocks)
{
  // The blocks must not add up to more than T, or the pointers would run past the buffers; if they
  // add up to less, the remaining output stays zero. Nothing is reset here, so the model continues
  // from whatever state it is in.
  const int T = int(input.cols());
  std::vector<std::vector<double>> in(std::size_t(model.InChannels())), out(std::size_t(model.OutChannels()));
  for (int c = 0; c < model.InChannels(); ++c)
    for (int t = 0; t < T; ++t)
      in[std::size_t(c)].push_back(input(c, t));
  for (auto& channel : out)
    channel.assign(std::size_t(T), 0.0);
  int start = 0;
  for (int n : blocks) {
    // The channel pointers are made anew for each block, moved forward by the frames already
    // processed.
    std::vector<double*> in_ptrs = kestrane::testing::channel_pointers(in, std::size_t(start));
    std::vector<double*> out_ptrs = kestrane::testing::channel_pointers(out, std::size_t(start));
    model.Process(in_ptrs.data(), out_ptrs.data(), n);
    start += n;
  }
  Eigen::MatrixXd y(model.OutChannels(), T);
  for (int c = 0; c < model.OutChannels(); ++c)
    for (int t = 0; t < T; ++t)
      y(c, t) = out[std::size_t(c)][std::size_t(t)];
  return y;
}

// Draws block sizes from 1 to max_block and cuts the last one so that the sum is exactly total.
// With total 10 and max_block 8, draws of 6 and 7 give {6, 4}.
std::vector<int> random_split(std::mt19937& rng, int total, int max_block)
{
  std::vector<int> blocks;
  while (total > 0) {
    const int n = std::min(total, std::uniform_int_distribution<int>(1, max_block)(rng));
    blocks.push_back(n);
    total -= n;
  }
  return blocks;
}

void dump_on_failure(const std::string& name, const Eigen::MatrixXd& got, const Eigen::MatrixXd& want)
{
  const std::string path = ::testing::TempDir() + name + ".csv";
  std::ofstream out(path);
  // One row per frame, with the model's value and the reference's value side by side for each
  // channel.
  for (Eigen::Index t = 0; t < got.cols(); ++t) {
    for (Eigen::Index c = 0; c < got.rows(); ++c)
      out << got(c, t) << "," << want(c, t) << ",";
    out << "\n";
  }
  std::printf("signals written to %s (model, reference per channel)\n", path.c_str());
}

// Every option the configuration offers, on random small models, against the per-sample
// reference over random block splits (and over blocks longer than the maximum).
TEST(WaveNet, MatchesThePerSampleReferenceOverRandomBlockSplits)
{
  std::mt19937 rng = kestrane::testing::seeded(kSeed);
  constexpr int kFrames = 300;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const ref::ModelShape shape = ref::random_shape(rng);
    // The count comes from the reference, so the build below also checks that the model expects
    // the same number of weights.
    const std::vector<float> weights = random_weights(rng, ref::weight_count(shape));
    const json config = ref::to_json(shape);
    std::unique_ptr<qor::DSP> model;
    ASSERT_NO_THROW(model = build(config, weights)) << config.dump();

    // Eigen's Random draws values in [-1, 1] from std::rand and not from rng, so the input has no
    // influence on which shapes are drawn.
    Eigen::MatrixXd input = Eigen::MatrixXd::Random(shape.in_channels, kFrames);
    ref::Cursor cursor{&weights, 0};
    const Eigen::MatrixXd want = ref::Model(shape, cursor).Apply(input);
    // The reference has to use up the whole list; otherwise the two sides would not be reading the
    // same weights.
    ASSERT_EQ(cursor.position, weights.size());

    const int max_block = std::uniform_int_distribution<int>(1, 64)(rng);
    // Must come before Reset, which would otherwise warm the model up and leave it with a history
    // the reference doesn't have.
    model->SetWarmUpOnReset(false);
    model->Reset(48000.0, max_block);
    const Eigen::MatrixXd got = run(*model, input, random_split(rng, kFrames, max_block));
    // A block longer than the maximum is run in pieces, never past the buffers.
    model->Reset(48000.0, max_block);
    // Two blocks of 150 frames, while max_block is at most 64. The Reset just before clears the
    // history left by the first run, so the same expected signal applies.
    const Eigen::MatrixXd long_blocks = run(*model, input, {kFrames / 2, kFrames - kFrames / 2});

    // The allowed error grows with the reference's peak, since the model works in float: a peak of
    // 4 allows 2e-4 * 5 = 1e-3.
    const double tolerance = 2e-4 * (1.0 + want.cwiseAbs().maxCoeff());
    const double error = (got - want).cwiseAbs().maxCoeff();
    EXPECT_LT(error, tolerance) << config.dump();
    EXPECT_LT((long_blocks - want).cwiseAbs().maxCoeff(), tolerance);
    if (error >= tolerance)
      dump_on_failure("wavenet_trial_" + std::to_string(trial), got, want);
  }
}

// A minimal array with one kernel size and one activation for all its layers. Gating, FiLM, groups
// and the 1x1 options are left to the parser's defaults.
json one_array(int channels, int head_size, std::vector<int> dilations, int kernel = 3)
{
  return json{{"input_size", 1},   {"condition_size", 1},    {"channels", channels},  {"head_size", head_size},
              {"head_bias", true}, {"dilations", dilations}, {"kernel_size", kernel}, {"activation", "Tanh"}};
}

// With kernel 3 the default dilations reach back 2 + 4 + 8 = 14 frames, a number several tests
// below rely on.
json one_array_config(std::vector<int> dilations = {1, 2, 4})
{
  return {{"head_scale", 1.0}, {"layers", {one_array(2, 1, dilations)}}};
}

// Finds the number of weights a config needs by growing the list (small configs only).
std::size_t needed_weights(const json& config)
{
  // Tries 0, 1, 2 and so on until a build succeeds. Too few weights are recognised by the words
  // "expects more" in the message; any other error is passed on, since more weights wouldn't cure
  // it and the loop would never end.
  for (std::size_t n = 0;; ++n)
    try {
      build(config, std::vector<float>(n, 0.1f));
      return n;
    } catch (const std::runtime_error& e) {
      if (std::string(e.what()).find("expects more") == std::string::npos)
        throw;
    }
}

std::unique_ptr<qor::DSP> build_random(const json& config, unsigned seed)
{
  std::mt19937 rng(seed);
  return build(config, random_weights(rng, needed_weights(config)));
}

// A condition model with a simple, known output. It counts resets and warm-ups, and it refuses
// blocks longer than its last Reset allowed.
class FakeCondition : public qor::DSP {
public:
  FakeCondition(int in, int out, int warm_up, bool direct)
      : qor::DSP(in, out, -1.0)
      , warm_up(warm_up)
      , direct(direct)
  {
  }
  // The two values given to the constructor decide how the owning WaveNet warms up: how many
  // frames this model needs, and whether it can settle directly.
  int WarmUpSampleCount() const override { return warm_up; }
  bool HasDirectWarmUp() const override { return direct; }
  // Sized only by Reset, as a composite model is: Process beyond it is an error.
  void Reset(double rate, int frames) override
  {
    ++resets;
    reset_frames = frames;
    qor::DSP::Reset(rate, frames);
  }
  // Leaves reset_frames alone on purpose of the check in Process: a model sized only through this
  // call still throws there.
  void SetMaximumBufferSize(int frames) override { qor::DSP::SetMaximumBufferSize(frames); }
  // Records the first channel's level, if levels are given, and writes nothing to settled.
  void WarmUp(const double* levels, double* settled) override
  {
    ++warm_ups;
    if (levels != nullptr)
      last_level = levels[0];
    (void)settled;
  }
  using qor::DSP::WarmUp;
  void Process(double** input, double** output, int n) override
  {
    // reset_frames starts at 0, so processing any frame before the first Reset throws as well.
    if (n > reset_frames)
      throw std::logic_error("condition model run beyond the block it was reset for");
    // Every output channel follows input channel 0 with its own offset: an input of 0.4 gives 0.2
    // on channel 0 and 0.45 on channel 1.
    for (int c = 0; c < out_channels; ++c)
      for (int k = 0; k < n; ++k)
        output[c][k] = 0.5 * input[0][k] + 0.25 * c;
  }
  int warm_up, resets = 0, warm_ups = 0, reset_frames = 0;
  bool direct;
  // NaN compares unequal to everything, so a check of this value fails if no warm-up has set it.
  double last_level = std::numeric_limits<double>::quiet_NaN();
};

// Counts the model's own Process calls (warm-ups run through it).
class CountingWaveNet : public WaveNet {
public:
  using WaveNet::WaveNet;
  void Process(double** input, double** output, int n) override
  {
    ++calls;
    WaveNet::Process(input, output, n);
  }
  int calls = 0;
};

// Builds a CountingWaveNet through the constructor, because the config route would create a plain
// WaveNet. A condition model comes in only as the argument; a "condition_dsp" entry in the config
// is not passed on. A weight count of 0 means that the count is searched for.
std::unique_ptr<CountingWaveNet> counting(const json& config, std::unique_ptr<qor::DSP> condition = nullptr,
                                          std::size_t weights = 0, unsigned seed = 1)
{
  WaveNetConfig c = read(config);
  std::mt19937 rng(seed);
  if (weights == 0)
    weights = needed_weights(config);
  return std::make_unique<CountingWaveNet>(c.in_channels, c.layer_arrays, c.head_scale, c.with_head, c.head,
                                           random_weights(rng, weights), std::move(condition), -1.0);
}

TEST(WaveNet, ReceptiveFieldCountsEveryConvolution)
{
  EXPECT_EQ(build_random(one_array_config(), 1)->WarmUpSampleCount(), 15); // 1 + 2 + 4 + 8
  json with_head = one_array_config();
  // The two stages add kernel - 1 frames each, so 2 and 0, which takes 15 to 17.
  with_head["head"] = {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {3, 1}}, {"activation", "Tanh"}};
  EXPECT_EQ(build_random(with_head, 1)->WarmUpSampleCount(), 17);

  auto conditioned = counting(one_array_config(), std::make_unique<FakeCondition>(1, 1, 100, false));
  // The 14 past frames of the stack plus the 100 the condition model asks for. StackReceptiveField
  // leaves the condition model out and gives the 14 alone.
  EXPECT_EQ(conditioned->WarmUpSampleCount(), 114);
  EXPECT_EQ(conditioned->StackReceptiveField(), 14);
}

TEST(WaveNet, WeightCountMustMatchExactly)
{
  std::mt19937 rng(kSeed + 1);
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const ref::ModelShape shape = ref::random_shape(rng);
    // The reference supplies the exact count n; one weight more and one weight less must both be
    // refused, each with its own message.
    const std::size_t n = ref::weight_count(shape);
    const json config = ref::to_json(shape);
    EXPECT_NO_THROW(build(config, random_weights(rng, n)));
    EXPECT_THAT([&] { build(config, random_weights(rng, n + 1)); },
                ThrowsMessage<std::runtime_error>(StrEq("Weight mismatch: assigned " + std::to_string(n) +
                                                        " weights, but " + std::to_string(n + 1) + " were provided.")));
    // needed_weights searches for part of this text, so a change of wording must be made there as
    // well.
    EXPECT_THAT([&] { build(config, random_weights(rng, n - 1)); },
                ThrowsMessage<std::runtime_error>(StrEq("Weight mismatch: provided " + std::to_string(n - 1) +
                                                        " weights, but the model expects more.")));
  }
}

TEST(WaveNet, LastWeightIsTheOutputScale)
{
  const json config = one_array_config();
  const std::size_t n = needed_weights(config);
  std::mt19937 rng(kSeed + 2);
  std::vector<float> weights = random_weights(rng, n);
  const Eigen::MatrixXd input = Eigen::MatrixXd::Random(1, 100);
  auto once = build(config, weights);
  // The last weight is the output scale. This config has no post-stack head behind it, so doubling
  // the weight doubles the output exactly, up to rounding.
  weights.back() *= 2.0f;
  auto twice = build(config, weights);
  for (auto* m : {once.get(), twice.get()}) {
    m->SetWarmUpOnReset(false);
    m->Reset(48000.0, 32);
  }
  // The two runs use different random splits, so the comparison also relies on the output not
  // depending on block sizes.
  const Eigen::MatrixXd a = run(*once, input, random_split(rng, 100, 32));
  const Eigen::MatrixXd b = run(*twice, input, random_split(rng, 100, 32));
  EXPECT_LT((b - 2.0 * a).cwiseAbs().maxCoeff(), 1e-6);
  // Rules out a nearly silent model, for which the comparison above would pass whatever the scale
  // did.
  EXPECT_GT(a.cwiseAbs().maxCoeff(), 1e-3);
  EXPECT_FLOAT_EQ(dynamic_cast<WaveNet&>(*twice).HeadScale(), weights.back());
}

TEST(WaveNet, ConstructionErrorsComeInOrder)
{
  // Each case starts from this valid array and breaks something in it, in the head or in the
  // condition model. The full message text is compared.
  const WaveNetConfig base = read(one_array_config());
  const LayerArrayParams array = base.layer_arrays[0];
  HeadParams head;
  // A valid head for the base array, whose head_size is 1. The variants below change one field
  // each.
  head.in_channels = 1;
  head.channels = 2;
  head.out_channels = 1;
  head.kernel_sizes = {1};
  head.activation = qor::activations::ActivationConfig(qor::activations::ActivationType::Tanh);

  // Holds a unique_ptr and so can't be copied. That is why the cases are pushed one at a time and
  // the loop below takes them by non-const reference.
  struct Case {
    const char* name;
    std::vector<LayerArrayParams> arrays;
    bool with_head;
    std::optional<HeadParams> head;
    std::unique_ptr<qor::DSP> condition;
    std::string message;
  };
  LayerArrayParams wide = array; // head_size 16 feeding an array of 8 channels
  wide.head_size = 16;
  LayerArrayParams narrow = array;
  narrow.channels = 8;
  narrow.bottleneck = 8;
  // Matches the 2 channels of the array before it, so that only the mismatch of 8 channels against
  // head_size 16 remains.
  narrow.input_size = 2;
  LayerArrayParams unbottled = array;
  unbottled.layer1x1.active = false;
  unbottled.channels = 16;
  unbottled.bottleneck = 8;
  LayerArrayParams bad_input = array;
  bad_input.input_size = 3;
  HeadParams bad_kernel = head;
  // The bad entry is the second one, so checking only the first kernel size would not be enough.
  bad_kernel.kernel_sizes = {2, 0};
  HeadParams wrong_in = head;
  wrong_in.in_channels = 8;

  std::vector<Case> cases;
  cases.push_back({"no arrays", {}, false, std::nullopt, nullptr, "WaveNet requires at least one layer array"});
  // Breaks two rules at once: the condition model takes 2 channels, and a head is requested but
  // not given. The channel message has to come first.
  cases.push_back({"condition input channels",
                   {array},
                   true,
                   std::nullopt,
                   std::make_unique<FakeCondition>(2, 1, 0, true),
                   "input channels of WaveNet (1) don't match input channels of condition DSP (2)!\n"});
  cases.push_back({"head missing",
                   {array},
                   true,
                   std::nullopt,
                   nullptr,
                   "WaveNet: with_head is true but head configuration is missing"});
  cases.push_back({"head in_channels",
                   {array},
                   true,
                   wrong_in,
                   nullptr,
                   "WaveNet head in_channels (8) must match last layer array head_size (1)"});
  cases.push_back(
      {"head kernel", {array}, true, bad_kernel, nullptr, "WaveNet Head: kernel_sizes entries must be >= 1"});
  cases.push_back({"head without with_head",
                   {array},
                   false,
                   head,
                   nullptr,
                   "WaveNet: head configuration provided but with_head is false"});
  cases.push_back({"condition out channels",
                   {array},
                   false,
                   std::nullopt,
                   std::make_unique<FakeCondition>(1, 3, 0, true),
                   "condition_size of layer 0 (1) doesn't match output channels of condition DSP (3)!\n"});
  cases.push_back({"bottleneck without layer1x1",
                   {unbottled},
                   false,
                   std::nullopt,
                   nullptr,
                   "When layer1x1.active is false, bottleneck (8) must equal channels (16)"});
  cases.push_back({"chained channels",
                   {wide, narrow},
                   false,
                   std::nullopt,
                   nullptr,
                   "channels of layer 1 (8) doesn't match head_size of preceding layer (16)!\n"});
  cases.push_back({"input size",
                   {bad_input},
                   false,
                   std::nullopt,
                   nullptr,
                   "input_size of layer 0 (3) doesn't match input channels of WaveNet (1)!\n"});
  for (Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_THAT(
        [&] {
          // The weight list is empty, so each of these checks must run before weights are
          // assigned; otherwise a weight mismatch would be reported instead.
          WaveNet(1, test.arrays, 1.0f, test.with_head, test.head, std::vector<float>{}, std::move(test.condition),
                  -1.0);
        },
        ThrowsMessage<std::exception>(StrEq(test.message)));
  }
}

TEST(WaveNet, PostStackHeadStagesActivateThenConvolve)
{
  // One array (head size 1), then a head of two stages: Softsign, conv k=2 (1 -> 2 channels), then
  // Softsign, conv k=1 (2 -> 1). Checked against the reference on a fixed model.
  ref::ModelShape shape;
  ref::ArrayShape a;
  a.kernels = {2};
  a.dilations = {1};
  a.gating = {0};
  a.activations = {"Tanh"};
  // Not used by an ungated layer, but the per-layer lists must have equal lengths.
  a.secondaries = {"Sigmoid"};
  a.channels = a.bottleneck = 2;
  shape.arrays = {a};
  shape.with_head = true;
  shape.head_channels = 2;
  shape.head_out = 1;
  shape.head_kernels = {2, 1};
  shape.head_activation = "Softsign";
  std::mt19937 rng(kSeed + 3);
  // 32 weights: rechannel 2, conv 10, mixin 2, layer 1x1 6, head convolution 2, head stages 6 and
  // 3, and the scale.
  const std::vector<float> weights = random_weights(rng, ref::weight_count(shape));
  auto model = build(ref::to_json(shape), weights);
  model->SetWarmUpOnReset(false);
  model->Reset(48000.0, 16);
  const Eigen::MatrixXd input = Eigen::MatrixXd::Random(1, 64);
  ref::Cursor cursor{&weights, 0};
  const Eigen::MatrixXd want = ref::Model(shape, cursor).Apply(input);
  EXPECT_LT((run(*model, input, random_split(rng, 64, 16)) - want).cwiseAbs().maxCoeff(), 1e-5);
}

TEST(WaveNet, WarmUpSettlesAndItsCacheSkipsRepeats)
{
  json config = one_array_config();
  // Gating adds a second activation, so settling has to work through a product of two nonlinear
  // halves.
  config["layers"][0]["gating_mode"] = "gated";
  auto model = counting(config);
  EXPECT_EQ(model->MaxBufferSize(), 0);

  const double level = 0.3;
  double settled = 0.0;
  // No Reset has run yet, so the warm-up has to set up the buffers by itself.
  model->WarmUp(&level, &settled);
  EXPECT_EQ(model->MaxBufferSize(), 4096) << "a warm-up before any Reset sizes for 4096 frames";
  EXPECT_GT(model->calls, 0);

  // The model now sits in the settled state of the level: a constant input keeps the settled output.
  const Eigen::MatrixXd constant = Eigen::MatrixXd::Constant(1, 40, level);
  const int calls_after_warm_up = model->calls;
  Eigen::MatrixXd y = run(*model, constant, {40});
  // Frame 0 depends on the histories the warm-up left behind, and frame 39 shows that the output
  // doesn't drift away from them.
  EXPECT_NEAR(y(0, 0), settled, 1e-6);
  EXPECT_NEAR(y(0, 39), settled, 1e-6);

  // A repeat at the same level only refills the histories.
  model->calls = 0;
  double again = 0.0;
  model->WarmUp(&level, &again);
  // Calls are counted in Process, so 0 means that the settled state came from the cache.
  EXPECT_EQ(model->calls, 0);
  EXPECT_DOUBLE_EQ(again, settled);
  y = run(*model, constant, {40});
  EXPECT_NEAR(y(0, 0), settled, 1e-6);
  (void)calls_after_warm_up;

  // Reset clears the histories but keeps the cache: its warm-up (to silence) is only a refill once
  // a warm-up to silence has run.
  model->WarmUp();
  model->calls = 0;
  model->Reset(48000.0, 64);
  EXPECT_EQ(model->calls, 0);

  // The order of the cases matters, because each one starts with the level the previous one left
  // in the cache.
  struct Case {
    const char* name;
    std::optional<double> level; // nullopt: no constant input
    bool runs;
  };
  // The cache holds a single level, and the warm-up to silence above replaced 0.3, so 0.3 has to
  // run again. No input counts as zero on all channels and matches the cached 0.0. NaN equals
  // nothing, itself included, so it always runs, and it then pushes out the cached zero.
  const Case cases[] = {
      {"a different level", 0.3, true},
      {"zero", 0.0, true},
      {"no input after zero levels", std::nullopt, false},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), true},
      {"zero again", 0.0, true}, // the NaN warm-up replaced the cached level
      {"zero once more", 0.0, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    model->calls = 0;
    if (test.level)
      model->WarmUp(&*test.level, nullptr);
    else
      model->WarmUp();
    EXPECT_EQ(model->calls > 0, test.runs);
  }
}

// A repeated warm-up refills every convolution's history (layers, head rechannels, post-stack head):
// after disturbing the state with other input, the model again starts at the settled output.
TEST(WaveNet, CachedWarmUpRefillsEveryConvolution)
{
  std::mt19937 rng(kSeed + 6);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ref::ModelShape shape = ref::random_shape(rng, false);
    // Kernel 2 with dilation 3 gives every head convolution a history of 3 frames; a drawn kernel
    // of 1 would have none to refill. This changes the number of weights, so weight_count must be
    // called after it.
    for (auto& a : shape.arrays) {
      a.head_kernel = 2;
      a.head_dilation = 3;
    }
    // Passing the known count avoids the search, which would build the model once for every
    // smaller count.
    auto model = counting(ref::to_json(shape), nullptr, ref::weight_count(shape), kSeed + unsigned(trial));
    model->SetWarmUpOnReset(false);
    model->Reset(48000.0, 32);
    std::vector<double> levels(std::size_t(shape.in_channels), 0.2), settled(std::size_t(shape.OutChannels()));
    model->WarmUp(levels.data(), settled.data());

    // Overwrites histories with unrelated input; the output is of no interest. Without this step
    // the state would still be settled and the refill would prove nothing.
    run(*model, Eigen::MatrixXd::Random(shape.in_channels, 50), {25, 25});
    model->calls = 0;
    model->WarmUp(levels.data(), nullptr);
    EXPECT_EQ(model->calls, 0);
    // Only frame 0 is compared, as its past frames all come from the refilled histories. The
    // tolerance grows with the size of the settled value.
    const Eigen::MatrixXd y = run(*model, Eigen::MatrixXd::Constant(shape.in_channels, 8, 0.2), {8});
    for (int c = 0; c < shape.OutChannels(); ++c)
      EXPECT_NEAR(y(c, 0), settled[std::size_t(c)], 1e-5 * (1.0 + std::abs(settled[std::size_t(c)])));
  }
}

TEST(WaveNet, ConditionModelWarmUpPaths)
{
  // Direct warm-up: the condition model is warmed to the float-rounded level, then the stack runs
  // ceil(N / chunk) chunks, N its own receptive field (14 here).
  auto direct_condition = std::make_unique<FakeCondition>(1, 1, 1000, true);
  // Taken before the pointer is moved away. The model owns the object, so this stays valid only as
  // long as the model lives.
  FakeCondition* direct = direct_condition.get();
  auto model = counting(one_array_config(), std::move(direct_condition));
  EXPECT_TRUE(model->HasDirectWarmUp());
  model->SetWarmUpOnReset(false);
  EXPECT_FALSE(direct->WarmUpOnReset()) << "the flag reaches the condition model";
  model->Reset(48000.0, 4);
  model->calls = 0;
  const double level = 0.1;
  model->WarmUp(&level, nullptr);
  // The condition model's 1000 frames must not be run through the stack: 1014 frames in blocks of
  // 4 would take 254 calls.
  EXPECT_EQ(direct->warm_ups, 1);
  // The level is converted to float on its way, and 0.1f is not the same number as the double 0.1.
  EXPECT_DOUBLE_EQ(direct->last_level, double(0.1f));
  EXPECT_EQ(model->calls, 4); // ceil(14 / 4)

  // Otherwise the generic warm-up runs the whole receptive field (14 + 20).
  auto model2 = counting(one_array_config(), std::make_unique<FakeCondition>(1, 1, 20, false));
  // The condition model can't settle directly, so the WaveNet reports that it can't either.
  EXPECT_FALSE(model2->HasDirectWarmUp());
  model2->SetWarmUpOnReset(false);
  model2->Reset(48000.0, 8);
  model2->calls = 0;
  model2->WarmUp();
  EXPECT_EQ(model2->calls, 5); // ceil(34 / 8)
}

// A condition model sized only through Reset (as composite models are) still gets buffers for the
// WaveNet's largest block, and no warm-up of its own from that sizing.
TEST(WaveNet, ConditionModelIsSizedForTheLargestBlock)
{
  auto condition = std::make_unique<FakeCondition>(1, 1, 0, true);
  FakeCondition* fake = condition.get();
  auto model = counting(one_array_config(), std::move(condition));
  model->SetWarmUpOnReset(false);
  model->Reset(48000.0, 256);
  EXPECT_EQ(fake->reset_frames, 256);
  // Warm-up on reset is off, so the Reset that sizes the condition model must not start one.
  EXPECT_EQ(fake->warm_ups, 0);
  const Eigen::MatrixXd input = Eigen::MatrixXd::Random(1, 256);
  // FakeCondition throws when a block exceeds its last Reset size, so a full block of 256 would
  // fail if it had been sized smaller.
  EXPECT_NO_THROW(run(*model, input, {256}));
}

TEST(WaveNet, LoadsFromAModelFile)
{
  std::mt19937 rng(kSeed + 4);
  ref::ModelShape shape = ref::random_shape(rng);
  const std::vector<float> weights = random_weights(rng, ref::weight_count(shape));
  const std::string path = ::testing::TempDir() + "wavenet_load_test.qor";
  {
    // The inner scope closes the stream, so that the whole file is on disk before it is loaded.
    std::ofstream out(path);
    out << ref::model_json(shape, weights, 48000.0).dump();
  }
  auto model = qor::load_model(path);
  // The loader returns the base type; the cast shows that the "architecture" entry led to a
  // WaveNet.
  ASSERT_NE(dynamic_cast<WaveNet*>(model.get()), nullptr);
  EXPECT_EQ(model->InChannels(), shape.in_channels);
  EXPECT_EQ(model->OutChannels(), shape.OutChannels());
  std::remove(path.c_str());
}

// A model using every stage: condition model, FiLM with and without shift, gating, blending,
// head 1x1, groups and a post-stack head.
ref::ModelShape full_shape(std::mt19937& rng)
{
  // Draws shapes until one has gating, blending, a FiLM, a head 1x1, a post-stack head and a
  // condition model. The first four may sit in different arrays.
  for (;;) {
    ref::ModelShape shape = ref::random_shape(rng);
    bool gated = false, blended = false, film = false, head1x1 = false;
    for (const auto& a : shape.arrays) {
      for (int g : a.gating) {
        gated = gated || g == 1;
        blended = blended || g == 2;
      }
      for (const auto& f : a.films)
        film = film || f.active;
      head1x1 = head1x1 || a.head1x1;
    }
    if (gated && blended && film && head1x1 && shape.with_head && shape.condition)
      return shape;
  }
}

TEST(WaveNet, ProcessAllocatesNothing)
{
  std::mt19937 rng(kSeed + 5);
  const ref::ModelShape shape = full_shape(rng);
  auto model = build(ref::to_json(shape), random_weights(rng, ref::weight_count(shape)));
  // Sizes the buffers for the largest block used below, so that no later call has a reason to grow
  // them.
  model->Reset(48000.0, 2048);
  std::vector<std::vector<double>> in(std::size_t(model->InChannels()), std::vector<double>(2048, 0.1));
  std::vector<std::vector<double>> out(std::size_t(model->OutChannels()), std::vector<double>(2048));
  std::vector<double*> ip = kestrane::testing::channel_pointers(in);
  std::vector<double*> op = kestrane::testing::channel_pointers(out);
  // Runs once outside the count, so that anything set up on a first call is not measured.
  model->Process(ip.data(), op.data(), 2048);
  // From a single frame up to the full buffer, since small and large blocks may take different
  // paths through the code.
  for (int n : {1, 7, 64, 2048}) {
    SCOPED_TRACE("block " + std::to_string(n));
    EXPECT_EQ(kestrane::testing::count_allocations([&] { model->Process(ip.data(), op.data(), n); }), 0u);
  }
}

} // namespace
