/*
 * Checks a convolution model from its configuration to its output samples. The first tests parse
 * implementation names and JSON, the next ones pin the channel and weight counts the constructor
 * accepts, and the rest call Reset and then compare Process or WarmUp with hand-worked values or a
 * double-precision reference. Weights are laid out as the taps of each response in turn, followed
 * by the biases, and a training rate of -1 means unknown. Reset comes before any processing,
 * because it fixes the response length, the block limit and the choice between direct and FFT
 * convolution. Tests share no state: those using random signals seed their own generator, so their
 * order does not matter.
 */
#include "model/linear/linear.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

#include "model/linear/fft_convolver.h"
#include "model/registry.h"
#include "tests/model/linear/linear_test_support.h"
#include "tests/support/allocation_guard.h"

namespace {

using qor::Linear;
using qor::linear::LinearImplementation;
using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using namespace linear_test;

// Goes the way a loaded model does: the registry turns the name and JSON into a config object, and
// that object builds the model. The rate is handed to both steps, and the weights are moved rather
// than copied.
std::unique_ptr<qor::DSP> from_config(const nlohmann::json& config, std::vector<float> weights, double rate = -1.0)
{
  auto parsed = qor::ArchitectureRegistry::Instance().CreateConfig("Linear", config, rate);
  return parsed->CreateModel(std::move(weights), rate);
}

TEST(LinearConfigTest, ImplementationTexts)
{
  // Case is ignored, and each implementation has aliases: "legacy" and "old" mean direct, and the
  // hyphen and underscore spellings of partitioned FFT mean FFT.
  const std::pair<const char*, LinearImplementation> accepted[] = {
      {"auto", LinearImplementation::Auto},           {"AUTO", LinearImplementation::Auto},
      {"direct", LinearImplementation::Direct},       {"LEGACY", LinearImplementation::Direct},
      {"Old", LinearImplementation::Direct},          {"FFT", LinearImplementation::Fft},
      {"Partitioned-FFT", LinearImplementation::Fft}, {"partitioned_fft", LinearImplementation::Fft},
  };
  for (const auto& [text, expected] : accepted) {
    SCOPED_TRACE(text);
    EXPECT_EQ(qor::linear::parse_linear_implementation(text), expected);
  }
  // A space is no substitute for the hyphen or underscore, an empty text does not fall back to
  // auto, and a known name with an extra character is refused. "ffT2" also shows that the message
  // quotes the text as given, not a lower-cased copy.
  for (const char* text : {"partitioned fft", "", "ffT2", "fast"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT([&] { qor::linear::parse_linear_implementation(text); },
                ThrowsMessage<std::runtime_error>(StrEq(std::string("Unsupported Linear implementation: ") + text)));
  }
}

TEST(LinearConfigTest, ParsesKeysAndDefaults)
{
  // in_channels is left out on purpose, so that its default of 1 is checked below alongside the
  // keys that are given.
  auto config = qor::linear::parse_linear_config(
      nlohmann::json{{"receptive_field", 4.7}, {"bias", true}, {"out_channels", 2}, {"implementation", "Fft"}}, 48000);
  // The cast to a reference throws std::bad_cast if the parser returns another config type, which
  // fails the test instead of reading wrong fields.
  const auto& linear = dynamic_cast<const qor::linear::LinearConfig&>(*config);
  EXPECT_EQ(linear.receptive_field, 4); // the integer part, as the JSON library converts
  EXPECT_TRUE(linear.bias);
  EXPECT_EQ(linear.in_channels, 1);
  EXPECT_EQ(linear.out_channels, 2);
  EXPECT_EQ(linear.implementation, LinearImplementation::Fft);
}

TEST(LinearConfigTest, RejectsBadConfigs)
{
  struct Case {
    nlohmann::json config;
    const char* message;
  };
  // The large integers are chosen so that a plain narrowing to 32 bits would hide them: 4294967297
  // is 2^32 + 1 and -4294967295 is -2^32 + 1, and both would become a valid 1. The range therefore
  // has to be tested before the conversion. 1e300 does the same for floating-point input, where
  // converting a value that does not fit is undefined.
  const Case cases[] = {
      {{{"bias", false}}, "Linear config is missing \"receptive_field\""},
      {{{"receptive_field", 3}}, "Linear config is missing \"bias\""},
      // A receptive field of 0 would make the FFT ring empty; a negative one, negative sizes.
      {{{"receptive_field", 0}, {"bias", false}}, "Linear receptive field must be at least 1"},
      {{{"receptive_field", -5}, {"bias", false}}, "Linear receptive field must be at least 1"},
      {{{"receptive_field", 4294967297LL}, {"bias", false}}, "Linear receptive_field is out of range"},
      {{{"receptive_field", 1e300}, {"bias", false}}, "Linear receptive_field is out of range"},
      {{{"receptive_field", 3}, {"bias", false}, {"in_channels", -4294967295LL}}, "Linear in_channels is out of range"},
      {{{"receptive_field", 3}, {"bias", false}, {"implementation", "partitioned fft"}},
       "Unsupported Linear implementation: partitioned fft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config.dump());
    EXPECT_THAT([&] { qor::linear::parse_linear_config(c.config, 48000); },
                ThrowsMessage<std::runtime_error>(StrEq(c.message)));
  }
  // Wrong JSON types pass out as the library's own type errors.
  for (const auto& config :
       {nlohmann::json{{"receptive_field", 3}, {"bias", 1}}, nlohmann::json{{"receptive_field", "3"}, {"bias", false}},
        nlohmann::json{{"receptive_field", 3}, {"bias", false}, {"implementation", 2}},
        nlohmann::json::array({3, false}), nlohmann::json(7)}) {
    SCOPED_TRACE(config.dump());
    // The library's type_error does not derive from std::runtime_error, so a caller that catches
    // only the parser's own errors will not catch these. A number is not taken as a boolean, nor a
    // numeric string as a length.
    EXPECT_THROW(qor::linear::parse_linear_config(config, 48000), nlohmann::json::type_error);
  }
}

TEST(LinearTest, ChannelAndWeightCountRules)
{
  struct Case {
    int in, out, R;
    bool bias;
    size_t weights;
    const char* message; // null: accepted
  };
  // The expected count is responses x R plus biases. Equal channel counts share one response and
  // one bias, so 2 in, 2 out, R 4 needs 4 + 1 = 5; 1 in, 2 out needs 2 x 4 + 2 = 10; 2 in, 1 out,
  // R 3 needs 2 x 3 + 1 = 7. The rows for 2 in 3 out, R 0 and 0 inputs carry a count that would
  // fit their shape, so that only the rule named in the message can reject them.
  const Case cases[] = {
      {1, 2, 4, true, 10, nullptr},
      {2, 2, 4, true, 5, nullptr},
      {2, 1, 3, true, 7, nullptr},
      {3, 3, 2, false, 2, nullptr},
      {1, 2, 4, true, 9, "Linear parameter count does not match impulse responses and output biases"},
      {1, 2, 4, true, 11, "Linear parameter count does not match impulse responses and output biases"},
      {2, 2, 4, false, 8, "Linear parameter count does not match impulse responses and output biases"},
      {2, 3, 4, false, 12, "Linear requires equal channel counts or one input/output channel"},
      {1, 1, 0, false, 0, "Linear receptive field must be at least 1"},
      {0, 1, 1, false, 1, "Channel counts must be positive"},
      // The product of the counts would wrap in 32 bits (65536 x 65536 = 2^32).
      {1, 65536, 65536, false, 0, "Linear parameter count does not match impulse responses and output biases"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " in, " << c.out << " out, R " << c.R << ", " << c.weights);
    const std::vector<float> weights(c.weights, 0.25f);
    // Only the number of weights matters here, so they all hold the same value and no model is
    // run.
    if (c.message == nullptr)
      EXPECT_NO_THROW(Linear(c.in, c.out, c.R, c.bias, weights, -1.0));
    else
      EXPECT_THAT([&] { Linear(c.in, c.out, c.R, c.bias, weights, -1.0); },
                  ThrowsMessage<std::runtime_error>(StrEq(c.message)));
  }
}

TEST(LinearTest, AutoTakesTheCheaperImplementation)
{
  // "auto" runs short responses directly and longer ones through the FFT, choosing again for the
  // length and block size of every Reset; "direct" and "fft" are taken as they are.
  struct Case {
    int R;
    int max_block;
    LinearImplementation requested, active;
  };
  const Case cases[] = {
      {1, 2048, LinearImplementation::Auto, LinearImplementation::Direct},
      {64, 64, LinearImplementation::Auto, LinearImplementation::Direct},
      {1024, 64, LinearImplementation::Auto, LinearImplementation::Fft},
      {1024, 2048, LinearImplementation::Auto, LinearImplementation::Fft},
      {96000, 2048, LinearImplementation::Auto, LinearImplementation::Fft},
      {5000, 2048, LinearImplementation::Direct, LinearImplementation::Direct},
      {20, 2048, LinearImplementation::Fft, LinearImplementation::Fft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "R " << c.R << ", max block " << c.max_block);
    // With an unknown training rate Reset leaves the length alone, so the R of the table is the R
    // the choice is made for.
    Linear model(1, 1, c.R, false, std::vector<float>(static_cast<size_t>(c.R), 0.1f), -1.0, c.requested);
    model.Reset(48000, c.max_block);
    EXPECT_EQ(model.ActiveImplementation(), c.active);
    if (c.requested == LinearImplementation::Auto) {
      EXPECT_EQ(c.active, qor::linear::choose_linear_implementation(c.R, c.max_block));
    }
    const auto* conv = model.GetFftConvolver();
    // The convolver exists exactly when the FFT path is active. A mismatch ends the test here,
    // before the pointer is used.
    ASSERT_EQ(conv != nullptr, c.active == LinearImplementation::Fft);
    if (conv != nullptr) {
      // The head partition has to come from the plan for this same length and block size,
      // otherwise the cost that was compared is not the cost of what runs.
      EXPECT_EQ(conv->first_partition, qor::linear::plan_fft_partitions(c.R, c.max_block).head);
    }
  }
  // The choice follows the cost model: direct exactly when it is modelled cheaper.
  for (int R = 1; R <= 2048; R += 37) {
    const auto plan = qor::linear::plan_fft_partitions(R, 2048);
    // Compares two truth values, so both directions are checked. A tie goes to direct, hence <=
    // and not <.
    EXPECT_EQ(qor::linear::choose_linear_implementation(R, 2048) == LinearImplementation::Direct,
              qor::linear::direct_convolution_cost(R) <= qor::linear::fft_plan_cost(plan))
        << R;
  }
}

TEST(LinearTest, RoutingAndBiases)
{
  // Short responses with distinct taps; every layout runs on both paths against the reference.
  struct Case {
    int in, out;
    bool bias;
  };
  // Covers one shared response (1 to 1 and 2 to 2), one input fanned out to two outputs, and two
  // inputs summed into one.
  const Case cases[] = {{1, 1, false}, {1, 1, true}, {1, 2, true}, {2, 2, true}, {2, 1, true}, {2, 2, false}};
  auto rng = seeded(1108);
  const int R = 4;
  for (const auto& c : cases) {
    for (auto impl : {LinearImplementation::Direct, LinearImplementation::Fft}) {
      SCOPED_TRACE(testing::Message() << c.in << " in, " << c.out << " out, bias " << c.bias << ", impl "
                                      << static_cast<int>(impl));
      // Equal channel counts use one response for all channels; otherwise there is one for each
      // channel on the larger side.
      const int responses = c.in == c.out ? 1 : std::max(c.in, c.out);
      // Biases belong to outputs: 2 in, 1 out has two responses but a single bias, while equal
      // channel counts share one.
      const int bias_count = c.bias ? (c.in == c.out ? 1 : c.out) : 0;
      std::vector<float> weights = random_signal(rng, static_cast<size_t>(responses * R + bias_count));
      Linear model(c.in, c.out, R, c.bias, weights, -1.0, impl);
      model.Reset(48000, 16);
      std::vector<std::vector<double>> inputs;
      for (int i = 0; i < c.in; ++i) {
        auto f = random_signal(rng, 50);
        inputs.emplace_back(f.begin(), f.end());
      }
      // The sizes repeat until the 50 frames are used up: 7, 1, 16, 7, 1, 16 and a last block of
      // 2. This includes the maximum of 16 given to Reset and makes the history carry over uneven
      // block edges.
      const auto out = run_blocks(model, inputs, {7, 1, 16});
      for (int j = 0; j < c.out; ++j) {
        // The bias is a constant added to every frame, even before any input arrives, so the
        // expected output starts from it. For 1 in, 2 out the biases sit at weights 8 and 9, right
        // after 2 x 4 taps.
        std::vector<double> expected(50, 0.0);
        if (c.bias)
          expected.assign(50, weights[static_cast<size_t>(responses * R + (c.in != c.out && c.out > 1 ? j : 0))]);
        // k counts the paths between inputs and outputs. With a single output all of them add into
        // output 0; otherwise path k feeds output k alone.
        for (int k = 0; k < std::max(c.in, c.out); ++k) {
          if ((c.out == 1 ? 0 : k) != j)
            continue;
          const int r = responses == 1 ? 0 : k;
          // Response r occupies weights r x R up to (r + 1) x R, so with R 4 the second one is
          // weights 4 to 7.
          const std::vector<float> h(weights.begin() + r * R, weights.begin() + (r + 1) * R);
          const auto y = reference_convolution(h, inputs[static_cast<size_t>(c.in == 1 ? 0 : k)]);
          for (size_t i = 0; i < y.size(); ++i)
            expected[i] += y[i];
        }
        for (size_t i = 0; i < expected.size(); ++i)
          ASSERT_NEAR(out[static_cast<size_t>(j)][i], expected[i], 1e-5) << "output " << j << " frame " << i;
      }
    }
  }
}

TEST(LinearTest, IdentityAndDelay)
{
  // The samples are sums of powers of two, so float and double hold them exactly and the results
  // can be compared for equality.
  const std::vector<double> x = {0.5, -0.25, 1.0, 0.0, 0.75};
  Linear identity(1, 1, 3, false, {1.0f, 0.0f, 0.0f}, -1.0);
  identity.Reset(48000, 8);
  // Tap 0 applies to the current frame, so the model adds no latency.
  EXPECT_EQ(run_blocks(identity, {x}, {2})[0], x);
  Linear delay(1, 1, 2, false, {0.0f, 1.0f}, -1.0);
  delay.Reset(48000, 8);
  // Blocks of 3 and 2 put a boundary inside the signal: the 1.0 at frame 3 is the input of frame
  // 2, which has to survive from the previous block.
  EXPECT_EQ(run_blocks(delay, {x}, {3})[0], (std::vector<double>{0.0, 0.5, -0.25, 1.0, 0.0}));
}

TEST(LinearTest, WarmUpReachesTheSettledStateDirectly)
{
  // 0.5 x (sum 2) + bias 0.1 = 1.1, without running a frame.
  Linear model(1, 1, 4, true, {0.5f, 0.5f, 0.5f, 0.5f, 0.1f}, -1.0);
  model.Reset(48000, 32);
  // WarmUp reads one constant level for each input channel and writes one settled value for each
  // output channel.
  const double level = 0.5;
  double settled = 0.0;
  model.WarmUp(&level, &settled);
  // The tolerance is needed because the bias is a float: 0.1f is about 1.5e-9 above 0.1.
  EXPECT_NEAR(settled, 1.1, 1e-7);
  EXPECT_TRUE(model.HasDirectWarmUp());
  EXPECT_EQ(model.WarmUpSampleCount(), 4);

  // Processing the constant afterwards gives the settled output from the first frame, on both
  // paths and for stage layouts with several partitions per stage.
  auto rng = seeded(2024);
  for (int R : {100, 1500, 10000}) {
    for (auto impl : {LinearImplementation::Direct, LinearImplementation::Fft}) {
      SCOPED_TRACE(testing::Message() << "R " << R << ", impl " << static_cast<int>(impl));
      // Both responses are drawn in one go, 2 x R taps, and the two biases are appended after them
      // as the weight layout requires.
      auto weights = random_signal(rng, static_cast<size_t>(2 * R), 0.05f);
      weights.push_back(0.2f);
      weights.push_back(-0.1f);
      Linear stereo(1, 2, R, true, weights, -1.0, impl);
      stereo.Reset(48000, 256);
      const double x = 0.75;
      double out[2] = {0, 0};
      stereo.WarmUp(&x, out);
      // More than three response lengths are run, so the early frames test the history WarmUp
      // filled in and the later ones the history Process wrote itself. The first block is a single
      // frame, which exposes a wrong state at once.
      const auto y = run_blocks(stereo, {std::vector<double>(3 * static_cast<size_t>(R) + 300, x)}, {1, 256, 77});
      for (int j = 0; j < 2; ++j)
        for (size_t i = 0; i < y[static_cast<size_t>(j)].size(); ++i)
          ASSERT_NEAR(y[static_cast<size_t>(j)][i], out[j], 2e-4 * (1 + std::abs(out[j])))
              << "output " << j << " frame " << i;
    }
  }
}

TEST(LinearTest, ResetResamplesFromTheTrainingResponses)
{
  std::vector<float> h = {0.8f, -0.4f, 0.2f, 0.1f, -0.05f};
  Linear model(1, 1, 5, false, h, 48000.0);
  EXPECT_TRUE(model.AdaptsToSampleRate());
  // Twice the training rate doubles the length, 5 x 96000 / 48000 = 10 taps, and the original taps
  // land on the even positions.
  model.Reset(96000, 2048);
  EXPECT_EQ(model.ReceptiveField(), 10);
  EXPECT_EQ(model.WarmUpSampleCount(), 10);
  for (size_t i = 0; i < h.size(); ++i)
    EXPECT_FLOAT_EQ(model.ImpulseResponses()[0][2 * i], 0.5f * h[i]) << i; // halved amplitude
  model.Reset(44100, 2048);
  model.Reset(48000, 2048);
  EXPECT_EQ(model.ImpulseResponses()[0], h); // exact: always from the training-rate copy

  // Without a training rate there is no ratio to resample by, so Reset at another rate must keep
  // the taps untouched.
  Linear unknown(1, 1, 5, false, h, -1.0);
  EXPECT_FALSE(unknown.AdaptsToSampleRate());
  unknown.Reset(96000, 64);
  EXPECT_EQ(unknown.ImpulseResponses()[0], h);
}

TEST(LinearTest, ResetRejectsBadArgumentsAndLeavesTheModelAsItWas)
{
  const std::vector<float> h(1500, 0.01f);
  struct Case {
    double training, processing;
    int max_block;
    const char* message;
  };
  // NaN makes every ordered comparison false, so a test such as rate <= 0 does not catch it;
  // infinity passes that test too. Both need a finiteness check.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case invalid[] = {
      {48000, 0, 64, "Linear processing sample rate must be finite and positive"},
      {48000, -44100, 64, "Linear processing sample rate must be finite and positive"},
      {48000, nan, 64, "Linear processing sample rate must be finite and positive"},
      {48000, inf, 64, "Linear processing sample rate must be finite and positive"},
      {0, 48000, 64, "Linear training sample rate must be finite and positive, or unknown (-1)"},
      {nan, 48000, 64, "Linear training sample rate must be finite and positive, or unknown (-1)"},
      {-2, 48000, 64, "Linear training sample rate must be finite and positive, or unknown (-1)"},
      {48000, 48000, -1, "Linear maximum buffer size must be non-negative"},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.message);
    // Built outside the checked call: the constructor accepts even a bad training rate, and the
    // error is due only at Reset.
    Linear model(1, 1, 1500, false, h, c.training);
    EXPECT_THAT([&] { model.Reset(c.processing, c.max_block); },
                ThrowsMessage<std::invalid_argument>(StrEq(c.message)));
  }
  // The first two rows overflow the resampled length, the last two the input history. In the last
  // row the ratio is 192000, and 1500 x 192000 = 2.88e8 still fits an int, so it takes the history
  // limit to stop it.
  const Case too_large[] = {
      {1, 1e300, 64, "Resampled Linear impulse response is too large"},
      {1, 1e7, 64, "Resampled Linear impulse response is too large"}, // 1.5e10 samples
      {48000, 48000, 2147483647, "Linear input buffer is too large"}, // 32 x max wraps in 32 bits
      {1000, 48000 * 4000.0, 64, "Linear input buffer is too large"}, // 2.88e8 samples
  };
  for (const auto& c : too_large) {
    SCOPED_TRACE(c.message);
    Linear model(1, 1, 1500, false, h, c.training);
    // A valid Reset first gives the model a state to lose. The copy taken next is what the failed
    // call is measured against.
    model.Reset(c.training, 64);
    const auto before = model.ImpulseResponses();
    EXPECT_THAT([&] { model.Reset(c.processing, c.max_block); }, ThrowsMessage<std::length_error>(StrEq(c.message)));
    // Reset has to finish everything that can fail before it stores the new response, rate or
    // block size; otherwise a caller that catches the error is left with a model whose parts
    // disagree.
    EXPECT_EQ(model.ImpulseResponses(), before);
    EXPECT_EQ(model.ProcessingSampleRate(), c.training);
    EXPECT_EQ(model.MaxBufferSize(), 64);
  }
  Linear model(1, 1, 1500, false, h, -1.0);
  // Called directly, a negative size is reported as a length_error, whereas Reset reports it as an
  // invalid_argument.
  EXPECT_THAT([&] { model.SetMaximumBufferSize(-1); },
              ThrowsMessage<std::length_error>(StrEq("Linear input buffer is too large")));
}

TEST(LinearTest, LongResponsesDoNotReserveThirtyTwoTimesTheirLength)
{
  // 32 x R is beyond the history limit here; the history is sized from the block instead.
  const int R = static_cast<int>(Linear::kMaxInputBufferSamples / 32) + 1;
  // Direct is requested outright, so that the cost-based choice plays no part in which history is
  // sized.
  Linear model(1, 1, R, false, std::vector<float>(static_cast<size_t>(R), 0.0f), -1.0, LinearImplementation::Direct);
  model.Reset(48000, 64);
  EXPECT_EQ(model.ReceptiveField(), R);
  // 32 times this block does not exceed the limit, yet the call must be refused with a response of
  // R taps in place.
  EXPECT_THAT([&] { model.SetMaximumBufferSize(static_cast<int>(Linear::kMaxInputBufferSamples / 32)); },
              ThrowsMessage<std::length_error>(StrEq("Linear input buffer is too large")));
}

TEST(ResampleImpulseResponseTest, CatmullRomAndGain)
{
  const std::vector<float> h = {1.0f, 2.0f, 4.0f, 3.0f, -1.0f};
  // Doubling the rate: even outputs are the samples, odd ones the cubic midpoint
  // (-y[k-1] + 9 y[k] + 9 y[k+1] - y[k+2]) / 16, all scaled by 1/2.
  const auto up = qor::linear::resample_impulse_response(h, 48000, 96000);
  ASSERT_EQ(up.size(), 10u);
  // Samples outside the response count as zero, which the interpolation needs at both ends.
  auto y = [&](int m) { return m >= 0 && m < 5 ? static_cast<double>(h[static_cast<size_t>(m)]) : 0.0; };
  for (int k = 0; k < 5; ++k) {
    EXPECT_FLOAT_EQ(up[static_cast<size_t>(2 * k)], 0.5 * y(k));
    // For k = 0 the midpoint is (0 + 9 + 18 - 4) / 16 = 1.4375, halved to 0.71875. For k = 4 both
    // right-hand neighbours are missing: (-3 - 9) / 16 = -0.75, halved to -0.375.
    EXPECT_FLOAT_EQ(up[static_cast<size_t>(2 * k + 1)], 0.5 * (-y(k - 1) + 9 * y(k) + 9 * y(k + 1) - y(k + 2)) / 16);
  }
  // Halving the rate keeps every second sample, doubled; ceil(2.5) = 3 samples.
  const auto down = qor::linear::resample_impulse_response(h, 96000, 48000);
  EXPECT_EQ(down, (std::vector<float>{2.0f, 8.0f, -2.0f}));
  // A single sample never shrinks to nothing.
  EXPECT_EQ(qor::linear::resample_impulse_response({1.0f}, 96000, 8000).size(), 1u);
  // The gain keeps the sum of a smooth response (a jump at the start would add half its height
  // times the rate change).
  std::vector<float> smooth(2000);
  for (size_t i = 0; i < smooth.size(); ++i)
    smooth[i] = static_cast<float>(std::pow(std::sin(M_PI * static_cast<double>(i) / 2000.0), 2) *
                                   std::cos(static_cast<double>(i) / 40.0)); // starts and ends at 0
  double before = 0, after = 0;
  for (float v : smooth)
    before += v;
  const auto resampled = qor::linear::resample_impulse_response(smooth, 44100, 48000);
  // 2000 x 48000 / 44100 is about 2176.9, rounded up to 2177 so that the tail is not cut off.
  EXPECT_EQ(resampled.size(), static_cast<size_t>(std::ceil(2000 * 48000.0 / 44100.0)));
  for (float v : resampled)
    after += v;
  // Without the gain of 44100 / 48000 the sum would come out almost 9 percent too high, far
  // outside this 0.1 percent.
  EXPECT_NEAR(after, before, 1e-3 * std::abs(before));
}

TEST(LinearTest, ResetMatchesAFreshModel)
{
  auto rng = seeded(77);
  const auto h = random_signal(rng, 3000, 0.1f);
  const auto noise = random_signal(rng, 5000);
  const std::vector<double> x(noise.begin(), noise.end());
  Linear used(1, 1, 3000, false, h, 44100.0);
  used.Reset(48000, 512);
  // The output is dropped; the run only fills the history with noise.
  run_blocks(used, {x}, {512});
  // The arguments equal those of the first Reset, so a shortcut for unchanged settings would still
  // have to clear the history.
  used.Reset(48000, 512);
  Linear fresh(1, 1, 3000, false, h, 44100.0);
  fresh.Reset(48000, 512);
  // Both models do the same arithmetic on the same blocks, so the outputs must agree exactly and
  // any leftover sample shows.
  EXPECT_EQ(run_blocks(used, {x}, {100, 512}), run_blocks(fresh, {x}, {100, 512}));
}

TEST(LinearTest, ProcessAllocatesNothingOnceReset)
{
  auto rng = seeded(5);
  for (int R : {512, 10000}) {
    for (int out : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "R " << R << ", outputs " << out);
      Linear model(1, out, R, true, random_signal(rng, static_cast<size_t>(out * R + out), 0.1f), 48000.0);
      model.Reset(44100, 2048);
      // The buffers are allocated here, ahead of the counted section, so that only allocations
      // made by Process are seen.
      std::vector<double> in(2048, 0.1), o0(2048), o1(2048);
      double* ip[] = {in.data()};
      double* op[] = {o0.data(), o1.data()};
      // One full-size block runs uncounted, so the count below covers the steady state.
      model.Process(ip, op, 2048);
      // Nine block sizes, each 12 times, come to 115164 frames, more than ten times the longest
      // response. Work that is due only once in many frames thus falls inside the count as well.
      const auto count = kestrane::testing::count_allocations([&] {
        for (int block : {1, 2048, 64, 333, 2048, 7, 2048, 2048, 1000})
          for (int repeat = 0; repeat < 12; ++repeat)
            model.Process(ip, op, block);
      });
      EXPECT_EQ(count, 0u);
    }
  }
}

TEST(LinearTest, LoadsThroughTheRegistry)
{
  // The weights read as taps {1, 0} for output 0, taps {0, 2} for output 1, then the biases 0.25
  // and -0.25. Training and processing rates are equal, so the taps are used as given.
  auto model = from_config({{"receptive_field", 2}, {"bias", true}, {"in_channels", 1}, {"out_channels", 2}},
                           {1.0f, 0.0f, 0.0f, 2.0f, 0.25f, -0.25f}, 48000.0);
  model->Reset(48000, 4);
  const auto y = run_blocks(*model, {{1.0, 0.5, 0.0}}, {4});
  EXPECT_EQ(y[0], (std::vector<double>{1.25, 0.75, 0.25}));
  // Output 1 is twice the previous input minus 0.25: -0.25, then 2 x 1.0 - 0.25 = 1.75, then 2 x
  // 0.5 - 0.25 = 0.75.
  EXPECT_EQ(y[1], (std::vector<double>{-0.25, 1.75, 0.75}));
}

} // namespace
