// Construction, the processing chain, gains, latency and tail of Corvalis, through the test host.
#include "plugin/corvalis.h"

#include <cfenv>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <xmmintrin.h>

#include "tests/plugin/corvalis_test_host.h"

using namespace corvalis_test;
using nlohmann::json;

namespace {

// A fixed seed gives the same samples on each run, so a failure can be repeated.
constexpr unsigned kSeed = 20240611;

// Amplitude decibels: 20 dB is a factor of ten, -20 dB gives 0.1 and 6 dB about 1.995.
double DbToGain(double dB) { return std::pow(10.0, dB / 20.0); }

} // namespace

TEST(Corvalis, ConstructionDeclaresTheParametersWithTheirDefaultsAndTexts)
{
  Host host;
  Corvalis& plugin = host.Plugin();
  ASSERT_EQ(plugin.NParams(), kNumParams);
  // Indexed by parameter, like the ranges below. All three tables, with the names from
  // ParamNames(), have to keep the same order.
  const double defaults[kNumParams] = {0, -80, 5, 5, 5, 0, 1, 1, 1, 0, 12, 1, 0};
  struct Range {
    double min, max, step;
    const char* label;
  };
  const Range ranges[kNumParams] = {{-20, 20, 0.1, "dB"}, {-100, 0, 0.1, "dB"}, {0, 10, 0.1, ""},      {0, 10, 0.1, ""},
                                    {0, 10, 0.1, ""},     {-40, 40, 0.1, "dB"}, {0, 1, 1, ""},         {0, 1, 1, ""},
                                    {0, 1, 1, ""},        {0, 1, 1, ""},        {-60, 60, 0.1, "dBu"}, {0, 2, 1, ""},
                                    {0, 1, 0.01, ""}};
  for (int i = 0; i < kNumParams; ++i) {
    SCOPED_TRACE(ParamNames()[static_cast<size_t>(i)]);
    const iplug::IParam* param = plugin.GetParam(i);
    EXPECT_STREQ(param->GetName(), ParamNames()[static_cast<size_t>(i)].c_str());
    EXPECT_EQ(param->Value(), defaults[i]);
    EXPECT_EQ(param->GetMin(), ranges[i].min);
    EXPECT_EQ(param->GetMax(), ranges[i].max);
    EXPECT_DOUBLE_EQ(param->GetStep(), ranges[i].step);
    EXPECT_STREQ(param->GetLabel(), ranges[i].label);
    EXPECT_TRUE(param->GetCanAutomate());
    // This leans on the order of the enum: the switches and the output mode form one run, with the
    // continuous calibration level inside it. A continuous parameter added to that run needs an
    // exception here as well.
    EXPECT_EQ(param->GetStepped(),
              i >= kParamNoiseGateActive && i <= kParamOutputMode && i != kParamInputCalibrationLevel);
  }
  iplug::WDL_String text;
  const char* modes[] = {"Raw", "Normalized", "Calibrated"};
  for (int m = 0; m < 3; ++m) {
    // The false says that the value is a plain one, not a normalized position between 0 and 1, so
    // m picks the mode directly.
    plugin.GetParam(kParamOutputMode)->GetDisplay(m, false, text);
    EXPECT_EQ(text.str(), modes[m]);
  }
  for (int p : {kParamNoiseGateActive, kParamToneStack, kParamIRToggle, kParamCalibrateInput}) {
    plugin.GetParam(p)->GetDisplay(0.0, false, text);
    EXPECT_EQ(text.str(), "off");
    plugin.GetParam(p)->GetDisplay(1.0, false, text);
    EXPECT_EQ(text.str(), "on");
  }
  plugin.GetParam(kParamInput)->GetDisplay(text);
  EXPECT_EQ(text.str(), "0.0");

  const iplug::Config& config = plugin.GetConfig();
  EXPECT_EQ(config.channelIOStr, "1-2");
  EXPECT_STREQ(plugin.GetPluginName(), "Kestrane");
  EXPECT_STREQ(plugin.GetMfrName(), "Tollmere");
  // Major version in the upper half, then one byte each for minor and patch: 0x00010101 is 1.1.1,
  // the version the saved state carries.
  EXPECT_EQ(plugin.GetPluginVersion(), 0x00010101);
  EXPECT_EQ(plugin.GetUniqueID(), iplug::FourCharCode("5kTx"));
  EXPECT_EQ(plugin.GetMfrID(), iplug::FourCharCode("Wqzt"));
  EXPECT_EQ(config.plugWidth, 600);
  EXPECT_EQ(config.plugHeight, 400);
  EXPECT_EQ(config.plugMinWidth, 300);
  EXPECT_EQ(config.plugMaxHeight, 1600);
  EXPECT_TRUE(plugin.HasUI());
  EXPECT_FALSE(plugin.DoesStateChunks());
  EXPECT_TRUE(plugin.OnHostRequestingSupportedViewConfiguration(123, 4567));
  EXPECT_EQ(plugin.GetAPI(), iplug::kAPIAPP);
}

