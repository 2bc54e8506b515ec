#include "dsp/noise_gate.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/allocation_guard.h"

namespace {

using dsp::noise_gate::Gain;
using dsp::noise_gate::GateState;
using dsp::noise_gate::Trigger;
using dsp::noise_gate::TriggerSettings;

constexpr double kRate = 48000.0;

// The settings the engine uses, at a threshold of -80 dB.
TriggerSettings engine_settings(double threshold = -80.0)
{
  TriggerSettings settings;
  settings.time = 0.01;
  settings.threshold = threshold;
  settings.ratio = 0.1;
  settings.openTime = 0.005;
  settings.holdTime = 0.01;
  settings.closeTime = 0.05;
  return settings;
}

// A signal of constant-amplitude segments; amplitude a gives power a^2.
struct Segment {
  double amplitude;
  int frames;
};

std::vector<double> make_signal(const std::vector<Segment>& segments)
{
  std::vector<double> signal;
  for (const auto& segment : segments)
    signal.insert(signal.end(), segment.frames, segment.amplitude);
  return signal;
}

// Runs the trigger over the signal in blocks of 64 frames and returns every frame's reduction.
std::vector<double> run_trigger(Trigger& trigger, const std::vector<double>& signal, const TriggerSettings& settings)
{
  std::vector<double> reductions;
  for (size_t start = 0; start < signal.size(); start += 64) {
    const size_t frames = std::min<size_t>(64, signal.size() - start);
    double* channel = const_cast<double*>(signal.data() + start);
    trigger.SetSettings(settings, kRate);
    trigger.Process(&channel, 1, frames);
    const double* block = trigger.GetGainReduction(0);
    reductions.insert(reductions.end(), block, block + trigger.NumFrames());
  }
  return reductions;
}

// Index of the first frame whose reduction is exactly 0 (size when none).
size_t first_open(const std::vector<double>& reductions)
{
  for (size_t i = 0; i < reductions.size(); ++i)
    if (reductions[i] == 0.0)
      return i;
  return reductions.size();
}

// Index of the first frame at or after `from` whose reduction is not 0 (size when none).
size_t first_closing(const std::vector<double>& reductions, size_t from)
{
  for (size_t i = from; i < reductions.size(); ++i)
    if (reductions[i] != 0.0)
      return i;
  return reductions.size();
}

struct GateCase {
  const char* name;
  TriggerSettings settings;
  std::vector<Segment> signal;
  std::function<void(const std::vector<double>& reductions, const Trigger& trigger)> check;
};

// With a smoothing time of 10 us the level follows the input within a few frames, so the timing
// of hold and re-arm can be read straight off the reductions.
TriggerSettings fast_level(TriggerSettings settings)
{
  settings.time = 1e-5;
  return settings;
}

const int kHoldFrames = 480; // 0.01 s at 48 kHz

TEST(NoiseGate, BehaviourTable)
{
  const std::vector<GateCase> cases = {
      {"silence stays fully closed",
       engine_settings(),
       {{0.0, 4800}},
       [](const auto& reductions, const Trigger& trigger) {
         for (double r : reductions)
           ASSERT_DOUBLE_EQ(r, -160.0); // -0.1 x (-120 - -80)^2
         EXPECT_EQ(trigger.GetState(0), GateState::Moving);
       }},
      {"opening rises at most openStep per sample and reaches exactly 0",
       engine_settings(),
       {{0.0, 2400}, {0.5, 2400}},
       [](const auto& reductions, const Trigger& trigger) {
         const double openStep = 160.0 / 0.005 / kRate;
         size_t opened = reductions.size();
         for (size_t i = 2400; i < reductions.size(); ++i) {
           ASSERT_GE(reductions[i], reductions[i - 1]) << i;
           ASSERT_LE(reductions[i] - reductions[i - 1], openStep * (1 + 1e-12)) << i;
           if (reductions[i] == 0.0 && opened == reductions.size())
             opened = i;
         }
         // 160 dB at 0.667 dB per sample: about 240 samples, then the halving tail.
         EXPECT_LT(opened, 2400u + 300u);
         EXPECT_EQ(trigger.GetState(0), GateState::Holding);
       }},
      {"a dip shorter than the hold time keeps the gate open and restarts the count",
       fast_level(engine_settings()),
       {{0.1, 1000}, {0.0, kHoldFrames - 100}, {0.1, 100}, {0.0, kHoldFrames - 100}, {0.1, 100}, {0.0, 2000}},
       [](const auto& reductions, const Trigger&) {
         const size_t lastSilence = 1000 + 2 * (kHoldFrames - 100) + 200;
         const size_t opened = first_open(reductions);
         ASSERT_LT(opened, 1000u);
         // Open from then on until the last silence has lasted the hold time (the fast level
         // needs about 10 frames to fall below the threshold).
         const size_t closing = first_closing(reductions, opened);
         EXPECT_GE(closing, lastSilence + kHoldFrames) << "the gate must hold for 0.01 s of the final silence";
         EXPECT_LE(closing, lastSilence + kHoldFrames + 12);
       }},
      {"after holding, the gate closes and re-opens on the next note",
       fast_level(engine_settings()),
       {{0.1, 1000}, {0.0, 3000}, {0.1, 1000}},
       [](const auto& reductions, const Trigger& trigger) {
         const size_t closing = first_closing(reductions, first_open(reductions));
         ASSERT_GE(closing, 1000u + kHoldFrames);
         ASSERT_LE(closing, 1000u + kHoldFrames + 12);
         EXPECT_LT(reductions[3999], -100.0) << "closed during the silence";
         EXPECT_EQ(reductions.back(), 0.0);
         EXPECT_EQ(trigger.GetState(0), GateState::Holding);
       }},
      // The level is clamped at 1000 (exactly +30 dB), so a loud input sits exactly on a
      // threshold of 30 dB: at the threshold is not below it.
      {"a level exactly at the threshold opens and holds",
       engine_settings(30.0),
       {{100.0, 4800}},
       [](const auto& reductions, const Trigger& trigger) {
         EXPECT_EQ(reductions.back(), 0.0);
         EXPECT_EQ(first_closing(reductions, 2400), reductions.size());
         EXPECT_EQ(trigger.GetState(0), GateState::Holding);
       }},
      {"a level just below the threshold keeps the gate reducing",
       engine_settings(30.001),
       {{100.0, 4800}},
       [](const auto& reductions, const Trigger& trigger) {
         EXPECT_LT(reductions.back(), 0.0);
         EXPECT_EQ(trigger.GetState(0), GateState::Moving);
       }},
      {"threshold -120: never reduces",
       engine_settings(-120.0),
       {{0.0, 2400}},
       [](const auto& reductions, const Trigger&) {
         for (double r : reductions)
           ASSERT_EQ(r, 0.0);
       }},
      {"threshold -150: never reduces",
       engine_settings(-150.0),
       {{0.0, 2400}, {0.3, 100}, {0.0, 2400}},
       [](const auto& reductions, const Trigger&) {
         for (double r : reductions)
           ASSERT_EQ(r, 0.0);
       }},
      {"threshold -119.9: the tiny reduction of silence",
       engine_settings(-119.9),
       {{0.0, 2400}},
       [](const auto& reductions, const Trigger&) {
         for (double r : reductions)
           ASSERT_NEAR(r, -0.1 * 0.1 * 0.1, 1e-9);
       }},
  };

  for (const auto& gateCase : cases) {
    SCOPED_TRACE(gateCase.name);
    Trigger trigger;
    const auto reductions = run_trigger(trigger, make_signal(gateCase.signal), gateCase.settings);
    gateCase.check(reductions, trigger);
  }
}

// A steady level below the threshold has a target below 0: the reduction settles on it and the
// gate never opens, even when the last halving step no longer moves the reduction.
TEST(NoiseGate, SteadyLevelBelowThresholdNeverOpens)
{
  struct Case {
    const char* name;
    TriggerSettings settings;
  };
  TriggerSettings defaultsFastLevel;
  defaultsFastLevel.time = 0.01;
  const std::vector<Case> cases = {
      {"engine settings", engine_settings()},
      {"trigger defaults", TriggerSettings{}},
      {"trigger defaults, 10 ms smoothing", defaultsFastLevel},
  };
  for (const auto& c : cases) {
    for (int k = 0; k < 100; ++k) {
      const double below = 0.5 + 0.1937 * k; // dB below the threshold
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(below) + " dB below");
      const double amplitude = std::pow(10.0, (c.settings.threshold - below) / 20.0);
      Trigger trigger;
      const auto reductions = run_trigger(trigger, make_signal({{amplitude, 38400}}), c.settings);
      ASSERT_EQ(first_open(reductions), reductions.size());
      const double target = -c.settings.ratio * below * below;
      // The slowest smoothing (50 ms) has not quite settled after 0.8 s.
      ASSERT_NEAR(reductions.back(), target, 2e-4 * std::max(1.0, -target));
      ASSERT_EQ(trigger.GetState(0), GateState::Moving);
    }
  }
}

