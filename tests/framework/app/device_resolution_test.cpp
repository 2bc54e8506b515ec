// From settings to the stream that opens: default devices, unknown names, channel, rate and
// routing fallbacks, and the cases with no pair.
#include "framework/app/device_resolution.h"

#include <gtest/gtest.h>

#include "tests/framework/app/app_fakes.h"

using namespace iplug;
using app_test::Device;

namespace {

// Five devices that each lack something, so every fallback has a device that forces it: HDMI has
// no inputs, Mic has no outputs, Pro has no 44100. The ids skip 2, so HDMI's id 3 sits at index 2
// and a mix-up of id and index shows. Onboard alone is a default.
std::vector<AudioDeviceInfo> Alsa()
{
  return {Device(0, "hw:Interface,0", 8, 8, {44100, 48000, 96000}),
          Device(1, "hw:Onboard,0", 2, 2, {44100, 48000}, true), Device(3, "hw:HDMI,3", 0, 8, {48000, 192000}),
          Device(4, "hw:Mic,0", 1, 0, {16000, 48000}), Device(5, "hw:Pro,0", 2, 2, {48000, 96000})};
}

// Sets the two names only. Channels, rate and buffer size keep the defaults of AppDeviceSettings
// unless a test overwrites them.
AppDeviceSettings Settings(std::string in, std::string out)
{
  AppDeviceSettings s;
  s.audioInDev = std::move(in);
  s.audioOutDev = std::move(out);
  return s;
}

} // namespace

TEST(DeviceResolution, NamesToDevices)
{
  struct Case {
    const char* in;
    const char* out;
    unsigned inId;
    unsigned outId;
  };
  const Case cases[] = {
      {"Default Device", "Default Device", 1, 1},
      {"hw:Interface,0", "hw:HDMI,3", 0, 3},
      {"Built-in Input", "Built-in Output", 1, 1}, // unknown names open the default devices
      {"hw:HDMI,3", "hw:Mic,0", 1, 1},             // a name of the other direction is unknown here
      {"hw:Mic,0", "hw:Interface,0", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " / " + c.out);
    const auto resolved = ResolveAudio(Settings(c.in, c.out), Alsa());
    // ASSERT rather than EXPECT, because the lines below dereference the result; a failure here
    // ends the whole test, not just this case.
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->request.inDevice, c.inId);
    EXPECT_EQ(resolved->request.outDevice, c.outId);
    // The stored names stay as they were.
    EXPECT_EQ(resolved->effective.audioInDev, c.in);
    EXPECT_EQ(resolved->effective.audioOutDev, c.out);
  }
  // Without a default, the first device of each direction stands in.
  std::vector<AudioDeviceInfo> noDefault = Alsa();
  // Index 1 is hw:Onboard,0, the one default in the list. With both flags cleared and two unknown
  // names, the first device with inputs and the first with outputs are both hw:Interface,0, id 0.
  noDefault[1].isDefaultInput = noDefault[1].isDefaultOutput = false;
  const auto resolved = ResolveAudio(Settings("x", "y"), noDefault);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->request.inDevice, 0u);
  EXPECT_EQ(resolved->request.outDevice, 0u);
}