// With gate and tone stack off and nothing loaded, the output is the DC-blocked input times the
// input and output gains, on every output; the first block applies the default gains without any
// parameter having been touched.
TEST(Corvalis, PassThroughAppliesGainsAndTheDCBlockerToEveryOutput)
{
  Host host;
  host.PlainChain();
  host.SetParam(kParamInput, 6.0);
  host.SetParam(kParamOutput, -12.0);
  // The 3000 frames cross the 2048-frame chunk limit, so the DC blocker has to carry its memory
  // from one chunk to the next. The level stays low, about 0.2 x 1.995 x 0.251 = 0.1, which keeps
  // the full-scale limit of the standalone out of the comparison.
  const std::vector<double> in = Noise(3000, 0.2, kSeed);
  const auto out = host.Process(in);
  std::vector<double> scaled(in.size());
  for (size_t i = 0; i < in.size(); ++i)
    scaled[i] = in[i] * DbToGain(6.0);
  const std::vector<double> expected = DCBlocked(scaled, 48000.0);
  // The output gain is applied to the expected signal after the DC blocker and the input gain
  // before it, as in the chain.
  for (size_t o = 0; o < 2; ++o)
    for (size_t i = 0; i < in.size(); ++i)
      ASSERT_NEAR(out[o][i], expected[i] * DbToGain(-12.0), 1e-9) << "output " << o << " frame " << i;
}

TEST(Corvalis, BlocksAreCutIntoChunksOfAtMost2048Frames)
{
  TempDir dir;
  Host host;
  // The fake notes the size of each block it is given. It adapts to the host's rate, so no
  // resampler changes the frame counts.
  host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"out", 1}}));
  host.Process(std::vector<double>(5000, 0.0));
  // 5000 = 2048 + 2048 + 904. The count is asserted first because the slots read below only mean
  // something if that many blocks ran.
  ASSERT_EQ(Probe().blockCount.load(), 3);
  EXPECT_EQ(Probe().blockSizes[0].load(), 2048);
  EXPECT_EQ(Probe().blockSizes[1].load(), 2048);
  EXPECT_EQ(Probe().blockSizes[2].load(), 904);
}

