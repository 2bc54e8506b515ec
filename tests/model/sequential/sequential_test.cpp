/*
 * Checks that a chain of models behaves like its children run one after another: same samples, a
 * combined sample rate and warm-up length, and channel counts taken from its two ends. The helpers
 * build small JSON models whose random weights match their configuration, and the loaded chain is
 * compared with separately loaded copies of the children. Where the calls a chain makes matter
 * more than the samples, recording Probe children replace real models. The remaining tests pin
 * error texts, the block-size check, nesting, flags restored after a failed Reset, and the absence
 * of allocations while processing.
 */
#include "model/sequential/sequential.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "model/convnet/convnet.h"
#include "model/loader.h"
#include "model/lstm/lstm.h"
#include "tests/support/allocation_guard.h"
#include "tests/support/channel_buffers.h"
#include "tests/support/random.h"

namespace {

using qor::sequential::SequentialModel;
using ::testing::ThrowsMessage;
using json = nlohmann::json;

// Callers compute the count from the same sizes they write into the config, because a model with
// the wrong number of weights is refused on loading.
std::vector<float> random_floats(long long count, std::mt19937& rng)
{
  return kestrane::testing::uniform_floats(rng, static_cast<size_t>(count), -0.5f, 0.5f);
}

// A rate of -1.0 means unknown and leaves the "sample_rate" key out altogether. The model is taken
// by value, so the caller's JSON stays as it was.
json with_rate(json model, double rate)
{
  if (rate != -1.0)
    model["sample_rate"] = rate;
  return model;
}

// The weight count has to be dereferenced, so the sizes passed must be ones for which it holds a
// value. For in 1, hidden 2 and out 1 it is 39, the number quoted by the weight error in
// RejectsMalformedConfigs.
json lstm_json(int in, int hidden, int out, std::mt19937& rng, double rate = -1.0)
{
  return with_rate(
      {{"version", "0.7.0"},
       {"architecture", "LSTM"},
       {"config",
        {{"num_layers", 1}, {"input_size", in}, {"hidden_size", hidden}, {"in_channels", in}, {"out_channels", out}}},
       {"weights", random_floats(*qor::lstm::lstm_weight_count(1, in, hidden, out), rng)}},
      rate);
}

json convnet_json(int in, int channels, int out, std::mt19937& rng, double rate = -1.0)
{
  // One list feeds both the config and the weight count, so the two cannot drift apart. With
  // dilations 1 and 3 the model reports a warm-up of 5 samples, which
  // EqualsItsChildrenChainedByHand adds up.
  const std::vector<int> dilations{1, 3};
  return with_rate(
      {{"version", "0.7.0"},
       {"architecture", "ConvNet"},
       {"config",
        {{"channels", channels},
         {"dilations", dilations},
         {"batchnorm", false},
         {"activation", "Hardtanh"},
         {"in_channels", in},
         {"out_channels", out}}},
       {"weights", random_floats(*qor::convnet::convnet_weight_count(in, out, channels, dilations, false, 1), rng)}},
      rate);
}

// The chain's own weights stay empty because a chain with top-level weights is refused. The list
// is not checked here, so tests can pass an empty one, or a child that is no model, to reach the
// loader's errors.
json sequential_json(std::vector<json> models, double rate = -1.0)
{
  return with_rate({{"version", "0.7.0"},
                    {"architecture", "Sequential"},
                    {"config", {{"models", models}}},
                    {"weights", json::array()}},
                   rate);
}

struct Signal {
  std::vector<std::vector<double>> data;
  Signal(int channels, int frames, double value = 0.0)
      : data(channels, std::vector<double>(frames, value))
  {
  }
  // The pointers start at frame t of each channel, which lets one signal be processed block by
  // block. Callers keep the returned vector in a local while Process uses its data(), and t plus
  // the block length must stay within the signal.
  std::vector<double*> At(int t) { return kestrane::testing::channel_pointers(data, static_cast<size_t>(t)); }
};

// A child that records what the chain does to it.
class Probe : public qor::DSP {
public:
  // The count and the direct flag are just what the probe reports about its warm-up, so a test can
  // give the chain any combination without a real model behind it.
  Probe(int in, int out, double rate, int count, bool direct = false)
      : DSP(in, out, rate)
      , count(count)
      , direct(direct)
  {
  }
  int WarmUpSampleCount() const override { return count; }
  bool HasDirectWarmUp() const override { return direct; }
  void Reset(double rate, int size) override
  {
    // Recorded before the possible throw, so a failing Reset leaves its entry too. The entry is
    // false when the chain has switched off the child's own warm-up beforehand.
    flags_at_reset.push_back(warm_up_on_reset);
    if (fail_reset)
      throw std::runtime_error("probe reset failed");
    DSP::Reset(rate, size);
  }
  void WarmUp(const double* level, double* settled) override
  {
    // Separates a child that was warmed up on its own from one that merely received frames through
    // the chain, which shows up in frames instead.
    ++warm_ups;
    DSP::WarmUp(level, settled);
  }
  using DSP::WarmUp;
  void Process(double** in, double** out, int n) override
  {
    // Adds up block lengths rather than calls, so four blocks of 8 count as 32.
    frames += n;
    DSP::Process(in, out, n);
  }

