/*
 * Checks the LSTM model against an independent double-precision version that reads the same flat
 * weight list, feeding both the same input and comparing outputs frame by frame. Around that
 * comparison, tests pin down the weight count, the refused configurations, the warm-up length,
 * Reset, loading from JSON and the absence of allocations while processing. The fast-tanh switch
 * is state shared by the whole process: one test turns it on and leaves it on, and the reference
 * looks it up on each step so that both sides use the same gate functions.
 */
#include "model/lstm/lstm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/activations.h"
#include "model/loader.h"
#include "tests/support/allocation_guard.h"
#include "tests/support/channel_buffers.h"
#include "tests/support/random.h"

namespace {

using qor::lstm::LSTM;
using ::testing::HasSubstr;

struct Shape {
  int num_layers;
  int input_size;
  int hidden_size;
  int in_channels;
  int out_channels;
};

// Values lie between -scale and scale. A larger scale pushes the gate sums further from zero.
std::vector<float> random_weights(size_t count, std::mt19937& rng, float scale = 0.5f)
{
  return kestrane::testing::uniform_floats(rng, count, -scale, scale);
}

// Rational approximation of tanh. The sign comes from the numerator alone, as the denominator is
// positive, and x = 0 gives exactly 0. At x = 1 it yields about 6.6255 / 8.6966 = 0.7618, where
// tanh gives 0.7616.
double fast_tanh_ref(double x)
{
  const double a = std::abs(x), x2 = x * x;
  const double num = x * ((a * 0.82122666 + 0.89322984) * x2 + (a * 2.4555075 + 2.4555075));
  const double den = std::abs(x * 0.8146427 * a + x) * (x2 + 2.4450665) + 2.4450665;
  return num / den;
}

// A plain LSTM read straight from the flat weight list by index arithmetic, in double precision.
class ReferenceLSTM {
public:
  // Cuts the list in file order: for each layer the gate weights, gate biases, initial h and
  // initial c, then the head weights and head biases. The list must hold the head values even with
  // no layers, since they are copied regardless.
  ReferenceLSTM(const Shape& s, const std::vector<float>& w)
      : shape(s)
  {
    size_t p = 0;
    const int H = s.hidden_size;
    for (int l = 0; l < s.num_layers; ++l) {
      Layer layer;
      // The first layer reads the input vector; later ones read the H outputs of the layer before.
      layer.I = l == 0 ? s.input_size : H;
      // Four gate blocks of H rows, each row covering the layer's input and its previous output.
      // With H = 3 and I = 2 that is 4 * 3 * 5 = 60 values.
      const size_t n = static_cast<size_t>(4 * H * (layer.I + H));
      layer.W.assign(w.begin() + p, w.begin() + p + n);
      p += n;
      layer.b.assign(w.begin() + p, w.begin() + p + 4 * H);
      p += 4 * H;
      layer.h.assign(w.begin() + p, w.begin() + p + H);
      p += H;
      layer.c.assign(w.begin() + p, w.begin() + p + H);
      p += H;
      layers.push_back(layer);
    }
    head_w.assign(w.begin() + p, w.begin() + p + s.out_channels * H);
    p += s.out_channels * H;
    head_b.assign(w.begin() + p, w.begin() + p + s.out_channels);
  }