// The routing table: model channels x cabinet kind x connected outputs. Fakes with distinct
// gains per channel make every path visible; the expected signal is built independently.
TEST(Corvalis, ChannelRoutingFollowsTheModelTheCabinetAndTheOutputs)
{
  // One row of the table. A stereo model feeding a stereo cabinet shows the arithmetic: the mean
  // of 0.5 and 0.25 is 0.375, which the cabinet turns into 0.375 x 2 = 0.75 and 0.375 x 3 = 1.125.
  // With a single output the mean of those two, 0.9375, is heard. A mono cabinet instead runs once
  // per model channel, giving 0.5 x 2 = 1.0 and 0.25 x 2 = 0.5.
  struct Case {
    const char* name;
    int modelOut; // 0 = no model
    int cabOut;   // 0 = no cabinet
    int outputs;
    // expected[o] = factor x input for output o (before the DC blocker and output gain)
    std::vector<double> expected;
  };
  // Model gains: channel 0 x0.5, channel 1 x0.25. Cabinet gains: x2 (and x3 for its channel 1).
  const Case cases[] = {
      {"nothing, two outputs", 0, 0, 2, {1.0, 1.0}},
      {"mono model, two outputs", 1, 0, 2, {0.5, 0.5}},
      {"stereo model, two outputs", 2, 0, 2, {0.5, 0.25}},
      {"stereo model, one output: mean", 2, 0, 1, {0.375}},
      {"mono model, mono cabinet", 1, 1, 2, {1.0, 1.0}},
      {"stereo model, mono cabinet: primary then secondary", 2, 1, 2, {1.0, 0.5}},
      {"mono model, stereo cabinet", 1, 2, 2, {1.0, 1.5}},
      {"stereo model, stereo cabinet: fed the mean", 2, 2, 2, {0.75, 1.125}},
      {"stereo model, stereo cabinet, one output", 2, 2, 1, {0.9375}},
      {"no model, stereo cabinet", 0, 2, 2, {2.0, 3.0}},
      {"mono model, one output", 1, 0, 1, {0.5}},
  };
  // With a peak of 0.1 and a largest factor of 3, the signal stays near 0.3 and does not reach the
  // full-scale limit.
  const std::vector<double> in = Noise(700, 0.1, kSeed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Host host;
    // Sets the number of connected outputs for this row, before anything is loaded or processed.
    host.Reset(48000.0, 1, c.outputs);
    host.PlainChain();
    // Raw mode adds no loudness or level correction, which leaves the factors of the fakes as the
    // only gain.
    host.SetParam(kParamOutputMode, kOutputModeRaw);
    if (c.modelOut > 0) {
      // Both gains are written even for a mono model. The fake keeps as many as it has outputs, so
      // channel 0 has the same gain in each row.
      ASSERT_EQ(host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"out", c.modelOut}, {"gains", {0.5, 0.25}}})),
                "");
    }
    if (c.cabOut > 0) {
      ASSERT_EQ(host.LoadIR(WriteFakeModel(dir.Path() / "c.qor", {{"out", c.cabOut}, {"gains", {2.0, 3.0}}})), "");
    }
    const auto out = host.Process(in);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.outputs));
    for (size_t o = 0; o < out.size(); ++o) {
      std::vector<double> scaled(in.size());
      // Scaling before the DC blocker gives the same result as scaling after it, since the filter
      // is linear. One factor per output is therefore enough to describe the whole path.
      for (size_t i = 0; i < in.size(); ++i)
        scaled[i] = in[i] * c.expected[o];
      const auto expected = DCBlocked(scaled, 48000.0);
      for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[o][i], expected[i], 1e-9) << "output " << o << " frame " << i;
    }
  }
}