  int count;
  bool direct;
  // Set through a raw pointer once the chain owns the probe, so that a first Reset can succeed and
  // a later one throw.
  bool fail_reset = false;
  std::vector<bool> flags_at_reset;
  int warm_ups = 0;
  long long frames = 0;
};

// Takes ownership of the children. The checks on the list happen in the constructor, so a bad list
// throws from this call.
std::unique_ptr<SequentialModel> chain(std::vector<std::unique_ptr<qor::DSP>> children, double rate = -1.0)
{
  return std::make_unique<SequentialModel>(std::move(children), rate);
}

// ConvNet (1 -> 2) -> LSTM (2 -> 2) -> ConvNet (2 -> 1): the chain equals its children run by hand,
// over random block splits, both with and without the chain's warm-up.
TEST(Sequential, EqualsItsChildrenChainedByHand)
{
  // A fresh seed for each run widens the coverage, and the trace prints it on failure so that the
  // same weights, signal and block lengths can be produced again.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng = kestrane::testing::seeded(seed);
  // Braced lists are evaluated left to right, so the generator is drawn from in a fixed order and
  // one seed always gives the same three models. The two-channel joints would expose swapped
  // channels.
  const std::vector<json> children{convnet_json(1, 3, 2, rng), lstm_json(2, 4, 2, rng, 48000),
                                   convnet_json(2, 2, 1, rng)};

  for (bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "warm" : "cold");
    auto model = qor::load_model_json(sequential_json(children));
    // Only the LSTM in the middle names a rate, and the chain takes it over. The expected warm-up
    // is the sum over the children: 5 + 24000 + 5 = 24010.
    EXPECT_EQ(model->ExpectedSampleRate(), 48000.0);
    EXPECT_EQ(model->WarmUpSampleCount(), 5 + 24000 + 5);
    EXPECT_FALSE(model->HasDirectWarmUp());
    model->SetWarmUpOnReset(warm);
    model->Reset(48000.0, 256);

    std::vector<std::unique_ptr<qor::DSP>> parts;
    for (const auto& c : children) {
      parts.push_back(qor::load_model_json(c));
      // The separate copies must not warm up by themselves: the chain's warm-up feeds silence in
      // at the front only, and by_hand repeats exactly that below.
      parts.back()->SetWarmUpOnReset(false);
      parts.back()->Reset(48000.0, 256);
    }
    // Runs one block through the three copies, with a and b as the joints. The copies keep their
    // state between calls, so blocks must be passed in order and without gaps, just as the chain
    // sees them.
    auto by_hand = [&](Signal& in, Signal& out, int t, int n) {
      Signal a(2, n), b(2, n);
      auto ip = in.At(t), op = out.At(t), ap = a.At(0), bp = b.At(0);
      parts[0]->Process(ip.data(), ap.data(), n);
      parts[1]->Process(ap.data(), bp.data(), n);
      parts[2]->Process(bp.data(), op.data(), n);
    };
    if (warm) {
      // The chain warmed up as a whole: 24010 frames of silence in whole blocks of 256.
      Signal zeros(1, 256), sink(1, 256);
      // The loop runs 94 times and so feeds 24064 frames, 54 more than the count. Stopping at
      // exactly 24010 would leave the copies in a different state from the chain.
      for (int done = 0; done < 24010; done += 256)
        by_hand(zeros, sink, 0, 256);
    }

    const int frames = 2000;
    Signal in(1, frames), out(1, frames), expected(1, frames);
    std::uniform_real_distribution<double> sig(-1, 1);
    for (auto& v : in.data[0])
      v = sig(rng);
    // Both ends are included: 0 tests that an empty block changes nothing, and 256 is the maximum
    // given to Reset.
    std::uniform_int_distribution<int> block(0, 256);
    for (int t = 0; t < frames;) {
      const int n = std::min(block(rng), frames - t);
      auto ip = in.At(t), op = out.At(t);
      model->Process(ip.data(), op.data(), n);
      by_hand(in, expected, t, n);
      t += n;
    }
    // Equality is exact because the chain and the copies get identical block lengths, so even
    // rounding has to match.
    for (int t = 0; t < frames; ++t)
      ASSERT_EQ(out.data[0][t], expected.data[0][t]) << "frame " << t;
  }
}