  std::vector<double> Step(const std::vector<double>& frame)
  {
    std::vector<double> out(shape.out_channels, 0.0);
    // Without layers the input passes straight through, and outputs beyond the input channels stay
    // zero. The cast to float gives the input single precision, as the tolerance-free path of a
    // float model would.
    if (layers.empty()) {
      for (int k = 0; k < std::min(shape.in_channels, shape.out_channels); ++k)
        out[k] = static_cast<float>(frame[k]);
      return out;
    }
    const bool fast = qor::activations::fast_tanh_is_active();
    auto th = [&](double x) { return fast ? fast_tanh_ref(x) : std::tanh(x); };
    // Uses the identity sigma(x) = (tanh(x / 2) + 1) / 2, so with the switch on the sigmoid
    // inherits the approximation error of the rational tanh.
    auto sg = [&](double x) { return fast ? 0.5 * (fast_tanh_ref(0.5 * x) + 1.0) : 1.0 / (1.0 + std::exp(-x)); };
    const int H = shape.hidden_size;
    // Entries past in_channels stay zero when input_size is larger. The loop below needs
    // in_channels to be at most input_size, a rule the model's constructor enforces.
    std::vector<double> x(shape.input_size, 0.0);
    for (int k = 0; k < shape.in_channels; ++k)
      x[k] = static_cast<float>(frame[k]);
    for (auto& L : layers) {
      std::vector<double> z(x);
      z.insert(z.end(), L.h.begin(), L.h.end());
      std::vector<double> g(4 * H);
      // Computes the sums for the four gates before any state changes, so each one sees h from the
      // previous frame. Rows are contiguous: row r starts at r * (I + H).
      for (int r = 0; r < 4 * H; ++r) {
        double acc = L.b[r];
        for (int c = 0; c < L.I + H; ++c)
          acc += L.W[static_cast<size_t>(r) * (L.I + H) + c] * z[c];
        g[r] = acc;
      }
      // The blocks of g are, in order, input gate, forget gate, candidate and output gate. The
      // cell state must be updated first, because the new h is taken from the new c.
      for (int k = 0; k < H; ++k)
        L.c[k] = sg(g[k]) * th(g[2 * H + k]) + sg(g[H + k]) * L.c[k];
      for (int k = 0; k < H; ++k)
        L.h[k] = sg(g[3 * H + k]) * th(L.c[k]);
      // The next layer sees this layer's output from the same frame, so stacking adds no delay.
      x = L.h;
    }
    for (int o = 0; o < shape.out_channels; ++o) {
      double acc = head_b[o];
      for (int k = 0; k < H; ++k)
        acc += head_w[static_cast<size_t>(o) * H + k] * x[k];
      out[o] = acc;
    }
    return out;
  }

private:
  struct Layer {
    int I = 0;
    std::vector<double> W, b, h, c;
  };
  Shape shape;
  std::vector<Layer> layers;
  std::vector<double> head_w, head_b;
};

// Dereferences the result directly, so use it only with shapes small enough to have a count. The
// number of input channels plays no part in it; input_size does.
long long weight_count(const Shape& s)
{
  return *qor::lstm::lstm_weight_count(s.num_layers, s.input_size, s.hidden_size, s.out_channels);
}

// The constructor takes the channel counts first, unlike the field order of Shape. The default
// rate of -1 leads to a warm-up of a single sample.
std::unique_ptr<LSTM> make_lstm(const Shape& s, const std::vector<float>& w, double rate = -1.0)
{
  return std::make_unique<LSTM>(s.in_channels, s.out_channels, s.num_layers, s.input_size, s.hidden_size, w, rate);
}

// Runs the model on `input` (channels x frames) cut into random blocks, returns outputs per channel.
std::vector<std::vector<double>> run_split(qor::DSP& model, const std::vector<std::vector<double>>& input,
                                           std::mt19937& rng, int max_block)
{
  const int frames = static_cast<int>(input[0].size());
  // The input is copied because Process takes pointers to non-const samples. Each channel is
  // expected to have as many frames as the first.
  std::vector<std::vector<double>> in(input), out(model.OutChannels(), std::vector<double>(frames));
  // Zero is included on purpose, so empty blocks are tried too and must leave the state alone.
  // Such a draw does not advance t, so max_block must be at least 1 for the loop to end.
  std::uniform_int_distribution<int> block(0, max_block);
  int t = 0;
  while (t < frames) {
    const int n = std::min(block(rng), frames - t);
    std::vector<double*> ip = kestrane::testing::channel_pointers(in, t);
    std::vector<double*> op = kestrane::testing::channel_pointers(out, t);
    model.Process(ip.data(), op.data(), n);
    t += n;
  }
  return out;
}

class LSTMReference : public ::testing::TestWithParam<Shape> {};

// The weight order, the gates and the state carried over blocks, against the plain reference.
TEST_P(LSTMReference, MatchesPlainReferenceOverRandomBlockSplits)
{
  const Shape s = GetParam();
  // A fresh seed on each run widens the coverage; the trace prints it on failure so the run can be
  // repeated.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng = kestrane::testing::seeded(seed);
  const std::vector<float> w = random_weights(static_cast<size_t>(weight_count(s)), rng);
  auto model = make_lstm(s, w);
  ReferenceLSTM ref(s, w);

  const int frames = 700;
  std::vector<std::vector<double>> input;
  for (int c = 0; c < s.in_channels; ++c)
    input.push_back(kestrane::testing::uniform_doubles(rng, frames, -1.0, 1.0));
  const auto out = run_split(*model, input, rng, 97);
  for (int t = 0; t < frames; ++t) {
    std::vector<double> frame(s.in_channels);
    for (int c = 0; c < s.in_channels; ++c)
      frame[c] = input[c][t];
    const auto expected = ref.Step(frame);
    // The tolerance leaves room for single-precision rounding in the model against double
    // precision in the reference.
    for (int o = 0; o < s.out_channels; ++o)
      ASSERT_NEAR(out[o][t], expected[o], 2e-5) << "frame " << t << " channel " << o;
  }
}

// Includes an input_size wider than the channel count (3 against 1), more outputs than inputs, and
// shapes without layers, one of them with hidden_size 0.
INSTANTIATE_TEST_SUITE_P(Shapes, LSTMReference,
                         ::testing::Values(Shape{1, 1, 3, 1, 1}, Shape{2, 2, 4, 2, 2}, Shape{2, 3, 5, 1, 1},
                                           Shape{1, 1, 16, 1, 2}, Shape{0, 2, 3, 2, 3}, Shape{0, 1, 0, 1, 1}));

// With the switch off, the gates use the C library's single-precision exp and tanh. Zero weights
// make each gate exactly its bias, so the output can be computed bit for bit; the biases include
// values where a vectorised exp rounds differently from the library's.
TEST(LSTM, GatesWithoutTheSwitchUseTheLibraryFunctionsExactly)
{
  // Another test in this file turns the process-wide switch on, so when that has already happened
  // this test cannot check the library functions.
  if (qor::activations::fast_tanh_is_active())
    GTEST_SKIP() << "the fast-tanh switch is already on in this process";
  struct Case {
    float i, f, g, o, c0;
  };
  const Case cases[] = {
      {-1.75f, -3.75f, 0.5f, -1.75f, 0.25f},
      {-3.75f, -1.75f, -1.25f, -3.75f, -0.5f},
      {0.3f, 2.0f, 0.7f, -0.9f, 0.0f},
  };
  const Shape s{1, 1, 1, 1, 1};
  // Stays in float throughout, so std::exp picks its single-precision overload; going through
  // double could round differently and break the exact comparison.
  const auto sigma = [](float x) { return 1.0f / (std::exp(-x) + 1.0f); };
  for (const Case& k : cases) {
    SCOPED_TRACE("gate biases " + std::to_string(k.i) + " " + std::to_string(k.f) + " " + std::to_string(k.g) + " " +
                 std::to_string(k.o));
    // gate weights (4 x 2, zero), gate biases i f g o, h0, c0, head weight, head bias
    std::vector<float> w(8, 0.0f);
    // A head weight of 1 and a head bias of 0 make the output equal to h. The list comes to 8 + 4
    // + 2 + 2 = 16 values.
    w.insert(w.end(), {k.i, k.f, k.g, k.o, 0.0f, k.c0, 1.0f, 0.0f});
    ASSERT_EQ(static_cast<long long>(w.size()), weight_count(s));
    auto model = make_lstm(s, w);
    float c = k.c0;
    for (int t = 0; t < 8; ++t) {
      c = sigma(k.i) * std::tanh(k.g) + sigma(k.f) * c;
      const float h = sigma(k.o) * std::tanh(c);
      // The input changes from frame to frame although its weights are zero, so the output must
      // not react to it.
      double x = 0.1 * t, y = 0.0;
      double* xp = &x;
      double* yp = &y;
      model->Process(&xp, &yp, 1);
      ASSERT_EQ(y, static_cast<double>(h)) << "frame " << t;
    }
  }
}

// With the switch on, the gates use the rational tanh; sigma(0) = 0.5 and tanh(0) = 0 exactly, so
// zero weights and states stay at zero and the output is the head bias alone.
TEST(LSTM, GatesFollowTheFastTanhSwitch)
{
  // Nothing here turns the switch off again, so tests that run later in the same process use the
  // rational tanh as well.
  qor::activations::switch_to_fast_tanh();
  ASSERT_TRUE(qor::activations::fast_tanh_is_active());

  const Shape zero{2, 1, 4, 1, 1};
  std::vector<float> w(static_cast<size_t>(weight_count(zero)), 0.0f);
  w.back() = 0.25f; // head bias
  auto quiet = make_lstm(zero, w);
  // The output starts at -1 so that a frame the model failed to write would be noticed.
  std::vector<double> in(64, 0.7), out(64, -1.0);
  double* ip = in.data();
  double* op = out.data();
  quiet->Process(&ip, &op, 64);
  for (double y : out)
    ASSERT_EQ(y, 0.25);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const Shape s{2, 1, 6, 1, 1};
  const std::vector<float> rw = random_weights(static_cast<size_t>(weight_count(s)), rng, 1.5f);
  auto model = make_lstm(s, rw);
  ReferenceLSTM ref(s, rw);
  std::uniform_real_distribution<double> sig(-2.0, 2.0);
  for (int t = 0; t < 300; ++t) {
    double x = sig(rng), y = 0.0;
    double* xp = &x;
    double* yp = &y;
    // The model and the reference advance together one frame at a time, so the first difference is
    // reported at the frame where it appears.
    model->Process(&xp, &yp, 1);
    ASSERT_NEAR(y, ref.Step({x})[0], 2e-5) << "frame " << t;
  }
}

TEST(LSTM, WeightCountIsExactAndChecked)
{
  const Shape s{2, 2, 3, 1, 2};
  // 4H(I0 + H) + 6H + (L - 1)(8H^2 + 6H) + O(H + 1) = 60 + 18 + 90 + 8.
  EXPECT_EQ(weight_count(s), 176);
  EXPECT_EQ(*qor::lstm::lstm_weight_count(0, 7, 3, 2), 8);
  // A negative layer count is treated like zero, leaving just the head: 2 * (3 + 1) = 8.
  EXPECT_EQ(*qor::lstm::lstm_weight_count(-4, 7, 3, 2), 8);

  std::vector<float> w(176, 0.1f);
  EXPECT_NO_THROW(make_lstm(s, w));
  w.resize(180, 0.1f); // values past the count are ignored
  EXPECT_NO_THROW(make_lstm(s, w));
  // One value short is already refused, while a surplus is accepted.
  w.resize(175);
  EXPECT_THAT([&] { make_lstm(s, w); }, ::testing::ThrowsMessage<std::runtime_error>(
                                            "LSTM: the configuration needs 176 weights, but the model file holds 175"));
}

TEST(LSTM, RejectsConfigurationsItCannotRun)
{
  const int big = std::numeric_limits<int>::max();
  // Two shapes exceed 64 bits: with one layer and both sizes near 2^31, the term 4H(I + H) alone
  // is about 2^65. With H = 2^20 the count still fits: 4H^2 + 11H + 1 = 4398058045441, which is
  // then compared with the three values supplied.
  struct Case {
    Shape shape;
    std::string message;
  } cases[] = {
      {{1, -1, 2, 1, 1}, "LSTM: input_size (-1) must not be negative"},
      {{1, 1, -2, 1, 1}, "LSTM: hidden_size (-2) must not be negative"},
      {{big, 1, 0, 1, 1}, "LSTM: hidden_size must be positive when the model has layers"},
      {{1, 1, 2, 2, 1}, "LSTM: in_channels (2) exceeds input_size (1)"},
      {{big, 1, big, 1, 1}, "LSTM: the configuration needs more weights than fit in 64 bits"},
      {{1, big, big, 1, 1}, "LSTM: the configuration needs more weights than fit in 64 bits"},
      {{1, 1, 1 << 20, 1, 1}, "LSTM: the configuration needs 4398058045441 weights, but the model file holds 3"},
      {{1, 1, 2, 0, 1}, "Channel counts must be positive"},
  };
  // Three values are too few for the shapes with layers, so the messages about sizes and channels
  // also show that those checks come before the count is compared.
  const std::vector<float> w(3, 0.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_THAT([&] { make_lstm(c.shape, w); }, ::testing::ThrowsMessage<std::runtime_error>(c.message));
  }
}

TEST(LSTM, ParsesItsConfigAndRejectsMissingKeys)
{
  // Numbers are converted rather than refused: 1.9 is cut to 1 and true becomes 1. The key
  // in_channels is left out to show its default of 1.
  auto parsed = qor::lstm::parse_lstm_config(
      nlohmann::json::parse(R"({"num_layers": 2, "input_size": 1.9, "hidden_size": 3, "out_channels": true})"), 0.0);
  const auto& config = dynamic_cast<const qor::lstm::LSTMConfig&>(*parsed);
  EXPECT_EQ(config.num_layers, 2);
  EXPECT_EQ(config.input_size, 1);
  EXPECT_EQ(config.hidden_size, 3);
  EXPECT_EQ(config.in_channels, 1);
  EXPECT_EQ(config.out_channels, 1);

  for (const char* key : {"num_layers", "input_size", "hidden_size"}) {
    SCOPED_TRACE(key);
    nlohmann::json j = {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 2}};
    j.erase(key);
    EXPECT_THAT([&] { qor::lstm::parse_lstm_config(j, 0.0); },
                ::testing::ThrowsMessage<std::runtime_error>(std::string("LSTM: config is missing required key \"") +
                                                             key + "\""));
  }
  // A string holding digits is not converted; the JSON library's own type error comes through.
  EXPECT_THROW(qor::lstm::parse_lstm_config(
                   nlohmann::json::parse(R"({"num_layers": "2", "input_size": 1, "hidden_size": 3})"), 0.0),
               nlohmann::json::type_error);
}