// The gain formulas, read back after the block that applied them.
TEST(Corvalis, InputAndOutputGainsFollowParametersMetadataAndCabinet)
{
  // One row: what is loaded and set, and the gains in dB that must result. Loudness -10 is brought
  // to -18, hence -8. A calibrated output of 20 dBu against the default level of 12 gives 20 - 12
  // = 8. Input calibration with a model at 10 dBu and the knob at 1 gives 12 - 10 + 1 = 3. A WAV
  // cabinet costs 18 dB at 48 kHz, and twice the rate takes off another 20 x log10(2) = 6.0206.
  struct Case {
    const char* name;
    // A default json() is null, and the file is then written without any metadata, which is the
    // case of a model without figures.
    json metadata;
    std::map<int, double> params;
    int wavRate; // 0 = no cabinet
    bool irOn;
    double inputDb;
    double outputDb;
  };
  const double inf = std::numeric_limits<double>::infinity();
  (void)inf;
  const Case cases[] = {
      {"defaults, no figures", json(), {}, 0, true, 0.0, 0.0},
      {"normalized, loudness -10", {{"loudness", -10.0}}, {}, 0, true, 0.0, -8.0},
      {"raw ignores loudness", {{"loudness", -10.0}}, {{kParamOutputMode, 0}}, 0, true, 0.0, 0.0},
      {"calibrated output", {{"output_level_dbu", 20.0}}, {{kParamOutputMode, 2}}, 0, true, 0.0, 8.0},
      {"calibrated without figure", json(), {{kParamOutputMode, 2}, {kParamOutput, 3}}, 0, true, 0.0, 3.0},
      {"input calibration",
       {{"input_level_dbu", 10.0}},
       {{kParamCalibrateInput, 1}, {kParamInput, 1}},
       0,
       true,
       3.0,
       0.0},
      {"calibration off", {{"input_level_dbu", 10.0}}, {{kParamInput, 1}}, 0, true, 1.0, 0.0},
      {"calibration without figure", json(), {{kParamCalibrateInput, 1}}, 0, true, 0.0, 0.0},
      {"wav cabinet at 48 kHz", json(), {}, 48000, true, 0.0, -18.0},
      {"wav cabinet at 96 kHz", json(), {}, 96000, true, 0.0, -24.0206},
      {"wav cabinet switched off", json(), {{kParamIRToggle, 0}}, 48000, false, 0.0, 0.0},
      {"output knob", json(), {{kParamOutput, -40}}, 0, true, 0.0, -40.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Host host;
    for (const auto& [idx, value] : c.params)
      host.SetParam(idx, value);
    ASSERT_EQ(host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"out", 1}}, 48000.0, c.metadata)), "");
    if (c.wavRate > 0) {
      // The upper-case extension is deliberate input: such a file has to load as a WAV too. The 96
      // kHz row also differs from the host's 48 kHz.
      ASSERT_EQ(host.LoadIR(WriteWav(dir.Path() / "cab.WAV", {{1.0f, 0.0f, 0.0f}}, c.wavRate)), "");
    }
    // The gains are worked out while a block is processed. Without this block the getters would
    // not yet reflect the loaded files.
    host.Process(std::vector<double>(64, 0.0));
    EXPECT_EQ(host.Plugin().IsIREnabled(), c.irOn);
    EXPECT_NEAR(host.Plugin().GetInputGainLinear(), DbToGain(c.inputDb), 1e-9);
    EXPECT_NEAR(host.Plugin().GetOutputGainLinear(), DbToGain(c.outputDb), 1e-5);
  }
}

// Figures from outside that are not finite count as absent: no gain becomes infinite or NaN.
TEST(Corvalis, NonFiniteModelFiguresDoNotReachTheGains)
{
  // JSON has no way to write an infinite number or NaN, so the figure travels as text and the fake
  // turns it into a double.
  for (const char* loudness : {"inf", "-inf", "nan"}) {
    SCOPED_TRACE(loudness);
    TempDir dir;
    Host host;
    ASSERT_EQ(host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"out", 1}, {"loudness_override", loudness}})), "");
    host.Process(std::vector<double>(64, 0.0));
    // The default output mode is the normalized one, where loudness counts. With the figure
    // treated as absent and the knob at 0 dB, the gain is exactly 1.
    EXPECT_EQ(host.Plugin().GetOutputGainLinear(), 1.0);
  }
  TempDir dir;
  Host host;
  // Both switches are needed: the output level is only used in calibrated mode and the input level
  // only with input calibration on.
  host.SetParam(kParamOutputMode, kOutputModeCalibrated);
  host.SetParam(kParamCalibrateInput, 1.0);
  // Finite in the file, but beyond float: the model's levels are floats and become infinite.
  ASSERT_EQ(host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"out", 1}}, 48000.0,
                                          {{"input_level_dbu", 1e300}, {"output_level_dbu", -1e300}})),
            "");
  host.Process(std::vector<double>(64, 0.0));
  EXPECT_EQ(host.Plugin().GetInputGainLinear(), 1.0);
  EXPECT_EQ(host.Plugin().GetOutputGainLinear(), 1.0);
}