// Sizing the chain without a Reset (as an enclosing model does) must size the children too, for
// blocks beyond the default 4096.
TEST(Sequential, SetMaximumBufferSizeReachesEveryChild)
{
  std::mt19937 rng(21);
  const std::vector<json> children{convnet_json(1, 3, 1, rng), convnet_json(1, 2, 1, rng)};
  auto model = qor::load_model_json(sequential_json(children));
  std::vector<std::unique_ptr<qor::DSP>> parts;
  for (const auto& c : children) {
    parts.push_back(qor::load_model_json(c));
    parts.back()->SetMaximumBufferSize(8192);
  }
  model->SetMaximumBufferSize(8192);
  // The cast to a reference throws if the loader returned some other type, so the loop cannot be
  // skipped unnoticed.
  const auto& seq = dynamic_cast<const SequentialModel&>(*model);
  for (size_t i = 0; i < seq.NumSubmodels(); ++i)
    EXPECT_EQ(seq.Submodel(i).MaxBufferSize(), 8192);

  // One full block of 8192 frames would not fit a child or a joint still sized for the default, so
  // running it tests the buffers behind the reported sizes as well.
  Signal in(1, 8192), out(1, 8192), mid(1, 8192), expected(1, 8192);
  for (int t = 0; t < 8192; ++t)
    in.data[0][t] = std::sin(0.01 * t);
  auto ip = in.At(0), op = out.At(0), mp = mid.At(0), ep = expected.At(0);
  model->Process(ip.data(), op.data(), 8192);
  parts[0]->Process(ip.data(), mp.data(), 8192);
  parts[1]->Process(mp.data(), ep.data(), 8192);
  EXPECT_EQ(out.data, expected.data);
}