// Half a second at the model's own rate; rates no warm-up could honour are refused.
TEST(LSTM, WarmUpCountFollowsTheRateAndRefusesAbsurdRates)
{
  const Shape s{1, 1, 2, 1, 1};
  const std::vector<float> w(static_cast<size_t>(weight_count(s)), 0.0f);
  // Half the rate is cut to a whole number and raised to at least 1: a rate of 3 gives 1.5, hence
  // 1, and a rate of 1 gives 0.5, hence 1. Finite negative rates also give 1.
  const struct {
    double rate;
    int count;
  } counts[] = {{48000, 24000}, {44100, 22050}, {-1, 1}, {1, 1}, {0, 1}, {3, 1}, {-1e300, 1}, {1e7, 5000000}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(make_lstm(s, w, c.rate)->WarmUpSampleCount(), c.count);
  }
  // NaN compares false with any limit, so a plain "greater than" test would let it through. The
  // last value is 10000001, one above the highest accepted rate.
  for (double rate : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity(), 1e300, 1.0000001e7}) {
    SCOPED_TRACE(rate);
    try {
      make_lstm(s, w, rate);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("is out of range; it must be finite and at most 10000000"));
      EXPECT_THAT(e.what(), ::testing::StartsWith("LSTM: sample_rate "));
    }
  }
}