TEST(Corvalis, TheStandaloneOutputIsLimitedToFullScale)
{
  Host host;
  host.PlainChain();
  // 40 dB is a factor of 100, so noise with peaks of 0.5 would come out near 50 without a limit.
  host.SetParam(kParamOutput, 40.0);
  const auto out = host.Process(Noise(2000, 0.5, kSeed));
  // Staying below 1.0 could also mean that the output was quiet. Reaching exactly 1.0 shows that
  // the limit was at work.
  bool reachedLimit = false;
  for (const auto& channel : out)
    for (double v : channel) {
      ASSERT_LE(std::fabs(v), 1.0);
      reachedLimit |= std::fabs(v) == 1.0;
    }
  EXPECT_TRUE(reachedLimit);
}

// Latency is the resamplers' delay; the tail is two seconds plus the warm-up counts, capped.
TEST(Corvalis, LatencyAndTailFollowTheLiveProcessors)
{
  TempDir dir;
  Host host;
  // At 44.1 kHz neither fake below, fixed at 48 and 96 kHz, matches the host. Both need a
  // resampler and therefore have a delay.
  host.Reset(44100.0);
  EXPECT_EQ(host.Plugin().GetLatency(), 0);
  // Two seconds at this rate are 2 x 44100 = 88200 frames.
  EXPECT_EQ(host.Plugin().GetTailSize(), 88200);
  ASSERT_EQ(
      host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"out", 1}, {"adapts", false}, {"warm_up", 100}}, 48000.0)),
      "");
  ASSERT_EQ(
      host.LoadIR(WriteFakeModel(dir.Path() / "c.qor", {{"out", 1}, {"adapts", false}, {"warm_up", 10}}, 96000.0)), "");
  // This block makes the loaded processors live. Latency and tail are read after it, since they
  // follow what is live and not what is pending.
  host.Process(std::vector<double>(64, 0.0));
  Corvalis& plugin = host.Plugin();
  const int modelLatency = CorvalisTestAccess::LiveModel(plugin)->GetResamplerLatency();
  const int cabLatency = CorvalisTestAccess::LiveIR(plugin).primary->GetResamplerLatency();
  // Two zeros would satisfy the sum below without proving anything, so both delays are first
  // required to be real.
  EXPECT_GT(modelLatency, 0);
  EXPECT_GT(cabLatency, 0);
  EXPECT_EQ(plugin.GetLatency(), modelLatency + cabLatency);
  const int modelWarmUp = CorvalisTestAccess::LiveModel(plugin)->WarmUpSampleCount();
  const int cabWarmUp = CorvalisTestAccess::LiveIR(plugin).primary->WarmUpSampleCount();
  EXPECT_EQ(plugin.GetTailSize(), 88200 + modelWarmUp + cabWarmUp);

  // A cabinet that is switched off no longer runs, so its delay and its warm-up both leave the
  // totals. It also stays off for the impulse below, where only the model's delay may show.
  host.SetParam(kParamIRToggle, 0.0);
  host.Process(std::vector<double>(64, 0.0));
  EXPECT_EQ(plugin.GetLatency(), modelLatency);
  EXPECT_EQ(plugin.GetTailSize(), 88200 + modelWarmUp);

  // The latency an impulse shows is the latency reported.
  host.PlainChain();
  host.SetParam(kParamOutputMode, kOutputModeRaw);
  std::vector<double> impulse(4096, 0.0);
  impulse[0] = 0.5;
  const auto out = host.Process(impulse);
  size_t peak = 0;
  // The strict comparison keeps the earliest frame if two are equally high, and frame 0 is the
  // starting candidate.
  for (size_t i = 1; i < out[0].size(); ++i)
    if (std::fabs(out[0][i]) > std::fabs(out[0][peak]))
      peak = i;
  // A resampled impulse is spread over several frames, so its peak may lie a little beside the
  // nominal delay.
  EXPECT_NEAR(static_cast<double>(peak), static_cast<double>(modelLatency), 2.0);
}

TEST(Corvalis, TheTailIsCappedAtTheLargestInt)
{
  TempDir dir;
  Host host;
  // The sum would be 96000 + 2 x 2147483647 = 4295063294, far beyond an int, so it has to be
  // capped rather than wrap to a negative tail. The fakes skip their warm-up on reset, which makes
  // such counts usable here.
  host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"out", 1}, {"warm_up", 2147483647}}));
  host.LoadIR(WriteFakeModel(dir.Path() / "c.qor", {{"out", 1}, {"warm_up", 2147483647}}));
  host.Process(std::vector<double>(16, 0.0));
  EXPECT_EQ(host.Plugin().GetTailSize(), 2147483647);
}