// Chains and containers inside each other, sized only through SetMaximumBufferSize for blocks
// above 4096 (as an enclosing model sizes its nested ones): every level reaches its children, and
// the output does not depend on how the frames are cut into blocks (up to float rounding).
TEST(Sequential, NestsContainersAndChainsAtAnyBlockSize)
{
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const json inner_chain = sequential_json({lstm_json(1, 3, 1, rng), convnet_json(1, 2, 1, rng)});
  // Each of the two submodels has one input and one output channel, as the ConvNet after the
  // container expects. The upper one is itself a chain, which makes the nesting chain, container,
  // chain.
  const json container = {
      {"version", "0.7.0"},
      {"architecture", "SlimmableContainer"},
      {"config",
       {{"submodels",
         {{{"max_value", 0.5}, {"model", convnet_json(1, 2, 1, rng)}}, {{"max_value", 1.0}, {"model", inner_chain}}}}}},
      {"weights", json::array()}};
  const json nested = sequential_json({container, convnet_json(1, 3, 1, rng)});

  const int frames = 12000;
  Signal in(1, frames), whole(1, frames), split(1, frames);
  for (int t = 0; t < frames; ++t)
    in.data[0][t] = std::sin(0.003 * t) * 0.8;

  auto a = qor::load_model_json(nested);
  a->SetMaximumBufferSize(8192);
  // The first block is a full 8192 frames and the second the remaining 3808; then n becomes 0 as t
  // reaches 12000. The first length is not clamped, so frames must be at least 8192.
  for (int t = 0, n = 8192; t < frames; t += n, n = frames - t) {
    auto ip = in.At(t), op = whole.At(t);
    a->Process(ip.data(), op.data(), n);
  }
  auto b = qor::load_model_json(nested);
  b->SetMaximumBufferSize(8192);
  std::uniform_int_distribution<int> block(0, 8192);
  for (int t = 0; t < frames;) {
    const int n = std::min(block(rng), frames - t);
    auto ip = in.At(t), op = split.At(t);
    b->Process(ip.data(), op.data(), n);
    t += n;
  }
  for (int t = 0; t < frames; ++t)
    ASSERT_NEAR(whole.data[0][t], split.data[0][t], 1e-6) << "frame " << t; // products round per block length
}

TEST(Sequential, RateAndChannelRulesInTheirOrder)
{
  std::mt19937 rng(4);
  struct Case {
    const char* name;
    json model;
    std::string message; // empty: loads
    // Compared only when the case loads, so the failing cases carry a meaningless 0. A value of -1
    // expects the chain to report an unknown rate.
    double rate;
  } cases[] = {
      {"first known rate wins", sequential_json({lstm_json(1, 2, 1, rng, 48000), lstm_json(1, 2, 1, rng)}), "", 48000},
      {"no rate anywhere", sequential_json({lstm_json(1, 2, 1, rng), convnet_json(1, 2, 1, rng)}), "", -1},
      {"children disagree", sequential_json({lstm_json(1, 2, 1, rng, 48000), lstm_json(1, 2, 1, rng, 44100)}),
       "SequentialModel: submodel sample rate mismatch (expected 48000, got 44100)", 0},
      {"file and child disagree", sequential_json({lstm_json(1, 2, 1, rng, 44100)}, 48000),
       "SequentialModel: submodel sample rate mismatch (expected 48000, got 44100)", 0},
      {"channels", sequential_json({convnet_json(1, 2, 2, rng), convnet_json(1, 2, 1, rng)}),
       "SequentialModel: channel mismatch between submodels 0 and 1 (2 output channels versus 1 input channels)", 0},
      {"rate before channels", sequential_json({convnet_json(1, 2, 2, rng, 48000), convnet_json(1, 2, 1, rng, 44100)}),
       "SequentialModel: submodel sample rate mismatch (expected 48000, got 44100)", 0},
      {"nested chain", sequential_json({sequential_json({lstm_json(1, 2, 1, rng)}), convnet_json(1, 2, 1, rng)}, 96000),
       "", 96000},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message.empty()) {
      auto model = qor::load_model_json(c.model);
      EXPECT_EQ(model->ExpectedSampleRate(), c.rate);
    } else {
      EXPECT_THAT([&] { qor::load_model_json(c.model); }, ThrowsMessage<std::runtime_error>(c.message));
    }
  }
}

