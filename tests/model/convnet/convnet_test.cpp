/*
 * Tests the ConvNet model against a plain double-precision version that reads the same flat weight
 * list by index. A Shape describes one network: config_json turns it into a configuration,
 * random_weights draws a matching list, and build parses the configuration and creates the model.
 * run_split then streams input through the model in random blocks, and the result is compared with
 * reference over the whole signal. random_weights and reference must follow the same list order:
 * for each block its taps, then its bias or batch-norm values, and the output layer last. Further
 * tests cover direct warm-up, defaults, refused configurations, loading from JSON and allocations.
 */
#include "model/convnet/convnet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/loader.h"
#include "tests/support/allocation_guard.h"
#include "tests/support/channel_buffers.h"
#include "tests/support/random.h"

namespace {

using qor::convnet::ConvNet;
using ::testing::ThrowsMessage;

// The tests fill this by position, so the order of the fields matters: groups comes before the
// input and output counts.
struct Shape {
  int channels;
  std::vector<int> dilations;
  bool batchnorm;
  std::string activation; // JSON text
  int groups;
  int in_channels;
  int out_channels;
};

nlohmann::json config_json(const Shape& s)
{
  // The activation is parsed because it may be a plain JSON string or an object with parameters.
  return {{"channels", s.channels},
          {"dilations", s.dilations},
          {"batchnorm", s.batchnorm},
          {"activation", nlohmann::json::parse(s.activation)},
          {"groups", s.groups},
          {"in_channels", s.in_channels},
          {"out_channels", s.out_channels}};
}

long long count_of(const Shape& s)
{
  // The result is dereferenced without a check, so this is only for shapes that have a weight
  // count.
  return *qor::convnet::convnet_weight_count(s.in_channels, s.out_channels, s.channels, s.dilations, s.batchnorm,
                                             s.groups);
}

// Parsing and construction happen in one call, so an exception from either step reaches the tests
// that expect a refusal.
std::unique_ptr<qor::DSP> build(const Shape& s, std::vector<float> w, double rate = -1.0)
{
  return qor::convnet::parse_convnet_config(config_json(s), rate)->CreateModel(std::move(w), rate);
}

// Random weights; batch-norm variances and eps are kept positive.
std::vector<float> random_weights(const Shape& s, std::mt19937& rng)
{
  std::uniform_real_distribution<float> dist(-0.6f, 0.6f), positive(0.2f, 1.5f);
  std::vector<float> w;
  for (size_t b = 0; b < s.dilations.size(); ++b) {
    // The first block reads the network's inputs; every later one reads the channels of the block
    // before it.
    const int in = b == 0 ? s.in_channels : s.channels;
    const bool depthwise = in == s.channels && s.channels == s.groups;
    // Every block has two taps. With 2 inputs, 4 channels and 2 groups the first block takes 2 * 4
    // * 1 = 8 values, and later ones with 4 inputs take 2 * 4 * 2 = 16.
    const int taps = depthwise ? 2 * s.channels : 2 * s.channels * (in / s.groups);
    for (int k = 0; k < taps; ++k)
      w.push_back(dist(rng));
    if (!s.batchnorm) {
      for (int c = 0; c < s.channels; ++c)
        w.push_back(dist(rng));
    } else {
      // Four runs of one value per channel, in the order mean, variance, gain, offset, followed by
      // a single eps for the whole block. Run 1 is the variance, which goes under a square root.
      for (int run = 0; run < 4; ++run)
        for (int c = 0; c < s.channels; ++c)
          w.push_back(run == 1 ? positive(rng) : dist(rng));
      w.push_back(1e-3f);
    }
  }
  // The output layer has a weight per output and channel plus a bias per output, hence
  // out_channels * (channels + 1).
  for (int k = 0; k < s.out_channels * (s.channels + 1); ++k)
    w.push_back(dist(rng));
  return w;
}

// The name is compared as JSON text, quotes and spacing included, so a new activation in kShapes
// needs a branch here with exactly the same spelling. An unknown one fails the test and carries on
// with 0.
double activate(const std::string& name, double x)
{
  if (name == "\"ReLU\"")
    return x > 0 ? x : 0;
  if (name == "\"Sigmoid\"")
    return 1.0 / (1.0 + std::exp(-x));
  if (name == "\"Hardtanh\"")
    return std::min(1.0, std::max(-1.0, x));
  if (name == R"({"type": "LeakyReLU", "negative_slope": 0.2})")
    return x > 0 ? x : 0.2 * x;
  ADD_FAILURE() << "no reference for " << name;
  return 0;
}

// A plain ConvNet read from the flat list by index arithmetic, in double precision. Every
// convolution sees zeros before the first frame of `input` (channels x frames).
std::vector<std::vector<double>> reference(const Shape& s, const std::vector<float>& w,
                                           const std::vector<std::vector<double>>& input)
{
  const int frames = static_cast<int>(input[0].size());
  size_t p = 0;
  std::vector<std::vector<double>> x(input);
  // Rounds the samples to float before the double-precision run, so the reference starts from
  // single-precision input.
  for (auto& c : x)
    for (auto& v : c)
      v = static_cast<float>(v);
  for (size_t b = 0; b < s.dilations.size(); ++b) {
    const int in = b == 0 ? s.in_channels : s.channels, C = s.channels, G = s.groups, d = s.dilations[b];
    // W[k][o][i], tap 0 reaches d frames back, tap 1 is the current frame.
    std::vector<std::vector<std::vector<double>>> W(2, std::vector<std::vector<double>>(C, std::vector<double>(in)));
    // Depthwise blocks store both taps of one channel together. Only the diagonal of W is set, and
    // the zeros elsewhere let the sum over all inputs below serve every layout.
    if (in == C && C == G) {
      for (int c = 0; c < C; ++c)
        for (int k = 0; k < 2; ++k)
          W[k][c][c] = w[p++];
    } else {
      // Output o of group g is row g * og + o and sees only the ig inputs starting at g * ig. With
      // 4 channels and 2 groups, group 1 links rows 2-3 to inputs 2-3.
      const int og = C / G, ig = in / G;
      for (int g = 0; g < G; ++g)
        for (int o = 0; o < og; ++o)
          for (int i = 0; i < ig; ++i)
            for (int k = 0; k < 2; ++k)
              W[k][g * og + o][g * ig + i] = w[p++];
    }
    std::vector<double> scale(C, 1.0), offset(C, 0.0);
    // Bias and batch norm are both reduced to one factor and one offset per channel, so the sample
    // loop needs no second path.
    if (!s.batchnorm) {
      for (int c = 0; c < C; ++c)
        offset[c] = w[p++];
    } else {
      std::vector<double> m(w.begin() + p, w.begin() + p + C), v(w.begin() + p + C, w.begin() + p + 2 * C),
          g(w.begin() + p + 2 * C, w.begin() + p + 3 * C), bb(w.begin() + p + 3 * C, w.begin() + p + 4 * C);
      p += 4 * C;
      const double eps = w[p++];
      for (int c = 0; c < C; ++c) {
        // g * (y - m) / sqrt(eps + v) + bb, rearranged to y * scale + offset. With m = 1, v =
        // 0.25, g = 1, bb = 0.5 and a negligible eps, scale is 2 and offset 0.5 - 1 * 2 = -1.5, so
        // y = 1, the mean, gives 0.5.
        scale[c] = g[c] / std::sqrt(eps + v[c]);
        offset[c] = bb[c] - m[c] * scale[c];
      }
    }
    std::vector<std::vector<double>> y(C, std::vector<double>(frames));
    for (int t = 0; t < frames; ++t)
      for (int o = 0; o < C; ++o) {
        double acc = 0;
        for (int i = 0; i < in; ++i)
          acc += W[0][o][i] * (t - d >= 0 ? x[i][t - d] : 0.0) + W[1][o][i] * x[i][t];
        y[o][t] = activate(s.activation, acc * scale[o] + offset[o]);
      }
    // x is replaced only after the whole block is done, because each frame still needs the
    // unprocessed input d frames earlier.
    x = y;
  }
  std::vector<std::vector<double>> out(s.out_channels, std::vector<double>(frames));
  // The output weights are stored row by row, and all biases follow the matrix. With 3 outputs and
  // 4 channels, output 1 has its weights at head + 4 to head + 7 and its bias at head + 13.
  const size_t head = p;
  for (int o = 0; o < s.out_channels; ++o)
    for (int t = 0; t < frames; ++t) {
      double acc = w[head + s.out_channels * s.channels + o];
      for (int c = 0; c < s.channels; ++c)
        acc += w[head + o * s.channels + c] * x[c][t];
      out[o][t] = acc;
    }
  return out;
}

std::vector<std::vector<double>> run_split(qor::DSP& model, const std::vector<std::vector<double>>& input,
                                           std::mt19937& rng, int max_block)
{
  const int frames = static_cast<int>(input[0].size());
  // The input is copied because Process takes pointers to non-const samples.
  std::vector<std::vector<double>> in(input), out(model.OutChannels(), std::vector<double>(frames));
  // Empty blocks are drawn as well and leave t where it is, which also tests Process with 0
  // frames. max_block must be at least 1, or the loop would never end.
  std::uniform_int_distribution<int> block(0, max_block);
  for (int t = 0; t < frames;) {
    const int n = std::min(block(rng), frames - t);
    std::vector<double*> ip = kestrane::testing::channel_pointers(in, t);
    std::vector<double*> op = kestrane::testing::channel_pointers(out, t);
    model.Process(ip.data(), op.data(), n);
    t += n;
  }
  return out;
}

const Shape kShapes[] = {
    {3, {1, 2, 4}, false, R"("ReLU")", 1, 1, 1},
    {4, {2, 1, 3}, true, R"({"type": "LeakyReLU", "negative_slope": 0.2})", 2, 2, 2},
    {2, {1, 8}, true, R"("Sigmoid")", 2, 2, 1},      // depthwise first block (2 = 2 = 2)
    {4, {1, 1, 2}, false, R"("Hardtanh")", 4, 4, 3}, // depthwise everywhere
    {3, {0, 5, 16}, false, R"("Sigmoid")", 1, 2, 1}, // a zero dilation sees the current frame twice
};

class ConvNetReference : public ::testing::TestWithParam<Shape> {};

// The weight order and the convolution history, against the reference: cold after
// SetMaximumBufferSize (zero history in every block), and after a warm Reset, which must equal an
// infinitely long silent past.
TEST_P(ConvNetReference, MatchesPlainReferenceColdAndWarm)
{
  const Shape s = GetParam();
  // The seed changes with every run. The trace prints it on failure, and putting it here in place
  // of random_device repeats the run.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng = kestrane::testing::seeded(seed);
  const std::vector<float> w = random_weights(s, rng);
  // Confirms that the test's own weight order and the library's count agree in length before any
  // sample is compared.
  ASSERT_EQ(static_cast<long long>(w.size()), count_of(s));

  const int frames = 600;
  std::vector<std::vector<double>> input;
  for (int c = 0; c < s.in_channels; ++c)
    input.push_back(kestrane::testing::uniform_doubles(rng, frames, -1.0, 1.0));

  for (bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "warm" : "cold");
    auto model = build(s, w);
    if (warm)
      model->Reset(48000.0, 64);
    else
      model->SetMaximumBufferSize(64);
    const auto out = run_split(*model, input, rng, 64);

    // After Reset the deeper blocks hold their response to silence, which biases can make
    // non-zero, and not plain zeros. Putting WarmUpSampleCount zero frames before the input brings
    // the reference to the same state; for dilations 1, 2 and 4 that count is 8. The comparison
    // skips these frames with t + pad. The cold run needs no padding, since the reference already
    // takes zeros before its first frame in every block.
    const int pad = warm ? model->WarmUpSampleCount() : 0;
    std::vector<std::vector<double>> padded(input);
    for (auto& c : padded)
      c.insert(c.begin(), pad, 0.0);
    const auto expected = reference(s, w, padded);
    for (int o = 0; o < s.out_channels; ++o)
      for (int t = 0; t < frames; ++t)
        ASSERT_NEAR(out[o][t], expected[o][t + pad], 2e-5) << "frame " << t << " channel " << o;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ConvNetReference, ::testing::ValuesIn(kShapes));

// After WarmUp to a constant v, a block of v gives the reported settled output in every frame.
TEST(ConvNet, DirectWarmUpReachesTheSettledState)
{
  std::mt19937 rng(11);
  for (const Shape& s : kShapes) {
    auto model = build(s, random_weights(s, rng));
    ASSERT_TRUE(model->HasDirectWarmUp());
    // The start value of 1e9 cannot pass the comparison below, so an output that WarmUp leaves
    // unwritten is caught.
    std::vector<double> level(s.in_channels), settled(s.out_channels, 1e9);
    // Each input gets its own level, 0.3 and then 0.1, so swapped channels would change the
    // result.
    for (int c = 0; c < s.in_channels; ++c)
      level[c] = 0.3 - 0.2 * c;
    model->WarmUp(level.data(), settled.data());
    // The test itself sets no buffer size. A maximum of 4096 is expected after WarmUp, which
    // leaves room for the 50 frames below.
    EXPECT_EQ(model->MaxBufferSize(), 4096);

    std::vector<std::vector<double>> in(s.in_channels), out(s.out_channels, std::vector<double>(50));
    for (int c = 0; c < s.in_channels; ++c)
      in[c].assign(50, level[c]);
    std::vector<double*> ip = kestrane::testing::channel_pointers(in);
    std::vector<double*> op = kestrane::testing::channel_pointers(out);
    model->Process(ip.data(), op.data(), 50);
    for (int o = 0; o < s.out_channels; ++o)
      for (double y : out[o])
        ASSERT_NEAR(y, settled[o], 1e-5);
  }
}

TEST(ConvNet, ConfigDefaultsAndSizes)
{
  // Only the four required keys are given; groups and both channel counts have to come out as 1.
  auto config = qor::convnet::parse_convnet_config(
      nlohmann::json::parse(R"({"channels": 2, "dilations": [1, 2, 4], "batchnorm": false, "activation": "ReLU"})"),
      0.0);
  const auto& c = dynamic_cast<const qor::convnet::ConvNetConfig&>(*config);
  EXPECT_EQ(c.groups, 1);
  EXPECT_EQ(c.in_channels, 1);
  EXPECT_EQ(c.out_channels, 1);
  // Blocks: 2*2*1 + 2, 2*2*2 + 2, 2*2*2 + 2; head 2 + 1.
  EXPECT_EQ(qor::convnet::convnet_weight_count(1, 1, 2, {1, 2, 4}, false, 1), 29);
  // With batch norm each block reads 4 x channels + 1 after its taps, and the taps have no bias.
  EXPECT_EQ(qor::convnet::convnet_weight_count(1, 1, 2, {1, 2, 4}, true, 1), 4 + 8 + 8 + 3 * 9 + 3);

  auto model = config->CreateModel(std::vector<float>(29), 48000);
  const auto& net = dynamic_cast<const ConvNet&>(*model);
  // One frame plus the lookback of all blocks: 1 + 1 + 2 + 4 = 8.
  EXPECT_EQ(net.WarmUpSampleCount(), 8);
  EXPECT_EQ(net.ReceptiveField(), 4);
  EXPECT_EQ(net.InputBufferLength(), 128u);
  EXPECT_EQ(net.InChannels(), 1);
  EXPECT_EQ(net.OutChannels(), 1);
  // Without batch norm the convolution has to bring the bias itself.
  for (const auto& block : net.Blocks())
    EXPECT_TRUE(block.conv.HasBias());
}

TEST(ConvNet, RejectsBadConfigurationsAndWeightCounts)
{
  const Shape base{4, {1, 2}, false, R"("ReLU")", 1, 1, 1};
  // 53 weights: 2 * 4 * 1 + 4 = 12 for the first block, 2 * 4 * 4 + 4 = 36 for the second and 4 +
  // 1 = 5 for the output layer.
  const size_t n = static_cast<size_t>(count_of(base));
  // The huge case needs 2^31 taps, 2^30 biases and 2^30 + 1 output weights, 4294967297 in all. Cut
  // to 32 bits that would be 1, and the message would be wrong. The cases with a bad shape expect
  // the message about the shape, so that check has to come before the comparison of weight counts.
  struct Case {
    const char* name;
    Shape shape;
    size_t weights;
    std::string message;
  } cases[] = {
      {"one too many", base, n + 1, "Didn't touch all the weights when initializing ConvNet"},
      {"one too few", base, n - 1, "ConvNet: the configuration needs 53 weights, but the model file holds 52"},
      {"none", base, 0, "ConvNet: the configuration needs 53 weights, but the model file holds 0"},
      {"huge and short",
       {1 << 30, {1}, false, R"("ReLU")", 1, 1, 1},
       10,
       "ConvNet: the configuration needs 4294967297 weights, but the model file holds 10"},
      {"empty dilations", {4, {}, false, R"("ReLU")", 1, 1, 1}, n, "ConvNet: 'dilations' must not be empty"},
      {"negative dilation",
       {4, {1, -2}, false, R"("ReLU")", 1, 1, 1},
       n,
       "ConvNet: dilation (-2) must not be negative"},
      {"no channels", {0, {1}, false, R"("ReLU")", 1, 1, 1}, n, "ConvNet: channels (0) must be positive"},
      {"groups vs inputs",
       {4, {1}, false, R"("ReLU")", 2, 1, 1},
       n,
       "in_channels (1) must be divisible by numGroups (2)"},
      {"groups vs channels",
       {3, {1}, false, R"("ReLU")", 2, 2, 1},
       n,
       "out_channels (3) must be divisible by numGroups (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { build(c.shape, std::vector<float>(c.weights, 0.1f)); },
                ThrowsMessage<std::runtime_error>(c.message));
  }
}

TEST(ConvNet, RejectsMissingOrMistypedKeys)
{
  const nlohmann::json good = config_json({2, {1}, false, R"("ReLU")", 1, 1, 1});
  // These four keys have no default; the remaining ones may be left out, as the defaults test
  // shows.
  for (const char* key : {"channels", "dilations", "batchnorm", "activation"}) {
    SCOPED_TRACE(key);
    nlohmann::json j = good;
    j.erase(key);
    EXPECT_THAT(
        [&] { qor::convnet::parse_convnet_config(j, 0.0); },
        ThrowsMessage<std::runtime_error>(std::string("ConvNet: config is missing required key \"") + key + "\""));
  }
  // A wrong type surfaces as the JSON library's own type_error, which does not derive from
  // std::runtime_error, so code catching only the latter will miss it. The number 1 is not
  // accepted as a boolean.
  for (const char* patch : {R"({"batchnorm": 1})", R"({"dilations": 3})", R"({"channels": "4"})"}) {
    SCOPED_TRACE(patch);
    nlohmann::json j = good;
    // update replaces only the key named in the patch, so the rest of the configuration stays
    // valid.
    j.update(nlohmann::json::parse(patch));
    EXPECT_THROW(qor::convnet::parse_convnet_config(j, 0.0), nlohmann::json::type_error);
  }
  nlohmann::json j = good;
  j["activation"] = "Swish";
  EXPECT_THAT([&] { qor::convnet::parse_convnet_config(j, 0.0); },
              ThrowsMessage<std::runtime_error>("Unknown activation type: Swish"));
}

TEST(ConvNet, LoadsThroughTheRegistry)
{
  const Shape s{2, {1, 2}, true, R"("ReLU")", 1, 1, 1};
  std::mt19937 rng(5);
  // A complete model document: the architecture string selects the ConvNet type, and sample_rate
  // has to reach the model as its expected rate.
  nlohmann::json j = {{"version", "0.5.4"},
                      {"architecture", "ConvNet"},
                      {"config", config_json(s)},
                      {"weights", random_weights(s, rng)},
                      {"sample_rate", 48000}};
  auto model = qor::load_model_json(j);
  ASSERT_NE(dynamic_cast<ConvNet*>(model.get()), nullptr);
  EXPECT_EQ(model->ExpectedSampleRate(), 48000.0);
}

TEST(ConvNet, ProcessAllocatesNothing)
{
  std::mt19937 rng(3);
  // The third shape has ten blocks with dilations up to 512, so it covers long histories next to
  // the two small grouped and ungrouped nets.
  for (const Shape& s :
       {kShapes[0], kShapes[1], Shape{16, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}, false, R"("ReLU")", 1, 1, 1}}) {
    auto model = build(s, random_weights(s, rng), 48000.0);
    model->Reset(48000.0, 2048);
    std::vector<std::vector<double>> in(s.in_channels, std::vector<double>(2048, 0.1)),
        out(s.out_channels, std::vector<double>(2048));
    std::vector<double*> ip = kestrane::testing::channel_pointers(in);
    std::vector<double*> op = kestrane::testing::channel_pointers(out);
    // This call and the pointer vectors above stay outside the counted region, so only the
    // repeated Process calls are measured.
    model->Process(ip.data(), op.data(), 64);
    EXPECT_EQ(kestrane::testing::count_allocations([&] {
                // The sizes mix the full buffer, a single frame and no frames at all, in falling
                // and rising order. Twenty calls of each size move the histories far beyond one
                // buffer length.
                for (int n : {2048, 64, 1, 0, 2048, 700})
                  for (int k = 0; k < 20; ++k)
                    model->Process(ip.data(), op.data(), n);
              }),
              0u);
  }
}