// Inside the chain denormals are flushed; after the block the caller's environment is back and
// the exception flags raised inside are carried over.
TEST(Corvalis, FloatingPointEnvironmentIsScopedToTheChunk)
{
  TempDir dir;
  Host host;
  ASSERT_EQ(host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"out", 1}, {"divide_by_zero", true}})), "");
  const unsigned before = _mm_getcsr();
  // Bit 15 (0x8000) flushes denormal results to zero and bit 6 (0x0040) treats denormal inputs as
  // zero. Both must be off beforehand, or the check after the block could not tell a restored
  // environment from one left changed.
  ASSERT_EQ(before & 0x8040u, 0u) << "the test expects the default environment";
  // Starts with no flags raised, so a division flag found afterwards must come from the block.
  std::feclearexcept(FE_ALL_EXCEPT);
  host.Process(std::vector<double>(64, 0.1));
  // The fake samples the register from inside its Process, which is the only place where the
  // setting in force during the chain can be seen.
  EXPECT_EQ(Probe().lastMxcsr.load() & 0x8040u, 0x8040u);
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, before & ~0x3Fu); // the control bits, not the flags
  EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
  // The flag would otherwise stay raised on this thread for whatever test runs next.
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(Corvalis, ToneAndGateChangesApplyAtTheNextBlock)
{
  Host host;
  host.SetParam(kParamNoiseGateActive, 0.0);
  const std::vector<double> in = Noise(2048, 0.1, kSeed);
  host.Process(in);
  host.SetParam(kParamBass, 10.0);
  // The reference gets the same two blocks and the same gate setting. Its filters have the same
  // past, and the bass setting is the only difference between the two.
  Host other;
  other.SetParam(kParamNoiseGateActive, 0.0);
  other.Process(in);
  const auto boosted = host.Process(in);
  const auto reference = other.Process(in);
  double difference = 0.0;
  for (size_t i = 0; i < in.size(); ++i)
    difference += std::fabs(boosted[0][i] - reference[0][i]);
  EXPECT_GT(difference, 1e-3);

  // A gate at the quietest threshold leaves a loud signal alone; at 0 dB it silences it.
  Host gated;
  gated.SetParam(kParamToneStack, 0.0);
  // Noise with peaks of 0.1 lies at -20 dB or lower, well under a threshold of 0 dB. The gate
  // itself is on by default.
  gated.SetParam(kParamThreshold, 0.0);
  // The first block gives the gate time to close and is not measured. The second should be silent,
  // where the noise itself has an energy of about 2048 x 0.01 / 3 = 6.8.
  gated.Process(in);
  const auto closed = gated.Process(in);
  double energy = 0.0;
  for (double v : closed[0])
    energy += v * v;
  EXPECT_LT(energy, 1e-6);
}

// The meter records reach the editor from OnIdle; without an editor they are drained and dropped.
TEST(Corvalis, MeterRecordsAreDrainedByTheIdleTimer)
{
  Host host;
  RecordingEditor editor;
  host.Process(Noise(4800, 0.1, kSeed));
  host.Idle(); // no editor: drained, dropped
  host.Plugin().AttachEditor(&editor);
  host.Idle();
  // The records of the first block were used up by the idle call without an editor, so an editor
  // attached later is not sent old levels.
  EXPECT_EQ(editor.meterRecords, 0);
  // 5 ms at 48 kHz are 240 frames, and 4800 / 240 = 20 windows, each with one record for the input
  // and one for the output.
  host.Process(Noise(4800, 0.1, kSeed)); // 20 windows of 5 ms at 48 kHz, two meters
  host.Idle();
  EXPECT_EQ(editor.meterRecords, 40);
  // The host outlives the editor here, since the editor was declared later, so the editor is
  // detached before it goes out of scope.
  host.Plugin().DetachEditor();
}
