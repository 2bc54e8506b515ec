// The plug-in build of the engine: channel configurations, averaged inputs, unlimited output.
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "plugin/corvalis.h"

namespace {

// Builds an engine at 48 kHz with the first nIn inputs and nOut outputs connected, and with the
// noise gate and tone stack switched off.
struct Plugin {
  explicit Plugin(int nIn, int nOut)
      : plugin(iplug::MakePlug<Corvalis>(iplug::InstanceInfo{}))
  {
    plugin->SetSampleRate(48000.0);
    // Both channels are disconnected first, so the calls below leave exactly the requested number
    // connected, including none for nIn = 0.
    plugin->SetChannelConnections(iplug::kInput, 0, 2, false);
    plugin->SetChannelConnections(iplug::kOutput, 0, 2, false);
    plugin->SetChannelConnections(iplug::kInput, 0, nIn, true);
    plugin->SetChannelConnections(iplug::kOutput, 0, nOut, true);
    plugin->OnReset();
    plugin->SendParameterValueFromAPI(kParamNoiseGateActive, 0.0, false);
    plugin->SendParameterValueFromAPI(kParamToneStack, 0.0, false);
  }
  // Takes copies because ProcessBlock wants non-const pointers. The frame count comes from left,
  // so right must be at least as long. Both output buffers exist even when one output is
  // connected.
  std::vector<std::vector<double>> Process(std::vector<double> left, std::vector<double> right)
  {
    const int n = static_cast<int>(left.size());
    std::vector<std::vector<double>> out(2, std::vector<double>(left.size(), 0.0));
    double* inputs[2] = {left.data(), right.data()};
    double* outputs[2] = {out[0].data(), out[1].data()};
    plugin->ProcessBlock(inputs, outputs, n);
    return out;
  }
  std::unique_ptr<Corvalis> plugin;
};

// The fixed seed makes every call with the same arguments return the same samples.
std::vector<double> Noise(size_t n, double amplitude)
{
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  std::vector<double> x(n);
  for (double& v : x)
    v = dist(rng);
  return x;
}

} // namespace

TEST(CorvalisVST3Build, DeclaresThePluginChannelConfigurations)
{
  Plugin p(2, 2);
  EXPECT_EQ(p.plugin->GetAPI(), iplug::kAPIVST3);
  EXPECT_EQ(p.plugin->GetConfig().channelIOStr, "1-1 1-2 2-2");
  EXPECT_TRUE(p.plugin->LegalIO(1, 1));
  EXPECT_TRUE(p.plugin->LegalIO(2, 2));
  EXPECT_FALSE(p.plugin->LegalIO(2, 1));
}

// Two connected inputs carrying one signal feed the model what one input carrying it does.
TEST(CorvalisVST3Build, TwoInputsAreAveraged)
{
  // With 0.1 on both inputs the average is 0.1, equal to the mono case, whereas a plain sum would
  // give 0.2.
  const std::vector<double> x = Noise(1000, 0.2);
  Plugin stereo(2, 2);
  Plugin mono(1, 2);
  const auto a = stereo.Process(x, x);
  const auto b = mono.Process(x, std::vector<double>(x.size(), 0.0));
  for (size_t i = 0; i < x.size(); ++i)
    ASSERT_NEAR(a[0][i], b[0][i], 1e-12) << i;

  // With no input connected, the noise still present in the buffers must not reach the output.
  Plugin silent(0, 2);
  const auto c = silent.Process(x, x);
  for (double v : c[0])
    ASSERT_EQ(v, 0.0);
}

// The input stays within 0.2, so a peak above 1.5 comes from gain, and a clamp at full scale, 1.0,
// would make it impossible.
TEST(CorvalisVST3Build, OutputIsNotLimited)
{
  Plugin p(1, 1);
  p.plugin->SendParameterValueFromAPI(kParamOutput, 40.0, false);
  const auto out = p.Process(Noise(1000, 0.2), std::vector<double>(1000, 0.0));
  double peak = 0.0;
  for (double v : out[0])
    peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 1.5);
}
