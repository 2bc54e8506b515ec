// The audio callback: blocks of at most 64 frames with every remainder and no added latency,
// the routing of the two plug-in outputs into the stream's channels, and the fade-out.
#include "framework/app/app_audio_path.h"

#include <gtest/gtest.h>
#include <numeric>

#include "tests/framework/app/app_fakes.h"
#include "tests/support/allocation_guard.h"

using namespace iplug;
using app_test::EventLog;
using app_test::ProbePlug;

namespace {

// Members are destroyed in reverse order, so path goes before plug and the raw pointer handed to
// Prepare stays valid for as long as path exists.
struct Rig {
  Rig()
      : plug(MakePlug<ProbePlug>(InstanceInfo{}, std::make_shared<EventLog>()))
  {
  }
  // One callback of nFrames frames into nOutputs channels prefilled with 7; input[i] = i + 1.
  std::vector<std::vector<double>> Render(unsigned nFrames, unsigned nOutputs)
  {
    input.resize(nFrames);
    std::iota(input.begin(), input.end(), 1.0);
    // Silence is 0, so a prefill of 7 tells a channel that Render cleared from one it never wrote.
    output.assign(static_cast<size_t>(nFrames) * nOutputs, 7.0);
    path.Render(input.data(), output.data(), nFrames);
    std::vector<std::vector<double>> channels(nOutputs);
    // The output is planar, one whole channel after another: with 100 frames, channel 2 starts at
    // sample 200.
    for (unsigned c = 0; c < nOutputs; ++c)
      channels[c].assign(output.begin() + static_cast<long>(c) * nFrames,
                         output.begin() + static_cast<long>(c + 1) * nFrames);
    return channels;
  }
  std::unique_ptr<ProbePlug> plug;
  AppAudioPath path;
  std::vector<double> input;
  std::vector<double> output;
};

} // namespace

TEST(AppAudioPath, BlocksOfAtMost64FramesWithEveryRemainderAndNoLatency)
{
  // The counts sit on and around multiples of 64, where a wrong split would lose or repeat a
  // frame, with larger uneven ones such as 441, which is six blocks and 57 frames.
  for (const unsigned nFrames : {1u, 2u, 63u, 64u, 65u, 127u, 128u, 129u, 150u, 256u, 441u, 1000u, 4096u}) {
    SCOPED_TRACE(nFrames);
    Rig rig;
    rig.path.Prepare(rig.plug.get(), 2, 0, 1, 48000.0);
    const auto out = rig.Render(nFrames, 2);
    // Parentheses select the count-and-value constructor: 150 frames give two entries of 64, and
    // the remainder adds 22.
    std::vector<int> expected(nFrames / 64, 64);
    if (nFrames % 64)
      expected.push_back(static_cast<int>(nFrames % 64));
    // The probe keeps at most kMaxBlocks sizes, so that limit must be at least 64 for the
    // 4096-frame case.
    EXPECT_EQ(rig.plug->BlockSizes(), expected);
    // Frame i of the output is frame i of the input: the blocks are cut in place.
    for (unsigned i = 0; i < nFrames; ++i) {
      // The probe doubles its input on the left and negates it on the right, so frame 0 must read
      // 2 and -1. These small integers are exact in a double, which allows ASSERT_EQ.
      ASSERT_EQ(out[0][i], 2.0 * (i + 1)) << i;
      ASSERT_EQ(out[1][i], -(i + 1.0)) << i;
    }
  }
}