TEST(NoiseGate, GainAppliesReductionWithDivisorTenAndListenersAgree)
{
  Trigger trigger;
  Gain first, second;
  trigger.AddListener(&first);
  trigger.AddListener(&second);
  std::vector<double> silence(256, 0.0), ones(256, 1.0);
  double* in = silence.data();
  trigger.SetSettings(engine_settings(), kRate);
  trigger.Process(&in, 1, silence.size());

  double* gainIn = ones.data();
  const double* a = first.Process(&gainIn, 1, ones.size())[0];
  const double* b = second.Process(&gainIn, 1, ones.size())[0];
  for (size_t i = 0; i < ones.size(); ++i) {
    ASSERT_DOUBLE_EQ(a[i], 1e-16); // -160 dB with a divisor of 10
    ASSERT_EQ(a[i], b[i]);
  }
}

// The chain always calls a gain with the trigger's shape. A call that breaks that precondition is
// caught by an assertion; a release build keeps the audio thread going, applying the reductions it
// has and passing the rest unchanged.
TEST(NoiseGate, AGainCalledWithAnotherShapeThanItsTriggersPassesWhatHasNoReduction)
{
  struct Case {
    const char* name;
    size_t triggerChannels, triggerFrames; // 0 channels: the gain has received nothing
    size_t gainChannels, gainFrames;
  };
  const Case cases[] = {
      {"more channels", 1, 64, 2, 64}, {"fewer channels", 2, 64, 1, 64}, {"more frames", 1, 32, 1, 64},
      {"fewer frames", 1, 64, 1, 32},  {"nothing received", 0, 0, 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trigger trigger;
    Gain gain;
    trigger.AddListener(&gain);
    std::vector<std::vector<double>> silence(2, std::vector<double>(64, 0.0)), ones(2, std::vector<double>(64, 1.0));
    double* quiet[2] = {silence[0].data(), silence[1].data()};
    double* in[2] = {ones[0].data(), ones[1].data()};
    if (c.triggerChannels > 0) {
      trigger.SetSettings(engine_settings(), kRate);
      trigger.Process(quiet, c.triggerChannels, c.triggerFrames);
    }
#ifdef NDEBUG
    double** out = gain.Process(in, c.gainChannels, c.gainFrames);
    for (size_t ch = 0; ch < c.gainChannels; ++ch)
      for (size_t i = 0; i < c.gainFrames; ++i) {
        const bool reduced = ch < c.triggerChannels && i < c.triggerFrames;
        ASSERT_DOUBLE_EQ(out[ch][i], reduced ? 1e-16 : 1.0) << ch << " " << i;
      }
#else
    EXPECT_DEATH(gain.Process(in, c.gainChannels, c.gainFrames), "");
#endif
  }
  Gain empty;
  EXPECT_NO_THROW(empty.Process(nullptr, 0, 0));
}

TEST(NoiseGate, ChannelCountChangeRestartsClosed)
{
  Trigger trigger;
  std::vector<double> loud(2048, 0.5);
  double* pointers[2] = {loud.data(), loud.data()};
  trigger.SetSettings(engine_settings(), kRate);
  trigger.Process(pointers, 1, loud.size());
  ASSERT_EQ(trigger.GetState(0), GateState::Holding);
  trigger.Process(pointers, 2, 1);
  for (size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(trigger.GetState(c), GateState::Moving) << c;
    EXPECT_NEAR(trigger.GetGainReduction(c)[0], -160.0 + 160.0 / 0.005 / kRate, 1e-9) << c;
  }
}

// Prepared for two channels of 256 frames, a trigger and its gains allocate nothing for any call
// within that shape, the first one and changes of channel or frame count included.
TEST(NoiseGate, ProcessAllocatesNothingOncePrepared)
{
  Trigger trigger;
  Gain gains[2];
  trigger.AddListener(&gains[0]);
  trigger.AddListener(&gains[1]);
  trigger.SetMaximumShape(2, 256);
  std::vector<double> input(256);
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = 0.3 * std::sin(0.05 * static_cast<double>(i));
  double* in[2] = {input.data(), input.data()};
  auto block = [&](size_t channels, size_t frames) {
    trigger.SetSettings(engine_settings(), kRate);
    double** out = trigger.Process(in, channels, frames);
    gains[0].Process(out, channels, frames);
    gains[1].Process(out, channels, frames);
  };
  EXPECT_EQ(kestrane::testing::count_allocations([&] {
              for (int i = 0; i < 100; ++i)
                block(1 + i % 2, 1 + (static_cast<size_t>(i) * 37) % 256);
            }),
            0u);
}

} // namespace
