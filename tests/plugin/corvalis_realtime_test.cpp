// The audio thread at every transition of the engine: a scripted session through the test host in
// which a separate thread plays the host's audio thread, and everything that thread does is
// counted (allocations and frees, blocking locks, throws, writes). Loads, unloads and resets come
// from the test's own thread, as a host's GUI or state thread would make them.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/wavenet/slimmable_wavenet.h"
#include "tests/plugin/corvalis_test_host.h"
#include "tests/support/audio_thread.h"
#include "tests/support/realtime_fixtures.h"

using namespace corvalis_test;
using kestrane::testing::AudioThread;
namespace rt = kestrane::testing::realtime;

namespace {

qor::slimmable_wavenet::SlimmableWavenet* LiveSlimmable(Corvalis& plugin)
{
  ResamplingQOR* live = CorvalisTestAccess::LiveModel(plugin);
  return live ? dynamic_cast<qor::slimmable_wavenet::SlimmableWavenet*>(live->GetEncapsulated()) : nullptr;
}

// The session: one host, one audio thread, host blocks of a fixed size.
class Session {
public:
  explicit Session(int blockFrames)
      : mIn(Noise(static_cast<size_t>(blockFrames), 0.3, 11))
      , mLeft(static_cast<size_t>(blockFrames))
      , mRight(static_cast<size_t>(blockFrames))
      , mFrames(blockFrames)
  {
  }

  Host& GetHost() { return mHost; }
  Corvalis& Plugin() { return mHost.Plugin(); }

  // Runs f on the audio thread and adds what it did there to the step.
  void Audio(const std::string& step, const std::function<void()>& f) { mSteps.Add(step, mAudio.Run(f)); }
  // n host blocks on the audio thread; before(k) runs on that thread ahead of block k.
  void Blocks(const std::string& step, int n, const std::function<void(int)>& before = nullptr)
  {
    Audio(step, [&] {
      double* inputs[1] = {mIn.data()};
      double* outputs[2] = {mLeft.data(), mRight.data()};
      for (int k = 0; k < n; ++k) {
        if (before)
          before(k);
        mHost.ProcessInto(inputs, outputs, mFrames);
      }
    });
  }

  // Every step with its counts; all must be zero.
  void Report() { mSteps.ExpectNone(); }

private:
  Host mHost;
  AudioThread mAudio;
  std::vector<double> mIn, mLeft, mRight;
  int mFrames;
  kestrane::testing::StepCounts mSteps;
};

} // namespace

TEST(CorvalisRealtime, TheAudioThreadNeitherAllocatesNorBlocksAtAnyTransition)
{
  TempDir dir;
  const std::string slimmable = rt::write_slimmable_wavenet(dir.File("slim.qor"), 44100.0);
  const std::string stereoModel = rt::write_stereo_lstm(dir.File("stereo.qor"), 48000.0);
  const std::string monoCab = rt::write_wav_cabinet(dir.File("mono.wav"), 1, 48000);
  const std::string stereoCab = rt::write_wav_cabinet(dir.File("stereo.wav"), 2, 44100);

  Session s(512);
  Host& host = s.GetHost();
  Corvalis& plugin = s.Plugin();
  s.Blocks("first blocks after the reset", 4);

  ASSERT_EQ(host.LoadModel(slimmable), "");
  s.Blocks("a mono model arrives (resampled)", 4);
  ASSERT_NE(CorvalisTestAccess::LiveModel(plugin), nullptr);
  ASSERT_EQ(host.LoadIR(monoCab), "");
  s.Blocks("a mono cabinet arrives", 4);
  ASSERT_EQ(host.LoadIR(stereoCab), "");
  s.Blocks("a stereo cabinet replaces it (resampled)", 4);
  // With a mono model, the stereo cabinet's switch changes the channel count after it.
  for (double on : {0.0, 1.0, 0.0, 1.0})
    s.Blocks("the cabinet switch flips", 2, [&](int k) {
      if (k == 0)
        host.SetParam(kParamIRToggle, on);
    });
  ASSERT_EQ(host.LoadModel(stereoModel), "");
  s.Blocks("a stereo model replaces the mono one", 4);
  ASSERT_EQ(host.LoadModel(slimmable), "");
  s.Blocks("a mono model replaces the stereo one", 4);

  // Host automation of "Slim" reaches the engine on the audio thread, between blocks. The smaller
  // model is built elsewhere and taken over at a later block.
  auto* model = LiveSlimmable(plugin);
  ASSERT_NE(model, nullptr);
  const double values[] = {0.1, 0.45, 0.9, 0.6, 0.2, 0.0, 1.0, 0.35};
  for (int round = 0; round < 3; ++round) {
    for (double value : values) {
      s.Blocks("Slim automation", 1, [&](int) { host.SetParam(kParamSlim, value); });
      ASSERT_TRUE(WaitFor([&] { return !CorvalisTestAccess::SlimChanged(plugin); })) << value;
      {
        std::lock_guard<std::mutex> settled(plugin.GetSwapMutex());
      }
      s.Blocks("Slim automation", 2);
      EXPECT_EQ(model->ActiveChannels(), model->ChannelsForValue(value)) << value;
    }
  }

  plugin.OnMessage(kRequestUnloadIR, -1, 0, nullptr);
  s.Blocks("the cabinet is unloaded", 4);
  plugin.OnMessage(kRequestUnloadModel, -1, 0, nullptr);
  s.Blocks("the model is unloaded", 4);
  EXPECT_EQ(CorvalisTestAccess::LiveModel(plugin), nullptr);

  ASSERT_EQ(host.LoadModel(stereoModel), "");
  ASSERT_EQ(host.LoadIR(stereoCab), "");
  host.Reset(96000.0);
  s.Blocks("first blocks after a reset at another rate", 4);

  std::cout << "audio thread, per step:" << std::endl;
  s.Report();
}

