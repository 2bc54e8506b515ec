// The audio thread of a VST 3 host at every transition, through the built module: a scripted
// session in which a separate thread plays the host's audio thread (process, the parameter points
// inside its blocks, setProcessing) and everything the module does on it is counted: allocations
// and frees, blocking locks, throws, writes. State restores and set-up calls come from the test's
// own thread, as a host's UI thread makes them. The host's run loop never fires: the engine must
// manage without its idle timer.
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/audio_thread.h"
#include "tests/support/realtime_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/vst3/module_host.h"

namespace {

using namespace kestrane_vst3_host;
using kestrane::testing::AudioThread;
using kestrane::testing::TempFolder;
namespace rt = kestrane::testing::realtime;

constexpr ParamID kIRToggleParam = 8;
constexpr ParamID kSlimParam = 12;

// One instance, one audio thread, 32-bit host blocks of a fixed size, mono in and stereo out.
class Session {
public:
  Session(IPluginFactory* factory, int blockFrames, double rate)
      : mInst(factory)
      , mIn(1, blockFrames)
      , mOut(2, blockFrames)
      , mFrames(blockFrames)
  {
    for (int i = 0; i < blockFrames; ++i)
      mIn.Set(0, i, 0.3 * std::sin(0.05 * i));
    mInst.Start(false, blockFrames, 1, 2, rate);
  }

  Instance& Inst() { return mInst; }

  void Audio(const std::string& step, const std::function<void()>& f) { mSteps.Add(step, mAudio.Run(f)); }
  // n blocks on the audio thread; changes (built on the test thread) go with the first one.
  void Blocks(const std::string& step, int n, ParamChanges* changes = nullptr)
  {
    Audio(step, [&] {
      for (int k = 0; k < n; ++k)
        mResult = mInst.Process(mIn, mOut, mFrames, false, k == 0 ? changes : nullptr);
    });
    EXPECT_EQ(mResult, kResultOk) << step;
  }
  // A project's state with these paths, restored on the test thread.
  void Restore(const std::string& model, const std::string& cabinet)
  {
    MemoryStream state(EngineState(model, kDefaults, 0, cabinet));
    ASSERT_EQ(mInst.component->setState(&state), kResultOk);
  }

  void Report() { mSteps.ExpectNone(); }

private:
  Instance mInst;
  AudioThread mAudio;
  BusBuffers mIn, mOut;
  int mFrames;
  tresult mResult = kResultOk;
  kestrane::testing::StepCounts mSteps;
};

// What a host does around a change it must not make while processing.
void Reactivate(Instance& inst, const std::function<void()>& whileInactive = nullptr)
{
  inst.processor->setProcessing(false);
  inst.component->setActive(false);
  if (whileInactive)
    whileInactive();
  inst.component->setActive(true);
  inst.processor->setProcessing(true);
}

} // namespace

TEST_F(ModuleHost, TheAudioThreadNeitherAllocatesNorBlocksAtAnyTransition)
{
  const TempFolder files("kestrane-vst3-realtime");
  const std::string slimmable = rt::write_slimmable_wavenet(files.File("slim.qor"), 44100.0);
  const std::string stereoModel = rt::write_stereo_lstm(files.File("stereo.qor"), 48000.0);
  const std::string monoCab = rt::write_wav_cabinet(files.File("mono.wav"), 1, 48000);
  const std::string stereoCab = rt::write_wav_cabinet(files.File("stereo.wav"), 2, 44100);

  IPluginFactory* factory = sModule->GetFactory();
  {
    Session s(factory, 512, 48000.0);
    ASSERT_TRUE(s.Inst().Ok());
    s.Blocks("first blocks after set-up", 4);

    s.Restore(slimmable, "");
    s.Blocks("a mono model arrives (resampled)", 4);
    s.Restore(slimmable, monoCab);
    s.Blocks("a mono cabinet arrives (the model is replaced too)", 4);
    s.Restore(slimmable, stereoCab);
    s.Blocks("a stereo cabinet replaces it (resampled)", 4);
    for (double on : {0.0, 1.0, 0.0, 1.0}) {
      ParamChanges flip;
      flip.Add(kIRToggleParam, {{100, on}});
      s.Blocks("the cabinet switch flips inside a block", 2, &flip);
    }
    s.Restore(stereoModel, stereoCab);
    s.Blocks("a stereo model replaces the mono one", 4);
    s.Restore(slimmable, stereoCab);
    s.Blocks("a mono model replaces the stereo one", 4);

    // Automation of "Slim" at points inside the blocks. The host plays on in real time, so the
    // engine has time to prepare each size; it takes it over at a later block.
    const double values[] = {0.1, 0.45, 0.9, 0.6, 0.2, 0.0, 1.0, 0.35};
    for (int round = 0; round < 3; ++round) {
      for (double value : values) {
        ParamChanges slim;
        slim.Add(kSlimParam, {{37, value}, {300, value}});
        s.Blocks("Slim automation inside blocks", 1, &slim);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        s.Blocks("Slim automation inside blocks", 3);
      }
    }

    for (double on : {1.0, 0.0}) {
      ParamChanges bypass;
      bypass.Add(kBypassId, {{200, on}});
      s.Blocks("bypass on, then off", 4, &bypass);
    }

    s.Audio("setProcessing(false), then (true), on the audio thread", [&] {
      s.Inst().processor->setProcessing(false);
      s.Inst().processor->setProcessing(true);
    });
    s.Blocks("setProcessing(false), then (true), on the audio thread", 4);
    Reactivate(s.Inst());
    s.Blocks("blocks after setActive(false), then (true)", 4);

    s.Restore("", "");
    s.Blocks("the model and the cabinet are unloaded", 4);

    s.Restore(stereoModel, stereoCab);
    Reactivate(s.Inst(), [&] {
      ProcessSetup setup{kRealtime, kSample32, 512, 96000.0};
      ASSERT_EQ(s.Inst().processor->setupProcessing(setup), kResultOk);
    });
    s.Blocks("first blocks after set-up at another rate", 4);

    std::cout << "audio thread, per step:" << std::endl;
    s.Report();
  }
  {
    // The fast WaveNet at 44.1 kHz in a 57.6 kHz host with 2048-frame blocks.
    Session s(factory, 2048, 57600.0);
    ASSERT_TRUE(s.Inst().Ok());
    s.Restore(rt::write_a2_wavenet(files.File("a2.qor"), 44100.0), "");
    s.Blocks("a 44.1 kHz fast WaveNet in a 57.6 kHz host, 2048-frame blocks", 8);
    s.Report();
  }
  factory->release();
}