TEST(Sequential, RejectsMalformedConfigs)
{
  std::mt19937 rng(8);
  const json child = lstm_json(1, 2, 1, rng);
  json broken_child = child;
  broken_child["weights"] = json::array(); // would fail if it were ever read
  // The child inside is broken as well, so getting the top-level message proves that the chain's
  // own weights are checked before any child is loaded.
  json weighted = sequential_json({broken_child});
  weighted["weights"] = {0.5};
  json missing_weights = child;
  missing_weights.erase("weights");
  struct Case {
    const char* name;
    json model;
    std::string message;
  } cases[] = {
      {"top-level weights", weighted,
       "Sequential: top-level weights must be empty; weights belong to the child models"},
      {"no models",
       {{"version", "0.7.0"}, {"architecture", "Sequential"}, {"config", json::object()}, {"weights", json::array()}},
       "Sequential: config must contain a 'models' array"},
      {"config not an object",
       {{"version", "0.7.0"}, {"architecture", "Sequential"}, {"config", 3}, {"weights", json::array()}},
       "Sequential: config must contain a 'models' array"},
      {"models empty", sequential_json({}), "Sequential: 'models' must be a non-empty array"},
      {"models not an array",
       {{"version", "0.7.0"},
        {"architecture", "Sequential"},
        {"config", {{"models", child}}},
        {"weights", json::array()}},
       "Sequential: 'models' must be a non-empty array"},
      {"child not an object", sequential_json({child, json(7)}),
       "Sequential: each child must be a complete QOR model with version, architecture, config, and weights"},
      {"child without weights", sequential_json({child, missing_weights}),
       "Sequential: each child must be a complete QOR model with version, architecture, config, and weights"},
      {"child fails itself", sequential_json({broken_child}),
       "LSTM: the configuration needs 39 weights, but the model file holds 0"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { qor::load_model_json(c.model); }, ThrowsMessage<std::runtime_error>(c.message));
  }
  // Filled with push_back because a unique_ptr cannot be copied out of an initializer list.
  std::vector<std::unique_ptr<qor::DSP>> with_null;
  with_null.push_back(nullptr);
  EXPECT_THAT([&] { chain(std::move(with_null)); },
              ThrowsMessage<std::runtime_error>("SequentialModel: null model provided"));
  EXPECT_THAT([&] { chain({}); }, ThrowsMessage<std::runtime_error>("Sequential: 'models' must be a non-empty array"));
}

TEST(Sequential, WarmUpCountSaturatesAndSingleChildIsTransparent)
{
  std::vector<std::unique_ptr<qor::DSP>> two;
  // The sum would be INT_MAX + 900, which overflows an int, so the chain has to clamp it.
  two.push_back(std::make_unique<Probe>(1, 1, -1, INT_MAX - 100));
  two.push_back(std::make_unique<Probe>(1, 1, -1, 1000));
  EXPECT_EQ(chain(std::move(two))->WarmUpSampleCount(), INT_MAX);

  std::vector<std::unique_ptr<qor::DSP>> one;
  // Unequal channel counts show that the input side comes from the first child and the output side
  // from the last, even when they are the same one.
  one.push_back(std::make_unique<Probe>(2, 3, 44100, 77));
  auto single = chain(std::move(one));
  EXPECT_EQ(single->WarmUpSampleCount(), 77);
  EXPECT_EQ(single->InChannels(), 2);
  EXPECT_EQ(single->OutChannels(), 3);
  EXPECT_EQ(single->ExpectedSampleRate(), 44100.0);
}

// Before any Reset only an empty block is accepted, also by a chain with joints between children.
TEST(Sequential, ProcessChecksTheBlockAgainstTheMaximum)
{
  // One child has no joints, while two and three have one and two. The expected message is the
  // chain's own, so the check must come before a child gets the block.
  for (const int children : {1, 2, 3}) {
    SCOPED_TRACE("children " + std::to_string(children));
    std::vector<std::unique_ptr<qor::DSP>> list;
    for (int i = 0; i < children; ++i)
      list.push_back(std::make_unique<Probe>(1, 1, -1, 0));
    auto model = chain(std::move(list));
    Signal in(1, 4), out(1, 4);
    auto ip = in.At(0), op = out.At(0);
    EXPECT_NO_THROW(model->Process(ip.data(), op.data(), 0));
    EXPECT_THAT([&] { model->Process(ip.data(), op.data(), 1); },
                ThrowsMessage<std::runtime_error>(
                    "SequentialModel: num_frames exceeds the maximum buffer size provided to Reset"));
    EXPECT_THAT([&] { model->Process(ip.data(), op.data(), -1); },
                ThrowsMessage<std::runtime_error>("SequentialModel: num_frames cannot be negative"));
  }
}

