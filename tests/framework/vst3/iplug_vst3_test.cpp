// The single-component VST 3 wrapper, driven through its VST 3 interfaces exactly as a host
// would, around a small gain plug-in that records how the framework calls it.
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/plugin/creation_lock.h"
#include "framework/vst3/iplug_vst3.h"
#include "framework/vst3/vst3_util.h"
#include "tests/framework/vst3/host_fakes.h"
#include "tests/support/allocation_guard.h"

namespace {

using namespace vst3;
using namespace vst3::testing;
using iplug::IPlugVST3;

// The order gives each parameter its index, and the same number is the ParamID the host uses for
// it. The last entry is the count, which the state tests also use to work out byte sizes.
enum { kGain = 0, kMode, kSwitch, kNumTestParams };

// The channel string lists in-out pairs; stereo to mono is absent on purpose of the arrangement
// tests, and the widest pair, 2-2, is what a new instance starts with.
iplug::Config TestConfig()
{
  iplug::Config c;
  c.nParams = kNumTestParams;
  c.channelIOStr = "1-1 1-2 2-2";
  c.pluginName = "Gain";
  c.vendorVersion = 0x00010101;
  return c;
}

// out[o] = gain x in[min(o, nIn - 1)]; records every ProcessBlock length and every OnReset.
class GainPlug final : public iplug::IPlugVST3 {
public:
  explicit GainPlug(const iplug::InstanceInfo& info)
      : IPlugVST3(info, TestConfig())
  {
    // Normalized() below repeats this range, so the two must change together.
    GetParam(kGain)->InitDouble("Gain", 0.0, -40.0, 40.0, 0.1, "dB");
    GetParam(kMode)->InitEnum("Mode", 1, {"Raw", "Normalized", "Calibrated"});
    GetParam(kSwitch)->InitBool("Switch", true);
    // Room for the recorded lengths is taken here so that ProcessBlock does not allocate, which
    // the allocation test would count.
    mBlocks.reserve(4096);
  }

  void ProcessBlock(iplug::sample** in, iplug::sample** out, int n) override
  {
    // Once the reserve is used up further lengths are dropped, because growing the vector would
    // allocate on the audio thread.
    if (mBlocks.size() < mBlocks.capacity()) {
      mBlocks.push_back(n);
    }
    // A one-shot request: the test stores a latency, the next ProcessBlock passes it on from
    // whichever thread is processing, and -1 disarms it. A block that is bypassed throughout does
    // not get here.
    if (mLatencyFromAudioThread >= 0) {
      SetLatency(mLatencyFromAudioThread);
      mLatencyFromAudioThread = -1;
    }
    // Read once per call, which is enough because the wrapper cuts the host's block at parameter
    // changes. 20 dB gives a factor of 10, and 6 dB about 1.995.
    const double g = std::pow(10.0, GetParam(kGain)->Value() / 20.0);
    const int nIn = NInChansConnected();
    for (int o = 0; o < NOutChansConnected(); ++o) {
      for (int i = 0; i < n; ++i) {
        // With one input and two outputs, output 1 reads input min(1, 0) = 0, so both carry the
        // mono signal. Without inputs the index would be -1, hence the silent branch.
        out[o][i] = nIn > 0 ? g * in[std::min(o, nIn - 1)][i] : 0.0;
      }
    }
  }
  void OnReset() override { ++mResets; }
  void OnIdle() override { ++mIdles; }