TEST(DeviceResolution, RatesChannelsAndRouting)
{
  struct Case {
    const char* name;
    const char* in;
    const char* out;
    // Channels in the settings count from 1, while the request's first channels and the two output
    // indices further down count from 0.
    unsigned in1, out1, out2;
    int rate;
    // expected
    int effectiveRate;
    unsigned effIn1, effOut1, effOut2;
    // The stream opens one contiguous run of outputs that covers both channels, and the indices
    // point into that run. For out1 = 7 and out2 = 3 it starts at 2 and spans channels 3 to 7, so
    // nOutputs = 5, out1Index = 4 and out2Index = 0. Equal channels give a run of one with both
    // indices 0.
    unsigned inFirst, outFirst, nOutputs, out1Index, out2Index;
  };
  // The rate rows pin an order: the stored rate, 44100, the output's preferred rate, then 48000,
  // each taken only if both devices have it. Interface and Pro share 48000 and 96000, and 96000 is
  // expected, so the preferred rate goes before 48000.
  const Case cases[] = {
      {"defaults", "hw:Interface,0", "hw:Interface,0", 1, 1, 2, 44100, 44100, 1, 1, 2, 0, 0, 2, 0, 1},
      {"a shared rate is kept", "hw:Interface,0", "hw:Onboard,0", 1, 1, 2, 48000, 48000, 1, 1, 2, 0, 0, 2, 0, 1},
      {"a rate one device lacks falls back to 44100", "hw:Interface,0", "hw:Onboard,0", 1, 1, 2, 96000, 44100, 1, 1, 2,
       0, 0, 2, 0, 1},
      {"no 44100: the output's preferred rate", "hw:Interface,0", "hw:Pro,0", 1, 1, 2, 22050, 96000, 1, 1, 2, 0, 0, 2,
       0, 1},
      {"nor the preferred one: 48000", "hw:Mic,0", "hw:HDMI,3", 1, 1, 2, 0, 48000, 1, 1, 2, 0, 0, 2, 0, 1},
      {"channels beyond the device fall back", "hw:Mic,0", "hw:Onboard,0", 3, 5, 9, 48000, 48000, 1, 1, 2, 0, 0, 2, 0,
       1},
      {"reversed and spread outputs", "hw:Interface,0", "hw:Interface,0", 8, 7, 3, 44100, 44100, 8, 7, 3, 7, 2, 5, 4,
       0},
      {"one output channel for both", "hw:Interface,0", "hw:Interface,0", 2, 4, 4, 44100, 44100, 2, 4, 4, 1, 3, 1, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppDeviceSettings s = Settings(c.in, c.out);
    s.in1 = c.in1;
    s.out1 = c.out1;
    s.out2 = c.out2;
    s.sampleRate = c.rate;
    const auto resolved = ResolveAudio(s, Alsa());
    ASSERT_TRUE(resolved);
    const AppDeviceSettings& e = resolved->effective;
    EXPECT_EQ(e.sampleRate, c.effectiveRate);
    EXPECT_EQ(resolved->request.sampleRate, static_cast<unsigned>(c.effectiveRate));
    EXPECT_EQ(e.in1, c.effIn1);
    EXPECT_EQ(e.out1, c.effOut1);
    EXPECT_EQ(e.out2, c.effOut2);
    EXPECT_EQ(resolved->request.inFirst, c.inFirst);
    // One input channel is requested in every row, whatever its number; in1 = 8 moves inFirst to 7
    // and leaves the count at 1.
    EXPECT_EQ(resolved->request.nInputs, 1u);
    EXPECT_EQ(resolved->request.outFirst, c.outFirst);
    EXPECT_EQ(resolved->request.nOutputs, c.nOutputs);
    EXPECT_EQ(resolved->out1Index, c.out1Index);
    EXPECT_EQ(resolved->out2Index, c.out2Index);
  }
}

// An empty result means that no stream can be opened: no devices at all, one direction missing,
// or, in the last check, two devices that exist but share no rate (44100 against 48000).
TEST(DeviceResolution, NoPair)
{
  const std::vector<AudioDeviceInfo> outputsOnly = {Device(0, "out", 0, 2, {48000}, true)};
  const std::vector<AudioDeviceInfo> inputsOnly = {Device(0, "in", 2, 0, {48000}, true)};
  const std::vector<AudioDeviceInfo> noCommonRate = {Device(0, "in", 2, 0, {44100}, true),
                                                     Device(1, "out", 0, 2, {48000}, true)};
  EXPECT_FALSE(ResolveAudio(Settings(kDefaultDeviceName, kDefaultDeviceName), {}));
  EXPECT_FALSE(ResolveAudio(Settings(kDefaultDeviceName, kDefaultDeviceName), outputsOnly));
  EXPECT_FALSE(ResolveAudio(Settings(kDefaultDeviceName, kDefaultDeviceName), inputsOnly));
  EXPECT_FALSE(ResolveAudio(Settings("in", "out"), noCommonRate));
}

// The corrected size shows in the effective settings as well as in the request. Device names
// differ: an unknown one stays as stored and only the request changes.
TEST(DeviceResolution, AnInvalidBufferFallsBackTo512)
{
  AppDeviceSettings s = Settings(kDefaultDeviceName, kDefaultDeviceName);
  s.bufferSize = 100;
  const auto resolved = ResolveAudio(s, Alsa());
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->effective.bufferSize, 512);
  EXPECT_EQ(resolved->request.bufferFrames, 512u);
}
