/*
 * Checks the three-band tone stack against filters built on their own: each knob value is compared
 * with a LowShelf, Peaking or HighShelf configured from literal settings, by exact equality of
 * coefficients. Audio runs through the stack only where coefficients cannot tell, namely for the
 * flat setting, for histories across Reset and for allocations. Reset comes before any processing,
 * because it supplies the sample rate for the coefficients and the block size.
 */
#include "dsp/tone_stack.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/allocation_guard.h"

namespace {

using dsp::tone_stack::BasicQorToneStack;
using recursive_linear_filter::BiquadSettings;

// The generator's sequence is fixed by the C++ standard but the distribution's is not, so a seed
// replays the same signal only with the same standard library.
std::vector<double> noise(size_t frames, unsigned seed)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(frames);
  for (auto& v : x)
    v = u(rng);
  return x;
}

template <class Filter> void expect_same_coefficients(const Filter& actual, const Filter& expected)
{
  // Exact comparison assumes that both filters get bit-identical settings; a knob gain that
  // differs in its last bit would already fail here.
  EXPECT_EQ(actual.GetInputCoefficients(), expected.GetInputCoefficients());
  EXPECT_EQ(actual.GetOutputCoefficients(), expected.GetOutputCoefficients());
}

TEST(ToneStack, FlatAtFivePassesTheSignal)
{
  const unsigned seed = 7001;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  BasicQorToneStack stack;
  stack.Reset(48000.0, 2048);
  const auto x = noise(4096, seed);
  std::vector<double> left = x, right = x;
  double* in[2] = {left.data(), right.data()};
  // The 4096 frames are twice the block size given to Reset, so a larger block must work too. At 0
  // dB a band's numerator and denominator coincide, which leaves at most rounding error, hence the
  // 1e-12 tolerance.
  double** out = stack.Process(in, 2, static_cast<int>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) {
    ASSERT_NEAR(out[0][i], x[i], 1e-12) << i;
    ASSERT_NEAR(out[1][i], x[i], 1e-12) << i;
  }
}

TEST(ToneStack, KnobsConfigureTheirBand)
{
  const double fs = 44100.0;
  struct Case {
    std::string knob;
    double value;
    BiquadSettings expected; // of the band the knob sets
  };
  // The gain is linear around 5: 4 dB per step for bass (10 gives 20), 3 dB for middle (4 gives
  // -3) and 2 dB for treble (7.5 gives 5). Middle also switches quality, 1.5 for a cut and 0.7
  // otherwise; the 5.0 row pins the boundary to the 0.7 side.
  const Case cases[] = {
      {"bass", 10.0, {150.0, 20.0, 0.707, fs}},  {"bass", 0.0, {150.0, -20.0, 0.707, fs}},
      {"middle", 4.0, {425.0, -3.0, 1.5, fs}},   {"middle", 6.0, {425.0, 3.0, 0.7, fs}},
      {"middle", 5.0, {425.0, 0.0, 0.7, fs}},    {"treble", 0.0, {1800.0, -10.0, 0.707, fs}},
      {"treble", 7.5, {1800.0, 5.0, 0.707, fs}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.knob + " " + std::to_string(c.value));
    BasicQorToneStack stack;
    stack.Reset(fs, 512);
    stack.SetKnob(c.knob, c.value);
    if (c.knob == "bass") {
      recursive_linear_filter::LowShelf expected;
      expected.Configure(c.expected);
      expect_same_coefficients(stack.GetBassFilter(), expected);
      EXPECT_EQ(stack.GetBass(), c.value);
    } else if (c.knob == "middle") {
      recursive_linear_filter::Peaking expected;
      expected.Configure(c.expected);
      expect_same_coefficients(stack.GetMiddleFilter(), expected);
      EXPECT_EQ(stack.GetMiddle(), c.value);
    } else {
      recursive_linear_filter::HighShelf expected;
      expected.Configure(c.expected);
      expect_same_coefficients(stack.GetTrebleFilter(), expected);
      EXPECT_EQ(stack.GetTreble(), c.value);
    }
  }
}

TEST(ToneStack, OnlyExactKnobNamesAreAccepted)
{
  for (const std::string name : {"Bass", "mid", "bass ", "", "MIDDLE", "treb", "trebles"}) {
    SCOPED_TRACE("'" + name + "'");
    BasicQorToneStack stack, untouched;
    stack.Reset(48000.0, 64);
    untouched.Reset(48000.0, 64);
    // 9.0 differs from the default of 5, so a name accepted by mistake would show both in a getter
    // and in the coefficients.
    stack.SetKnob(name, 9.0);
    EXPECT_EQ(stack.GetBass(), 5.0);
    EXPECT_EQ(stack.GetMiddle(), 5.0);
    EXPECT_EQ(stack.GetTreble(), 5.0);
    expect_same_coefficients(stack.GetBassFilter(), untouched.GetBassFilter());
    expect_same_coefficients(stack.GetMiddleFilter(), untouched.GetMiddleFilter());
    expect_same_coefficients(stack.GetTrebleFilter(), untouched.GetTrebleFilter());
  }
}

TEST(ToneStack, ResetReappliesKnobsAtTheNewRateAndKeepsHistories)
{
  const unsigned seed = 7002;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  auto x = noise(256, seed);
  double* in = x.data();

  // Knobs set before the first Reset take effect at the real rate once it comes.
  BasicQorToneStack early, late;
  early.SetKnob("bass", 8.0);
  early.Reset(96000.0, 128);
  late.Reset(96000.0, 128);
  late.SetKnob("bass", 8.0);
  expect_same_coefficients(early.GetBassFilter(), late.GetBassFilter());

  // A Reset between two blocks changes nothing when the rate is unchanged: the histories carry.
  BasicQorToneStack continuous, withReset;
  // Neither knob is at 5 here: a flat band returns its input whether or not it has a history, so a
  // lost history would go unnoticed.
  for (auto* stack : {&continuous, &withReset}) {
    stack->Reset(48000.0, 128);
    stack->SetKnob("middle", 2.0);
    stack->SetKnob("treble", 9.0);
  }
  continuous.Process(&in, 1, 128);
  withReset.Process(&in, 1, 128);
  withReset.Reset(48000.0, 128);
  double* second = in + 128;
  const double* b = continuous.Process(&second, 1, 128)[0];
  const std::vector<double> expected(b, b + 128);
  const double* c = withReset.Process(&second, 1, 128)[0];
  for (size_t i = 0; i < 128; ++i)
    ASSERT_EQ(c[i], expected[i]) << i;
}

// After Reset, no call within its block size allocates: not the first, and not a change between
// one and two channels (a stereo model or cabinet arriving while playing).
TEST(ToneStack, ProcessAllocatesNothingAfterReset)
{
  BasicQorToneStack stack;
  stack.Reset(48000.0, 64);
  stack.SetKnob("bass", 3.0);
  std::vector<double> left(64, 0.1), right(64, -0.1);
  double* in[2] = {left.data(), right.data()};
  // Channels alternate between one and two. Since 13 and 64 share no factor, any 64 consecutive
  // values of i give every block size from 1 to 64 once: i = 0 gives 1, i = 1 gives 14, i = 5
  // gives 2.
  EXPECT_EQ(kestrane::testing::count_allocations([&] {
              for (int i = 0; i < 100; ++i)
                stack.Process(in, 1 + i % 2, 1 + (i * 13) % 64);
            }),
            0u);
}

} // namespace