// Reset runs the warm-up from the states in the file: 24000 frames of silence at 48 kHz, in whole
// blocks, leaving the model where the reference is after the same frames.
TEST(LSTM, ResetSettlesFromTheFileStates)
{
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const Shape s{2, 1, 5, 1, 1};
  const std::vector<float> w = random_weights(static_cast<size_t>(weight_count(s)), rng);
  auto model = make_lstm(s, w, 48000.0);
  ReferenceLSTM ref(s, w);

  // 24000 / 512 is 46.875, so 47 whole blocks run: 47 * 512 = 24064 frames. The reference must
  // take exactly as many steps to hold the same state.
  model->Reset(48000.0, 512);
  // 24000 frames rounded up to whole blocks of 512.
  for (int t = 0; t < 24064; ++t)
    ref.Step({0.0});
  std::vector<double> in(512, 0.0), out(512);
  double* ip = in.data();
  double* op = out.data();
  model->Process(&ip, &op, 512);
  for (int t = 0; t < 512; ++t)
    ASSERT_NEAR(out[t], ref.Step({0.0})[0], 2e-5) << "frame " << t;
  // Settled: silence now gives a constant output, no longer the first frame's transient.
  EXPECT_NEAR(out.front(), out.back(), 1e-6);
}

TEST(LSTM, LoadsThroughTheRegistry)
{
  const Shape s{1, 1, 2, 1, 1};
  nlohmann::json j = {{"version", "0.6.0"},
                      {"architecture", "LSTM"},
                      {"config", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 2}}},
                      {"weights", std::vector<float>(static_cast<size_t>(weight_count(s)), 0.0f)},
                      {"sample_rate", 44100}};
  auto model = qor::load_model_json(j);
  ASSERT_NE(dynamic_cast<LSTM*>(model.get()), nullptr);
  // Half of 44100, which shows that the sample rate from the JSON reaches the model.
  EXPECT_EQ(model->WarmUpSampleCount(), 22050);
  j["sample_rate"] = 1e300;
  EXPECT_THROW(qor::load_model_json(j), std::runtime_error);
}