TEST(AppAudioPath, RoutesBothOutputsAndSilencesTheOtherChannels)
{
  struct Case {
    unsigned nOutputs, out1, out2;
  };
  // The rows cover straight and swapped routing, unused channels between the two outputs, both
  // outputs on one channel, and a mono stream where only the left output is heard.
  for (const Case c : {Case{2, 0, 1}, Case{2, 1, 0}, Case{5, 4, 0}, Case{3, 1, 1}, Case{1, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.nOutputs << " " << c.out1 << " " << c.out2);
    Rig rig;
    rig.path.Prepare(rig.plug.get(), c.nOutputs, c.out1, c.out2, 48000.0);
    // 100 frames make a block of 64 and one of 36, so the routing is also checked at a nonzero
    // offset into each channel.
    const auto out = rig.Render(100, c.nOutputs);
    for (unsigned ch = 0; ch < c.nOutputs; ++ch) {
      for (unsigned i = 0; i < 100; ++i) {
        // Output 1 (L) wins a channel that both are routed to.
        const double expected = ch == c.out1 ? 2.0 * (i + 1) : ch == c.out2 ? -(i + 1.0) : 0.0;
        ASSERT_EQ(out[ch][i], expected) << "channel " << ch << " frame " << i;
      }
    }
  }
}

TEST(AppAudioPath, WithoutAPlugInOrAnInputEverythingIsSilent)
{
  Rig rig;
  rig.path.Prepare(nullptr, 3, 0, 2, 44100.0);
  for (const auto& channel : rig.Render(70, 3))
    EXPECT_EQ(channel, std::vector<double>(70, 0.0));

  rig.path.Prepare(rig.plug.get(), 2, 0, 1, 44100.0);
  // Rig::Render passes its own input buffer, so the null input needs a direct call. The plug-in is
  // present this time, and the output must still be silent.
  std::vector<double> out(2 * 70, 7.0);
  rig.path.Render(nullptr, out.data(), 70);
  EXPECT_EQ(out, std::vector<double>(2 * 70, 0.0));
}

TEST(AppAudioPath, FadesOutLinearlyOverFiveMillisecondsThenStaysSilent)
{
  Rig rig;
  rig.path.Prepare(rig.plug.get(), 2, 0, 1, 48000.0);
  // 5 ms at 48000 Hz is 240 frames.
  ASSERT_EQ(rig.path.FadeFrames(), 240);
  rig.Render(100, 2);
  EXPECT_FALSE(rig.path.FadeOutDone());
  rig.path.BeginFadeOut();
  // The ramp spans callbacks of 100 frames; input[i] = i + 1 in each.
  std::vector<double> left, right;
  for (int call = 0; call < 4; ++call) {
    const auto out = rig.Render(100, 2);
    left.insert(left.end(), out[0].begin(), out[0].end());
    right.insert(right.end(), out[1].begin(), out[1].end());
    // After two calls 200 frames of the ramp are done; the third reaches frame 240 partway through
    // and must already report the end.
    EXPECT_EQ(rig.path.FadeOutDone(), call >= 2) << call;
  }
  for (size_t k = 0; k < left.size(); ++k) {
    const double x = static_cast<double>(k % 100 + 1);
    // The first faded frame has gain 239/240, k = 119 has 0.5 and k = 239 has exactly 0, so there
    // is no step into the silence that follows.
    const double gain = k < 240 ? 1.0 - static_cast<double>(k + 1) / 240.0 : 0.0;
    ASSERT_NEAR(left[k], 2.0 * x * gain, 1e-12) << k;
    ASSERT_NEAR(right[k], -x * gain, 1e-12) << k;
  }
  // Prepare for a new stream plays again.
  rig.path.Prepare(rig.plug.get(), 2, 0, 1, 48000.0);
  EXPECT_FALSE(rig.path.FadeOutDone());
  EXPECT_EQ(rig.Render(3, 2)[0], (std::vector<double>{2.0, 4.0, 6.0}));
}

TEST(AppAudioPath, RenderNeverAllocates)
{
  Rig rig;
  rig.path.Prepare(rig.plug.get(), 4, 3, 1, 48000.0);
  std::vector<double> input(1000, 0.5);
  std::vector<double> output(4000, 0.0);
  rig.path.Render(input.data(), output.data(), 1000);
  // 1000 frames outlast the 240-frame ramp, so the count covers full gain, the fade and the
  // silence after it.
  EXPECT_EQ(kestrane::testing::count_allocations([&] {
              rig.path.Render(input.data(), output.data(), 1000);
              rig.path.BeginFadeOut();
              rig.path.Render(input.data(), output.data(), 1000);
            }),
            0u);
}