// Children are reset without their own warm-up; the chain warms up once; flags come back, also
// when a child's Reset fails.
TEST(Sequential, ResetWarmsTheChainUpOnceAndRestoresFlags)
{
  auto a = std::make_unique<Probe>(1, 1, -1, 10);
  auto b = std::make_unique<Probe>(1, 1, -1, 20);
  // Moving the unique_ptrs does not move the probes, so these pointers stay valid for as long as
  // the chain lives.
  Probe* pa = a.get();
  Probe* pb = b.get();
  // The two probes start with different flags, so a chain that set every child back to true,
  // instead of to its earlier value, would fail below.
  b->SetWarmUpOnReset(false);
  std::vector<std::unique_ptr<qor::DSP>> children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  auto model = chain(std::move(children));

  model->Reset(48000.0, 8);
  EXPECT_EQ(pa->flags_at_reset, std::vector<bool>{false});
  EXPECT_EQ(pb->flags_at_reset, std::vector<bool>{false});
  EXPECT_EQ(pa->warm_ups, 0); // the chain ran frames, nobody warmed up alone
  EXPECT_EQ(pa->frames, 32);  // 30 frames in whole blocks of 8
  EXPECT_EQ(pb->frames, 32);
  EXPECT_TRUE(pa->WarmUpOnReset());
  EXPECT_FALSE(pb->WarmUpOnReset());
  EXPECT_EQ(pa->MaxBufferSize(), 8);

  // The exception leaves Reset midway, and both flags must still return to their own values.
  pb->fail_reset = true;
  EXPECT_THAT([&] { model->Reset(48000.0, 8); }, ThrowsMessage<std::runtime_error>("probe reset failed"));
  EXPECT_TRUE(pa->WarmUpOnReset());
  EXPECT_FALSE(pb->WarmUpOnReset());

  // Setting the flag on the chain reaches the children too, as the first probe had it on until
  // now.
  model->SetWarmUpOnReset(false);
  EXPECT_FALSE(pa->WarmUpOnReset());
  EXPECT_FALSE(model->WarmUpOnReset());
}

// Two ConvNets warm up directly, the first one's settled output being the second one's level.
TEST(Sequential, DirectWarmUpChainsTheChildren)
{
  std::mt19937 rng(13);
  auto model = qor::load_model_json(sequential_json({convnet_json(1, 3, 2, rng), convnet_json(2, 2, 1, rng)}));
  ASSERT_TRUE(model->HasDirectWarmUp());
  const double level = 0.4;
  double settled = 0.0;
  // No Reset comes first, so the warm-up has to size the chain itself, which the 4096 below
  // confirms. The level holds one value per input channel and settled one per output channel.
  model->WarmUp(&level, &settled);
  EXPECT_EQ(model->MaxBufferSize(), 4096);
  // Continuing with the same constant input must keep the output at the settled value from the
  // first frame on; a child left in its initial state would show a transient here.
  Signal in(1, 40, level), out(1, 40);
  auto ip = in.At(0), op = out.At(0);
  model->Process(ip.data(), op.data(), 40);
  for (double y : out.data[0])
    ASSERT_NEAR(y, settled, 1e-5);
}

TEST(Sequential, ProcessAllocatesNothing)
{
  std::mt19937 rng(2);
  auto model = qor::load_model_json(
      sequential_json({convnet_json(1, 4, 2, rng), lstm_json(2, 8, 2, rng), convnet_json(2, 4, 1, rng)}));
  model->Reset(48000.0, 2048);
  Signal in(1, 2048, 0.2), out(1, 2048);
  auto ip = in.At(0), op = out.At(0);
  // One block runs before counting starts, and the pointer vectors already exist, so the guard
  // sees only what repeated Process calls do at full, small, empty and single-frame lengths.
  model->Process(ip.data(), op.data(), 2048);
  EXPECT_EQ(kestrane::testing::count_allocations([&] {
              for (int n : {2048, 64, 0, 1, 2048})
                model->Process(ip.data(), op.data(), n);
            }),
            0u);
}

} // namespace