// The fast WaveNet at 44.1 kHz in a 57.6 kHz host with 2048-frame blocks: the resampler hands it
// passes one frame longer than the same duration at its rate, and it must have been sized for them.
TEST(CorvalisRealtime, AResampledFastWaveNetIsSizedForTheLongestPass)
{
  TempDir dir;
  const std::string a2 = rt::write_a2_wavenet(dir.File("a2.qor"), 44100.0);
  Session s(2048);
  s.GetHost().Reset(57600.0);
  ASSERT_EQ(s.GetHost().LoadModel(a2), "");
  s.Blocks("a 44.1 kHz fast WaveNet in a 57.6 kHz host, 2048-frame blocks", 8);
  s.Report();
}

// "Slim" automated on the audio thread while the test thread loads and unloads the model: the
// engine's worker builds every size off the audio thread, and once the automation stops the model
// that plays is the one for its last value. Run under ThreadSanitizer by `make tsan-test`.
TEST(CorvalisRealtimeConcurrency, SlimAutomationWhileModelsComeAndGo)
{
  TempDir dir;
  const std::string slimmable = rt::write_slimmable_wavenet(dir.File("slim.qor"), 48000.0);
  Host host;
  Corvalis& plugin = host.Plugin();
  ASSERT_EQ(host.LoadModel(slimmable), "");
  const unsigned seed = 4711;
  std::printf("seed %u\n", seed);
  std::atomic<bool> stop{false};
  std::atomic<double> lastValue{0.0};
  std::thread audio([&] {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    std::vector<double> in(64, 0.05), left(64), right(64);
    double* inputs[1] = {in.data()};
    double* outputs[2] = {left.data(), right.data()};
    for (int k = 0; !stop.load() || k < 400; ++k) {
      if (k % 5 == 0) {
        const double v = value(rng);
        host.SetParam(kParamSlim, v);
        lastValue.store(v);
      }
      host.ProcessInto(inputs, outputs, 64);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 30; ++i) {
    if (i % 10 == 9)
      plugin.OnMessage(kRequestUnloadModel, -1, 0, nullptr);
    else
      ASSERT_EQ(host.LoadModel(slimmable), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(host.LoadModel(slimmable), "");
  stop.store(true);
  audio.join();

  ASSERT_TRUE(WaitFor([&] { return !CorvalisTestAccess::SlimChanged(plugin); }));
  {
    std::lock_guard<std::mutex> settled(plugin.GetSwapMutex());
  }
  host.Process(std::vector<double>(64, 0.0));
  host.Process(std::vector<double>(64, 0.0));
  auto* model = LiveSlimmable(plugin);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->ActiveChannels(), model->ChannelsForValue(lastValue.load()));
}