TEST(LSTM, ProcessAllocatesNothing)
{
  // A fixed seed is enough, as the sample values are not checked here.
  std::mt19937 rng(7);
  for (const Shape& s : {Shape{2, 1, 8, 1, 1}, Shape{0, 1, 2, 1, 1}, Shape{1, 2, 4, 2, 2}}) {
    auto model = make_lstm(s, random_weights(static_cast<size_t>(weight_count(s)), rng), 48000.0);
    model->Reset(48000.0, 256);
    std::vector<std::vector<double>> in(s.in_channels, std::vector<double>(256, 0.1)),
        out(s.out_channels, std::vector<double>(256));
    std::vector<double*> ip = kestrane::testing::channel_pointers(in);
    std::vector<double*> op = kestrane::testing::channel_pointers(out);
    // One block runs before counting starts, so work done only on the first call would not be
    // counted.
    model->Process(ip.data(), op.data(), 256);
    // Covers a block of the full size announced to Reset, an empty one and a partial one.
    EXPECT_EQ(kestrane::testing::count_allocations([&] {
                model->Process(ip.data(), op.data(), 256);
                model->Process(ip.data(), op.data(), 0);
                model->Process(ip.data(), op.data(), 17);
              }),
              0u);
  }
}

// Casting a number outside int is undefined: each integer key refuses one with its name.
TEST(LSTMConfig, IntegersOutsideIntAreRefused)
{
  for (const char* key : {"num_layers", "input_size", "hidden_size", "in_channels", "out_channels"}) {
    SCOPED_TRACE(key);
    nlohmann::json config = {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 2}};
    // Replaces a required key or adds one of the two optional channel keys, so both kinds go
    // through the range check.
    config[key] = 1e30;
    // The weights are empty, so the expected message also shows that the range check comes before
    // the weight count is compared.
    const nlohmann::json model = {
        {"version", "0.7.0"}, {"architecture", "LSTM"}, {"config", config}, {"weights", nlohmann::json::array()}};
    EXPECT_THAT([&] { qor::load_model_json(model); }, testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                                                          std::string("LSTM: ") + key + " is out of range: 1e+30")));
  }
}

} // namespace