// Casting a number outside int is undefined: each integer key refuses one with its name.
TEST(ConvNetConfig, IntegersOutsideIntAreRefused)
{
  const nlohmann::json base = {{"channels", 2}, {"dilations", {1, 2}}, {"batchnorm", false}, {"activation", "Tanh"}};
  // 3e9 is the closest to the limit: it fits an unsigned 32-bit integer but exceeds the largest
  // int, 2147483647.
  const std::vector<std::pair<std::string, nlohmann::json>> cases = {
      {"channels", -4294967297.0}, {"groups", 1e30}, {"in_channels", 1e30}, {"out_channels", 3e9}};
  for (const auto& [key, value] : cases) {
    SCOPED_TRACE(key);
    nlohmann::json config = base;
    config[key] = value;
    // The weight list is empty, so the range error must be raised before the weights are counted.
    // The expected text takes the number from dump(), in the form the JSON library prints it.
    const nlohmann::json model = {
        {"version", "0.7.0"}, {"architecture", "ConvNet"}, {"config", config}, {"weights", nlohmann::json::array()}};
    EXPECT_THAT([&] { qor::load_model_json(model); }, testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                                                          "ConvNet: " + key + " is out of range: " + value.dump())));
  }
  nlohmann::json config = base;
  // Only the second element is out of range. The message names the key and that one value, not the
  // whole list.
  config["dilations"] = {1, 1e12};
  const nlohmann::json model = {
      {"version", "0.7.0"}, {"architecture", "ConvNet"}, {"config", config}, {"weights", nlohmann::json::array()}};
  EXPECT_THAT([&] { qor::load_model_json(model); }, testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                                                        "ConvNet: dilations is out of range: 1000000000000.0")));
}

} // namespace