  std::vector<int> mBlocks;
  int mResets = 0;
  int mIdles = 0;
  int mLatencyFromAudioThread = -1;
};

// One plug-in instance with the host objects around it.
struct Instance {
  explicit Instance(bool runLoop = true)
      : host(runLoop)
  {
    // Ownership leaves the smart pointer here and becomes the one reference that the destructor
    // releases.
    plug = iplug::MakePlug<GainPlug>(iplug::InstanceInfo{}).release();
    // The cast picks one base: HostContext inherits from two interfaces, each with its own
    // FUnknown, so a direct conversion would be ambiguous.
    EXPECT_EQ(plug->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
    plug->setComponentHandler(&handler);
  }
  // Deactivates, terminates, then drops the last reference, also when a failed ASSERT ends the
  // test early. The expected count of 0 catches a reference leaked by the test or the plug-in.
  // Host and handler are destroyed after this body, so they are still there while the plug-in
  // shuts down.
  ~Instance()
  {
    plug->setActive(false);
    plug->terminate();
    EXPECT_EQ(plug->release(), 0u);
  }
  IAudioProcessor* Processor() { return plug; }
  IComponent* Component() { return plug; }
  IEditController* Controller() { return plug; }

  // Follows the order VST 3 asks for: set up while inactive, then activate, then start processing.
  // A failed ASSERT returns from this helper only, and the calling test carries on.
  void Setup(bool sample64, int maxBlock = 512, double rate = 48000.0)
  {
    ProcessSetup setup{kRealtime, sample64 ? kSample64 : kSample32, maxBlock, rate};
    ASSERT_EQ(Processor()->setupProcessing(setup), kResultOk);
    ASSERT_EQ(Component()->setActive(true), kResultOk);
    ASSERT_EQ(Processor()->setProcessing(true), kResultOk);
  }
  // Any count other than 1 means stereo. Call it before Setup, since an active plug-in refuses a
  // new arrangement.
  bool Arrange(int nIn, int nOut)
  {
    SpeakerArrangement in = nIn == 1 ? kArrMono : kArrStereo;
    SpeakerArrangement out = nOut == 1 ? kArrMono : kArrStereo;
    return Processor()->setBusArrangements(&in, 1, &out, 1) == kResultTrue;
  }
  tresult Process(BusBuffers& in, BusBuffers& out, int n, bool sample64, IParameterChanges* changes = nullptr)
  {
    return ProcessBuses(*Processor(), in, out, n, sample64, changes);
  }

  HostContext host;
  ComponentHandler handler;
  GainPlug* plug = nullptr;
};

// Maps the gain range of -40 to 40 dB onto 0 to 1: 6 dB becomes 0.575, 0 dB 0.5 and -20 dB 0.25.
double Normalized(double dB) { return (dB + 40.0) / 80.0; }

TEST(IPlugVST3, OneObjectIsComponentProcessorAndController)
{
  Instance inst;
  const Uid ids[] = {FUnknown::kIID,        IPluginBase::kIID,     IComponent::kIID,
                     IAudioProcessor::kIID, IEditController::kIID, IProcessContextRequirements::kIID};
  for (const Uid& id : ids) {
    SCOPED_TRACE(ToHex(id));
    void* obj = nullptr;
    ASSERT_EQ(inst.plug->queryInterface(id.Data(), &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    // Each interface pointer leads back to the same object.
    void* back = nullptr;
    // The interfaces may live at different addresses within one object, so raw pointers can't be
    // compared; asking each for the same interface gives a common address to check.
    ASSERT_EQ(static_cast<FUnknown*>(obj)->queryInterface(IEditController::kIID.Data(), &back), kResultOk);
    EXPECT_EQ(back, static_cast<IEditController*>(inst.plug));
    // Both successful queries added a reference; without these two releases the check in ~Instance
    // would fail.
    static_cast<FUnknown*>(back)->release();
    static_cast<FUnknown*>(obj)->release();
  }
  void* none = nullptr;
  EXPECT_EQ(inst.plug->queryInterface(IPluginFactory::kIID.Data(), &none), kNoInterface);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(inst.Processor()->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(inst.Processor()->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(inst.Processor()->canProcessSampleSize(7), kResultFalse);
  // Initialised again as its own controller: counted, not repeated.
  EXPECT_EQ(inst.Controller()->initialize(static_cast<IHostApplication*>(&inst.host)), kResultOk);
  EXPECT_EQ(inst.host.mTimers.size(), 1u);
  // Takes back the second initialize only. The timer stays until the terminate in ~Instance
  // matches the first one.
  EXPECT_EQ(inst.Controller()->terminate(), kResultOk);
  EXPECT_EQ(inst.host.mTimers.size(), 1u);
}

TEST(IPlugVST3, BusArrangementsFollowTheChannelConfigurations)
{
  struct Case {
    const char* name;
    std::vector<SpeakerArrangement> in;
    std::vector<SpeakerArrangement> out;
    bool accepted;
  };
  // The accepted rows are exactly the three pairs in TestConfig. The others fail by an unlisted
  // pair, a channel count outside the list, or a number of buses other than one each way.
  const Case cases[] = {
      {"mono to mono", {kArrMono}, {kArrMono}, true},
      {"mono to stereo", {kArrMono}, {kArrStereo}, true},
      {"stereo to stereo", {kArrStereo}, {kArrStereo}, true},
      {"stereo to mono", {kArrStereo}, {kArrMono}, false},
      {"three channels", {kSpeakerL | kSpeakerR | 4}, {kArrStereo}, false},
      {"no input bus", {}, {kArrStereo}, false},
      {"two input buses", {kArrMono, kArrMono}, {kArrStereo}, false},
      {"empty input", {kArrEmpty}, {kArrMono}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance inst;
    // The widest configuration until the host asks for another.
    SpeakerArrangement arr = 0;
    ASSERT_EQ(inst.Processor()->getBusArrangement(kInput, 0, arr), kResultOk);
    EXPECT_EQ(arr, kArrStereo);
    // Copied because the table is const while the call takes pointers to non-const arrangements.
    auto in = c.in;
    auto out = c.out;
    const tresult r = inst.Processor()->setBusArrangements(in.data(), static_cast<int32>(in.size()), out.data(),
                                                           static_cast<int32>(out.size()));
    EXPECT_EQ(r, c.accepted ? kResultTrue : kResultFalse);
    BusInfo info{};
    ASSERT_EQ(inst.Component()->getBusInfo(kAudio, kInput, 0, info), kResultOk);
    // The channel count is the number of speaker bits, 1 for mono and 2 for stereo. A refused
    // request must leave the initial stereo in place, hence 2. The condition also keeps c.in[0]
    // from being read in the row whose input list is empty.
    EXPECT_EQ(info.channelCount, c.accepted ? std::popcount(c.in[0]) : 2);
    ASSERT_EQ(inst.Component()->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, c.accepted ? std::popcount(c.out[0]) : 2);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(ToUtf8(info.name, 128), "Output");
  }
  Instance inst;
  EXPECT_EQ(inst.Component()->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(inst.Component()->getBusCount(kEvent, kInput), 0);
  BusInfo info{};
  // There is one output bus, so index 1 is the first invalid one.
  EXPECT_EQ(inst.Component()->getBusInfo(kAudio, kOutput, 1, info), kInvalidArgument);
  inst.Setup(false);
  EXPECT_FALSE(inst.Arrange(1, 1)) << "arrangements change only while inactive";
}

// Compares the output with the gain worked out here, for each listed configuration in both
// formats. The seed is fixed and part of the trace, so a failure can be repeated.
TEST(IPlugVST3, ProcessesBothSampleSizesInEveryConfiguration)
{
  const unsigned seed = 1234;
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  const int configs[][2] = {{1, 1}, {1, 2}, {2, 2}};
  for (bool sample64 : {false, true}) {
    for (const auto& io : configs) {
      SCOPED_TRACE(::testing::Message() << (sample64 ? "64" : "32") << " bit, " << io[0] << "-" << io[1]);
      Instance inst;
      ASSERT_TRUE(inst.Arrange(io[0], io[1]));
      inst.Setup(sample64, 256);
      ASSERT_EQ(inst.Controller()->setParamNormalized(kGain, Normalized(6.0)), kResultOk);
      const int n = 700; // longer than the host's declared block: processed in pieces
      BusBuffers in(io[0], n), out(io[1], n);
      for (int c = 0; c < io[0]; ++c) {
        for (int i = 0; i < n; ++i) {
          // Scaled to at most 0.4, so that about 1.995 times gain stays below 0.8.
          in.Set(c, i, dist(rng) * 0.4);
        }
      }
      ASSERT_EQ(inst.Process(in, out, n, sample64), kResultOk);
      const double g = std::pow(10.0, 6.0 / 20.0);
      // Single precision rounds at roughly 1e-7 for values of this size, so 1e-6 leaves some room;
      // the 64-bit path must keep double precision all the way through.
      const double tol = sample64 ? 1e-12 : 1e-6;
      for (int o = 0; o < io[1]; ++o) {
        for (int i = 0; i < n; ++i) {
          // The expectation starts from the input in the same format, so rounding when the 32-bit
          // samples were stored does not count as an error.
          ASSERT_NEAR(out.At(sample64, o, i), g * in.At(sample64, std::min(o, io[0] - 1), i), tol) << o << " " << i;
        }
      }
      EXPECT_EQ(inst.plug->NInChansConnected(), io[0]);
      EXPECT_EQ(inst.plug->NOutChansConnected(), io[1]);
    }
  }
}

// Uses a constant input, so each output frame shows which gain was in force when it was computed.
TEST(IPlugVST3, ParameterChangesApplyAtTheirSampleOffsets)
{
  Instance inst;
  ASSERT_TRUE(inst.Arrange(1, 1));
  inst.Setup(false, 512);
  const int n = 256;
  BusBuffers in(1, n), out(1, n);
  for (int i = 0; i < n; ++i) {
    in.Set(0, i, 0.25);
  }
  ParamChanges changes;
  changes.Add(kGain, {{100, Normalized(6.0)}, {200, Normalized(-6.0)}});
  changes.Add(999, {{50, 1.0}}); // no such parameter: ignored
  ASSERT_EQ(inst.Process(in, out, n, false, &changes), kResultOk);
  for (int i = 0; i < n; ++i) {
    // A point takes effect on its own frame: frame 99 still has 0 dB, frame 100 has 6 dB and frame
    // 200 has -6 dB.
    const double dB = i < 100 ? 0.0 : i < 200 ? 6.0 : -6.0;
    ASSERT_NEAR(out.At(false, 0, i), 0.25 * std::pow(10.0, dB / 20.0), 1e-6) << i;
  }
  // The block is cut at 50, 100 and 200, giving 50 + 50 + 100 + 56 = 256 frames. The cut at 50
  // comes from the unknown parameter: its value is ignored, but its offset still splits the block.
  EXPECT_EQ(inst.plug->mBlocks, (std::vector<int>{50, 50, 100, 56}));
  // After the block the controller side reports the last point, not the value from before.
  EXPECT_NEAR(inst.Controller()->getParamNormalized(kGain), Normalized(-6.0), 1e-12);
}

TEST(IPlugVST3, NullListsAndEmptyBlocksAreHandled)
{
  for (bool sample64 : {false, true}) {
    SCOPED_TRACE(sample64 ? "64 bit" : "32 bit");
    Instance inst;
    inst.Setup(sample64);
    // A block without frames still delivers its parameter changes.
    ParamChanges changes;
    changes.Add(kGain, {{0, Normalized(12.0)}});
    BusBuffers in(2, 16), out(2, 16);
    ASSERT_EQ(inst.Process(in, out, 0, sample64, &changes), kResultOk);
    EXPECT_NEAR(inst.plug->GetParam(kGain)->Value(), 12.0, 1e-9);
    // The parameter arrived although ProcessBlock was not called, so a zero-length block must not
    // be skipped as a whole.
    EXPECT_TRUE(inst.plug->mBlocks.empty());

    // No buses, no lists, no context.
    ProcessData bare{};
    // Everything else in the struct is null or zero, including both bus counts, and 64 frames are
    // still requested.
    bare.symbolicSampleSize = sample64 ? kSample64 : kSample32;
    bare.numSamples = 64;
    EXPECT_EQ(inst.Processor()->process(bare), kResultOk);
    // The connected counts follow the buses of the latest call rather than the arrangement, which
    // is still stereo.
    EXPECT_EQ(inst.plug->NInChansConnected(), 0);
    EXPECT_EQ(inst.plug->NOutChansConnected(), 0);

    // Buses with no channels and null arrays.
    AudioBusBuffers inBus{}, outBus{};
    bare.numInputs = bare.numOutputs = 1;
    bare.inputs = &inBus;
    bare.outputs = &outBus;
    EXPECT_EQ(inst.Processor()->process(bare), kResultOk);
    // A host may announce channels and yet pass no arrays; the count alone must not lead to a read
    // through null.
    inBus.numChannels = outBus.numChannels = 2; // channel counts without arrays
    EXPECT_EQ(inst.Processor()->process(bare), kResultOk);

    // An input bus with no channels feeds silence; the output is still written.
    BusBuffers out2(2, 32);
    // Filled with 9.0 so that a frame the plug-in failed to write stands out from real silence.
    for (auto& ch : out2.f32) {
      std::fill(ch.begin(), ch.end(), 9.0f);
    }
    for (auto& ch : out2.f64) {
      std::fill(ch.begin(), ch.end(), 9.0);
    }
    // Zero channels, so nIn is 0 in GainPlug and the gain of 12 dB set above plays no part.
    BusBuffers none(0, 32);
    ASSERT_EQ(inst.Process(none, out2, 32, sample64), kResultOk);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(out2.At(sample64, c, i), 0.0);
      }
    }
    EXPECT_EQ(bare.symbolicSampleSize, sample64 ? kSample64 : kSample32);
    // Neither of the two valid sizes; it is the only field changed since the last accepted call,
    // so the refusal can come from nothing else.
    bare.symbolicSampleSize = 5;
    EXPECT_EQ(inst.Processor()->process(bare), kInvalidArgument);
  }
}

// A gain of 20 dB is set so that a bypassed frame that still went through the plug-in would come
// out ten times too loud.
TEST(IPlugVST3, BypassPassesTheInputDelayedByTheLatency)
{
  for (bool sample64 : {false, true}) {
    SCOPED_TRACE(sample64 ? "64 bit" : "32 bit");
    Instance inst;
    ASSERT_TRUE(inst.Arrange(1, 2));
    // Set before Setup, so the latency is already known when the plug-in is activated.
    inst.plug->SetLatency(37);
    inst.Setup(sample64, 128);
    inst.Controller()->setParamNormalized(kGain, Normalized(20.0));
    const int n = 128;
    BusBuffers in(1, n), out(2, n);
    // Bypass switches on at frame 20 of the first block; the impulse comes after it.
    in.Set(0, 30, 1.0);
    ParamChanges changes;
    // The change at frame 20 cuts the block: frames 0 to 19 are processed, and the remaining 108
    // take the bypass path.
    changes.Add(IPlugVST3::kBypassParamId, {{20, 1.0}});
    ASSERT_EQ(inst.Process(in, out, n, sample64, &changes), kResultOk);
    EXPECT_EQ(inst.plug->mBlocks, std::vector<int>{20}) << "bypassed frames never reach ProcessBlock";
    EXPECT_EQ(inst.Controller()->getParamNormalized(IPlugVST3::kBypassParamId), 1.0);
    for (int o = 0; o < 2; ++o) {
      for (int i = 0; i < n; ++i) {
        // The impulse enters at frame 30 and leaves at 30 + 37 = 67 on both outputs, fed from the
        // single input. Exact comparison is right here because the bypass path only copies
        // samples.
        ASSERT_EQ(out.At(sample64, o, i), i == 30 + 37 ? 1.0 : 0.0) << o << " " << i;
      }
    }
    // Switching back processes again, with the gain.
    ParamChanges off;
    off.Add(IPlugVST3::kBypassParamId, {{0, 0.0}});
    // Removes the first impulse, since the same input buffer is used again.
    in.Set(0, 30, 0.0);
    in.Set(0, 5, 0.5);
    ASSERT_EQ(inst.Process(in, out, n, sample64, &off), kResultOk);
    // 0.5 times 10 is 5.0, found at frame 5 itself: GainPlug only reports a latency and does not
    // delay its signal, while the bypass path does.
    EXPECT_NEAR(out.At(sample64, 1, 5), 5.0, 1e-5);
  }
}

TEST(IPlugVST3, StateRoundTripCarriesTheBypassFlag)
{
  Instance a;
  a.Controller()->setParamNormalized(kGain, Normalized(-12.5));
  // The top of a three-entry list, so the plain value is index 2, as checked after loading.
  a.Controller()->setParamNormalized(kMode, 1.0);
  a.Controller()->setParamNormalized(IPlugVST3::kBypassParamId, 1.0);
  MemoryStream saved;
  saved.mMaxTransfer = 3; // hosts may move little per call
  ASSERT_EQ(a.Component()->getState(&saved), kResultOk);
  // The framework's suffix: the bypass flag, 32 bits, after the plug-in's values.
  ASSERT_EQ(saved.mBytes.size(), kNumTestParams * sizeof(double) + 4);
  // The size is 3 * 8 + 4 = 28 bytes and the flag starts at byte 24; it is copied out because a
  // char buffer should not be read through an int32 pointer.
  int32 flag = 0;
  std::memcpy(&flag, saved.mBytes.data() + kNumTestParams * sizeof(double), 4);
  EXPECT_EQ(flag, 1);

  Instance b;
  // Writing left the position at the end, where setState would find nothing to read.
  saved.Rewind();
  ASSERT_EQ(b.Component()->setState(&saved), kResultOk);
  EXPECT_NEAR(b.plug->GetParam(kGain)->Value(), -12.5, 1e-9);
  EXPECT_EQ(b.plug->GetParam(kMode)->Value(), 2.0);
  EXPECT_TRUE(b.plug->GetBypassed());
  // The controller's own state is empty, and the component state reaches it already.
  MemoryStream controllerState;
  EXPECT_EQ(b.Controller()->getState(&controllerState), kResultOk);
  EXPECT_TRUE(controllerState.mBytes.empty());
  saved.Rewind();
  EXPECT_EQ(b.Controller()->setComponentState(&saved), kResultOk);
}

// The saved state has gain 10 dB and bypass off, while each target starts with gain 0 dB and
// bypass on. Either value changing therefore shows exactly which part of the state was taken over.
TEST(IPlugVST3, TruncatedOrForeignStatesAreRefusedAndChangeNothing)
{
  Instance a;
  a.Controller()->setParamNormalized(kGain, Normalized(10.0));
  MemoryStream saved;
  ASSERT_EQ(a.Component()->getState(&saved), kResultOk);
  const std::vector<char> whole = saved.mBytes;

  struct Case {
    const char* name;
    std::size_t keep;
    tresult expected;
    bool bypassAfter;
  };
  // The values take 24 bytes and the flag 4. Below 24 the state is refused; 24 or 26 bytes load
  // the values and leave bypass alone; all 28 load both.
  const Case cases[] = {
      {"empty", 0, kResultFalse, true},
      {"inside the values", 10, kResultFalse, true},
      {"values but no flag", kNumTestParams * sizeof(double), kResultOk, true},
      {"values and half the flag", kNumTestParams * sizeof(double) + 2, kResultOk, true},
      {"whole", whole.size(), kResultOk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance b;
    b.Controller()->setParamNormalized(IPlugVST3::kBypassParamId, 1.0);
    MemoryStream cut(std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(c.keep)));
    EXPECT_EQ(b.Component()->setState(&cut), c.expected);
    // A refused state must not be half applied: 10 bytes already hold the complete gain, yet it
    // has to stay at 0 dB.
    EXPECT_NEAR(b.plug->GetParam(kGain)->Value(), c.expected == kResultOk ? 10.0 : 0.0, 1e-9);
    EXPECT_EQ(b.plug->GetBypassed(), c.bypassAfter) << "the flag is read only when all 4 bytes end the state";
  }
  Instance b;
  EXPECT_EQ(b.Component()->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(b.Component()->getState(nullptr), kInvalidArgument);
}

TEST(IPlugVST3, LatencyChangeIsToldFromTheRunLoopNeverFromProcess)
{
  Instance inst;
  ASSERT_EQ(inst.host.mTimers.size(), 1u);
  EXPECT_EQ(inst.host.mTimers[0].second, 20u);
  inst.Setup(false, 64);
  EXPECT_EQ(inst.Processor()->getLatencySamples(), 0u);
  EXPECT_GE(inst.plug->mResets, 1) << "setupProcessing reaches OnReset";

  // Picked up by the next ProcessBlock, so SetLatency is called on the thread started below.
  inst.plug->mLatencyFromAudioThread = 93;
  std::thread audio([&] {
    BusBuffers in(2, 64), out(2, 64);
    inst.Process(in, out, 64, false);
  });
  // Joined before the handler's lists are read, as these have no lock of their own.
  audio.join();
  EXPECT_TRUE(inst.handler.mRestarts.empty()) << "never from the audio thread";
  inst.host.Fire();
  ASSERT_EQ(inst.handler.mRestarts.size(), 1u);
  EXPECT_EQ(inst.handler.mRestarts[0], IComponentHandler::kLatencyChanged);
  // The notice arrives on the thread that called Fire, here the test's own, and not on the one
  // that changed the latency.
  EXPECT_EQ(inst.handler.mRestartThreads[0], std::this_thread::get_id());
  EXPECT_EQ(inst.Processor()->getLatencySamples(), 93u);
  inst.host.Fire();
  EXPECT_EQ(inst.handler.mRestarts.size(), 1u) << "told once";
  // Two calls to Fire, two idle calls, although only the first had a latency change to report.
  EXPECT_EQ(inst.plug->mIdles, 2) << "every tick reaches OnIdle";

  // Stopping (which hosts may do on the audio thread) resets nothing; reactivating after processed
  // blocks starts the engine afresh, on the host's thread, and only then.
  const int resets = inst.plug->mResets;
  inst.Processor()->setProcessing(false);
  EXPECT_EQ(inst.plug->mResets, resets) << "setProcessing(false) reaches no OnReset";
  inst.Component()->setActive(false);
  inst.Component()->setActive(true);
  EXPECT_EQ(inst.plug->mResets, resets + 1) << "setActive(true) after processed blocks reaches OnReset";
  // No block has run since the last activation, so there is no old signal to clear and the count
  // stays the same.
  inst.Component()->setActive(false);
  inst.Component()->setActive(true);
  EXPECT_EQ(inst.plug->mResets, resets + 1) << "without blocks in between it does not";
}

TEST(IPlugVST3, WithoutARunLoopTheTimerWaitsForOneHandedOverLater)
{
  Instance inst(/*runLoop=*/false);
  EXPECT_FALSE(inst.plug->HasIdleTimer());
  EXPECT_TRUE(inst.host.mTimers.empty());
  // An editor's frame offers one later; it takes the timer until it goes away.
  HostContext frameLoop;
  inst.plug->UseRunLoop(&frameLoop);
  EXPECT_TRUE(inst.plug->HasIdleTimer());
  ASSERT_EQ(frameLoop.mTimers.size(), 1u);
  frameLoop.Fire();
  EXPECT_EQ(inst.plug->mIdles, 1);
  // The frame's loop already holds the timer, so this offer must register nothing with the host.
  inst.plug->UseRunLoop(&inst.host); // one timer at a time
  EXPECT_TRUE(inst.host.mTimers.empty());
  // Has to happen while frameLoop is alive: it is declared after inst and so destroyed first, and
  // the plug-in would otherwise still know a dead loop when it terminates.
  inst.plug->DropRunLoop(&frameLoop);
  EXPECT_TRUE(frameLoop.mTimers.empty());
  EXPECT_FALSE(inst.plug->HasIdleTimer());
}

// The changes cut each block several times and switch bypass on at 128 and off at 200, so the
// measured calls cover processing, splitting and both bypass transitions.
TEST(IPlugVST3, SteadyStateProcessingAllocatesNothing)
{
  for (bool sample64 : {false, true}) {
    SCOPED_TRACE(sample64 ? "64 bit" : "32 bit");
    Instance inst;
    inst.Setup(sample64, 256);
    BusBuffers in(2, 256), out(2, 256);
    ParamChanges changes;
    changes.Add(kGain, {{10, 0.3}, {100, 0.7}});
    changes.Add(IPlugVST3::kBypassParamId, {{128, 1.0}, {200, 0.0}});
    // The first call may still allocate, so it stays outside the count.
    inst.Process(in, out, 256, sample64, &changes); // warm-up
    // Buffers and change lists were built beforehand, so only what happens inside process is
    // counted.
    const std::size_t n = kestrane::testing::count_allocations([&] {
      for (int k = 0; k < 8; ++k) {
        inst.Process(in, out, 256, sample64, &changes);
      }
    });
    EXPECT_EQ(n, 0u);
  }
}

TEST(IPlugVST3, ParameterInfoAndConversions)
{
  Instance inst;
  IEditController* ec = inst.Controller();
  // The plug-in's three parameters plus the bypass parameter that the wrapper adds at the last
  // index.
  ASSERT_EQ(ec->getParameterCount(), kNumTestParams + 1);
  struct Case {
    int index;
    ParamID id;
    const char* title;
    const char* units;
    int32 stepCount;
    double defaultNormalized;
    int32 flags;
  };
  // Defaults are normalized: 0 dB is (0 + 40) / 80 = 0.5, and entry 1 of 0 to 2 is 0.5 too. The
  // step count is the number of states less one, so three modes give 2, a switch 1 and a
  // continuous gain 0.
  const Case cases[] = {
      {0, 0, "Gain", "dB", 0, 0.5, ParameterInfo::kCanAutomate},
      {1, 1, "Mode", "", 2, 0.5, ParameterInfo::kCanAutomate | ParameterInfo::kIsList},
      {2, 2, "Switch", "", 1, 1.0, ParameterInfo::kCanAutomate},
      {3, IPlugVST3::kBypassParamId, "Bypass", "", 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ParameterInfo info{};
    ASSERT_EQ(ec->getParameterInfo(c.index, info), kResultOk);
    EXPECT_EQ(info.id, c.id);
    EXPECT_EQ(ToUtf8(info.title, 128), c.title);
    EXPECT_EQ(ToUtf8(info.units, 128), c.units);
    EXPECT_EQ(info.stepCount, c.stepCount);
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, c.defaultNormalized);
    EXPECT_EQ(info.flags, c.flags);
    EXPECT_EQ(info.unitId, 0);
  }
  ParameterInfo info{};
  // Valid indices are 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(ec->getParameterInfo(kNumTestParams + 1, info), kInvalidArgument);
  EXPECT_EQ(ec->getParameterInfo(-1, info), kInvalidArgument);

  String128 text{};
  ASSERT_EQ(ec->getParamStringByValue(kMode, 1.0, text), kResultOk);
  EXPECT_EQ(ToUtf8(text, 128), "Calibrated");
  ASSERT_EQ(ec->getParamStringByValue(kSwitch, 0.0, text), kResultOk);
  EXPECT_EQ(ToUtf8(text, 128), "off");
  // 0.75 * 80 - 40 = 20 dB; the one decimal fits the parameter's step of 0.1, and the unit is not
  // part of the text.
  ASSERT_EQ(ec->getParamStringByValue(kGain, 0.75, text), kResultOk);
  EXPECT_EQ(ToUtf8(text, 128), "20.0");
  EXPECT_EQ(ec->getParamStringByValue(77, 0.5, text), kInvalidArgument);

  // Starts outside 0 to 1, so a conversion that reports success without writing a result is
  // noticed.
  double normalized = -1.0;
  CopyUtf16(text, 128, "Raw");
  ASSERT_EQ(ec->getParamValueByString(kMode, text, normalized), kResultOk);
  EXPECT_DOUBLE_EQ(normalized, 0.0);
  // Text holds a plain value, not a normalized one: (-20 + 40) / 80 = 0.25.
  CopyUtf16(text, 128, "-20");
  ASSERT_EQ(ec->getParamValueByString(kGain, text, normalized), kResultOk);
  EXPECT_DOUBLE_EQ(normalized, 0.25);
  CopyUtf16(text, 128, "loud");
  // Text that is no number is refused with kResultFalse, which differs from the kInvalidArgument
  // given for an unknown id.
  EXPECT_EQ(ec->getParamValueByString(kGain, text, normalized), kResultFalse);
  EXPECT_DOUBLE_EQ(ec->normalizedParamToPlain(kGain, 0.25), -20.0);
  EXPECT_DOUBLE_EQ(ec->plainParamToNormalized(kGain, 40.0), 1.0);
  // NaN passes through ordinary range comparisons unnoticed, so it needs a refusal of its own.
  EXPECT_EQ(ec->setParamNormalized(kGain, std::nan("")), kInvalidArgument);
  EXPECT_EQ(ec->createView("editor"), nullptr);

  // Edits from the editor reach the host's handler.
  inst.plug->SendParameterValueFromUI(kGain, 0.75);
  ASSERT_EQ(inst.handler.mEdits.size(), 1u);
  EXPECT_EQ(inst.handler.mEdits[0].first, static_cast<ParamID>(kGain));
  EXPECT_DOUBLE_EQ(inst.handler.mEdits[0].second, 0.75);
}

} // namespace

namespace {

// The audio thread processes with automation and moves the latency while the UI thread sets
// parameters, saves states and runs the idle timer, as a host's threads do at once.
TEST(IPlugVST3Concurrency, AudioAndUIThreadsShareTheInstance)
{
  Instance inst;
  ASSERT_TRUE(inst.Arrange(2, 2));
  inst.Setup(false, 128);
  EXPECT_EQ(inst.Processor()->getLatencySamples(), 0u);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    // Buffers and change lists belong to this thread alone, so the plug-in and its parameters are
    // what the two threads share.
    BusBuffers in(2, 128), out(2, 128);
    ParamChanges changes;
    changes.Add(kGain, {{5, 0.2}, {64, 0.8}});
    // Bypass lasts from frame 32 to 96 of each block, so both paths run every time and the frames
    // before 32 still reach ProcessBlock, where the stored latency is picked up.
    changes.Add(IPlugVST3::kBypassParamId, {{32, 1.0}, {96, 0.0}});
    for (int k = 0; k < 3000; ++k) {
      if (k % 100 == 0) {
        // Steps through 0 to 29 over the 3000 blocks. A plain int is enough because this test
        // writes and reads it on the audio thread only.
        inst.plug->mLatencyFromAudioThread = k / 100;
      }
      inst.Process(in, out, 128, false, &changes);
    }
    done.store(true);
  });
  int saves = 0;
  // At least once, even when a loaded machine lets the audio thread finish first.
  do {
    // Cycles through 0, 0.5 and 1, the three entries of the mode list.
    inst.Controller()->setParamNormalized(kMode, (saves % 3) / 2.0);
    (void)inst.Controller()->getParamNormalized(kGain);
    MemoryStream state;
    EXPECT_EQ(inst.Component()->getState(&state), kResultOk);
    // A save taken in the middle of a block must still be complete: 28 bytes, whatever the values
    // are at that moment.
    EXPECT_EQ(state.mBytes.size(), kNumTestParams * sizeof(double) + 4);
    // Restart notices come out of this call, so the handler's lists are touched by this thread
    // only and need no lock.
    inst.host.Fire();
    ++saves;
  } while (!done.load());
  audio.join();
  // A latency set after the loop's last tick is still waiting; this final tick, with the audio
  // thread gone, delivers it before the check below.
  inst.host.Fire();
  EXPECT_GT(saves, 0);
  EXPECT_FALSE(inst.handler.mRestarts.empty());
}

} // namespace
