// A host of our own for the built bundle: it dlopens Kestrane.so and reaches the plug-in only
// through the module's exports and the VST 3 interfaces, as a real host does.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/vst3/vst3_audio.h"
#include "framework/vst3/vst3_gui.h"
#include "tests/framework/vst3/host_fakes.h"
#include "tests/support/allocation_guard.h"
#include "tests/vst3/module_host.h"

namespace {

using namespace vst3;
using namespace vst3::testing;
using namespace kestrane_vst3_host;

// Narrows each UTF-16 unit with a plain cast, so the result is right only for ASCII text, which is
// what these tests compare. The bound n comes before the zero check, so a field filled to its last
// unit is never read past its end.
std::string Text16(const char16* s, std::size_t n)
{
  std::string out;
  for (std::size_t i = 0; i < n && s[i] != 0; ++i) {
    out += static_cast<char>(s[i]);
  }
  return out;
}

// Every byte after the text up to the end of the field is zero.
template <std::size_t N> void ExpectField(const char (&field)[N], const std::string& text)
{
  // strnlen keeps the read inside the field even when the text fills it and leaves no terminator.
  EXPECT_EQ(std::string(field, strnlen(field, N)), text);
  for (std::size_t i = text.size(); i < N; ++i) {
    // A fatal failure here leaves only this helper, at the first stray byte; the calling test goes
    // on with its other fields.
    ASSERT_EQ(field[i], 0) << "byte " << i << " after \"" << text << "\"";
  }
}

// The sine is 1 kHz at a fixed 48 kHz, so one period is exactly 48 frames and the host rate must
// stay at Start's default. phase0 is the number of frames already played: passing k * n for block
// k joins the blocks without a jump.
void FillSine(BusBuffers& b, int channel, int n, double amplitude, int phase0 = 0)
{
  for (int i = 0; i < n; ++i) {
    b.Set(channel, i, amplitude * std::sin(2.0 * M_PI * 1000.0 * (i + phase0) / 48000.0));
  }
}

// Takes 10 log10 of the mean square, which equals 20 log10 of the RMS, over the half-open range
// from..to, which must not be empty. Over whole periods the result does not depend on phase: a
// sine of amplitude 0.25 has a mean square of 0.03125, about -15.05 dB. Silence gives minus
// infinity.
double RmsDb(const BusBuffers& b, bool sample64, int channel, int from, int to)
{
  double sum = 0.0;
  for (int i = from; i < to; ++i) {
    const double v = b.At(sample64, channel, i);
    sum += v * v;
  }
  return 10.0 * std::log10(sum / (to - from));
}

// An LSTM model trained at 44.1 kHz, so a 48 kHz host runs it through the resampler (latency).
// Each test writes its own file: CTest runs the tests of this suite as parallel processes.
std::string WriteResampledModel()
{
  // current_test_info() is null outside a running test, so this helper can be called only from a
  // test body, not from suite set-up.
  const std::string name = std::string("kestrane_vst3_host_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(getpid()) + ".qor";
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream f(path);
  f << R"({"version":"0.5.0","architecture":"LSTM","config":{"num_layers":1,"input_size":1,"hidden_size":1},)"
    << R"("weights":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"sample_rate":44100})";
  // The stream is closed as the function returns, so the whole file is on disk before the caller
  // hands its path to the plug-in. Removing the file is left to the caller.
  return path;
}

TEST_F(ModuleHost, ExportsOnlyTheEntryPoints)
{
  for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit", "InitDll", "ExitDll"}) {
    EXPECT_NE(dlsym(sModule->Handle(), name), nullptr) << name;
  }
  // Internal symbols of the framework and the factory stay inside the module.
  for (const char* name :
       {"_ZN5iplug9IPlugVST37processERN4vst311ProcessDataE", "_ZN4vst314CPluginFactory14createInstanceEPKcS2_PPv"}) {
    // These are mangled names that encode class, method and parameter types. dlsym gives null for
    // any unknown name, so a rename or a changed signature in the framework needs a new string
    // here to keep the check meaningful.
    EXPECT_EQ(dlsym(sModule->Handle(), name), nullptr) << name;
  }
  // InitDll and ExitDll count users with ModuleEntry and ModuleExit.
  EXPECT_TRUE(sModule->InitDll());
  // The pair has to balance. The suite's Entry holds one use, InitDll makes it two and ExitDll
  // brings it back to one; TearDownTestSuite then expects exactly one successful Exit.
  EXPECT_TRUE(sModule->ExitDll());
}

TEST_F(ModuleHost, FactoryIsOneReferenceCountedObject)
{
  IPluginFactory* first = sModule->GetFactory();
  ASSERT_NE(first, nullptr);
  IPluginFactory* second = sModule->GetFactory();
  EXPECT_EQ(first, second);
  // The counts follow from the calls: two from GetFactory plus this one make 3, and the three
  // releases below step through 2, 1 and 0. After the last one neither first nor second may be
  // used.
  EXPECT_EQ(second->addRef(), 3u) << "two GetPluginFactory calls hold two references";
  EXPECT_EQ(second->release(), 2u);
  EXPECT_EQ(second->release(), 1u);
  EXPECT_EQ(first->release(), 0u);
  // Released entirely: the next call builds a factory with a single reference.
  IPluginFactory* again = sModule->GetFactory();
  ASSERT_NE(again, nullptr);
  // addRef returns the new count, so 2 shows that the rebuilt factory started with one reference.
  // The release on the next line undoes the probe.
  EXPECT_EQ(again->addRef(), 2u);
  again->release();
  void* f3 = nullptr;
  ASSERT_EQ(again->queryInterface(IPluginFactory3::kIID.Data(), &f3), kResultOk);
  // queryInterface hands over a reference of its own, given back here through the interface it
  // returned. If it were kept, the final release below would return 1 instead of 0.
  static_cast<IPluginFactory3*>(f3)->release();
  EXPECT_EQ(again->release(), 0u);
}

TEST_F(ModuleHost, FactoryDescribesTheOneClass)
{
  IPluginFactory* factory = sModule->GetFactory();
  PFactoryInfo fi{};
  ASSERT_EQ(factory->getFactoryInfo(&fi), kResultOk);
  ExpectField(fi.vendor, "Tollmere");
  EXPECT_GT(strnlen(fi.url, sizeof fi.url), 0u);
  EXPECT_NE(std::string(fi.email).find('@'), std::string::npos);
  EXPECT_EQ(fi.flags, 16);

  ASSERT_EQ(factory->countClasses(), 1);
  PClassInfo ci{};
  ASSERT_EQ(factory->getClassInfo(0, &ci), kResultOk);
  EXPECT_EQ(std::memcmp(ci.cid, kClassId, 16), 0);
  // The id has no terminator, so the string is built with an explicit length of 8 from the second
  // half of the 16 bytes.
  EXPECT_EQ(std::string(ci.cid + 8, 8), "Wqzt5kTx");
  EXPECT_EQ(ci.cardinality, 0x7FFFFFFF);
  ExpectField(ci.category, "Audio Module Class");
  ExpectField(ci.name, "Kestrane");
  // With one class, index 1 is the first one past the end.
  EXPECT_EQ(factory->getClassInfo(1, &ci), kInvalidArgument);

  void* obj = nullptr;
  ASSERT_EQ(factory->queryInterface(IPluginFactory2::kIID.Data(), &obj), kResultOk);
  auto* f2 = static_cast<IPluginFactory2*>(obj);
  PClassInfo2 c2{};
  ASSERT_EQ(f2->getClassInfo2(0, &c2), kResultOk);
  EXPECT_EQ(std::memcmp(c2.cid, kClassId, 16), 0);
  EXPECT_EQ(c2.cardinality, 0x7FFFFFFF);
  ExpectField(c2.category, "Audio Module Class");
  ExpectField(c2.name, "Kestrane");
  EXPECT_EQ(c2.classFlags, 2u);
  ExpectField(c2.subCategories, "Fx");
  ExpectField(c2.vendor, "");
  ExpectField(c2.version, "1.1.1");
  ExpectField(c2.sdkVersion, "VST 3.8.1");
  // Each queried interface is released separately, and obj can then be reused for the next query.
  // The factory's own reference goes last, at the end of the test.
  f2->release();

  ASSERT_EQ(factory->queryInterface(IPluginFactory3::kIID.Data(), &obj), kResultOk);
  auto* f3 = static_cast<IPluginFactory3*>(obj);
  PClassInfoW cw{};
  ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
  EXPECT_EQ(Text16(cw.name, 64), "Kestrane");
  EXPECT_EQ(Text16(cw.version, 64), "1.1.1");
  EXPECT_EQ(Text16(cw.sdkVersion, 64), "VST 3.8.1");
  ExpectField(cw.subCategories, "Fx");
  EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);
  f3->release();
  factory->release();
}

TEST_F(ModuleHost, CreatesInstancesOnlyForItsClassAndKnownInterfaces)
{
  IPluginFactory* factory = sModule->GetFactory();
  struct Case {
    const char* name;
    const unsigned char* cid;
    Uid iid;
    tresult expected;
  };
  // The thirteen bytes not listed are zero, so this id differs from kClassId from the first byte
  // on.
  const unsigned char otherClass[16] = {1, 2, 3};
  const Case cases[] = {
      {"processor", kClassId, IAudioProcessor::kIID, kResultOk},
      {"component", kClassId, IComponent::kIID, kResultOk},
      {"controller", kClassId, IEditController::kIID, kResultOk},
      {"unknown interface", kClassId, IPlugView::kIID, kNoInterface},
      {"other class", otherClass, IComponent::kIID, kNoInterface},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null starting value makes the failure cases meaningful: obj can be null afterwards
    // only if createInstance cleared it.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(c.cid), c.iid.Data(), &obj), c.expected);
    if (c.expected == kResultOk) {
      ASSERT_NE(obj, nullptr);
      // Whichever interface was asked for, one release must destroy the object. A count above 0
      // would mean the factory kept the reference it used while creating it.
      EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u) << "created with the one reference handed over";
    } else {
      EXPECT_EQ(obj, nullptr);
    }
  }
  factory->release();
}

TEST_F(ModuleHost, AcceptsTheThreeChannelConfigurationsOnly)
{
  IPluginFactory* factory = sModule->GetFactory();
  Instance inst(factory);
  ASSERT_TRUE(inst.Ok());
  EXPECT_EQ(inst.component->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(inst.component->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(inst.component->getBusCount(kEvent, kInput), 0);
  struct Case {
    SpeakerArrangement in, out;
    tresult expected;
  };
  // The order of the rows matters to the check after the loop: the last accepted pair is stereo to
  // stereo, and the three refused ones that follow must leave it in place.
  const Case cases[] = {{kArrMono, kArrMono, kResultTrue},     {kArrMono, kArrStereo, kResultTrue},
                        {kArrStereo, kArrStereo, kResultTrue}, {kArrStereo, kArrMono, kResultFalse},
                        {kArrEmpty, kArrStereo, kResultFalse}, {0x7, 0x7, kResultFalse}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.in << " -> " << c.out);
    // Working copies, because the call takes pointers to non-const arrangements while the table is
    // const.
    SpeakerArrangement in = c.in, out = c.out;
    EXPECT_EQ(inst.processor->setBusArrangements(&in, 1, &out, 1), c.expected);
  }
  SpeakerArrangement arr = 0;
  ASSERT_EQ(inst.processor->getBusArrangement(kOutput, 0, arr), kResultOk);
  EXPECT_EQ(arr, kArrStereo) << "the last accepted arrangement stays";
  EXPECT_EQ(inst.controller->getParameterCount(), kNumParams + 1);
  ParameterInfo info{};
  // Parameters are asked for by index here. The engine's 13 take indices 0 to 12, so index 13 is
  // the bypass, whose id is unrelated to its position.
  ASSERT_EQ(inst.controller->getParameterInfo(kNumParams, info), kResultOk);
  EXPECT_EQ(info.id, kBypassId);
  EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
  // An id is passed where an index is expected, which works because the engine's parameters have
  // their index as their id: Output is 5 in both.
  ASSERT_EQ(inst.controller->getParameterInfo(kOutputParam, info), kResultOk);
  EXPECT_EQ(Text16(info.title, 128), "Output");
  EXPECT_EQ(Text16(info.units, 128), "dB");
  // inst is destroyed only when the test body ends, after this release, so an instance has to
  // outlive the test's reference to the factory.
  factory->release();
}

TEST_F(ModuleHost, ProcessesIn32And64BitsWithAChangeInsideTheBlock)
{
  IPluginFactory* factory = sModule->GetFactory();
  // Index 0 collects the 32-bit run and index 1 the 64-bit run, compared sample by sample after
  // both.
  std::vector<double> results[2];
  for (bool sample64 : {false, true}) {
    SCOPED_TRACE(sample64 ? "64 bit" : "32 bit");
    Instance inst(factory);
    ASSERT_TRUE(inst.Ok());
    inst.Plain();
    inst.Start(sample64, 1024, 1, 2);
    const int n = 1024;
    BusBuffers in(1, n), out(2, n);
    for (int k = 0; k < 8; ++k) { // past the DC blocker's start
      FillSine(in, 0, n, 0.25, k * n);
      ASSERT_EQ(inst.Process(in, out, n, sample64), kResultOk);
    }
    // Phase 8 * n carries on from the eight warm-up blocks, so the measured block starts without a
    // step that would excite the DC blocker again.
    FillSine(in, 0, n, 0.25, 8 * n);
    ParamChanges changes;
    // The point carries a normalized value, so +6 dB goes through the controller's conversion
    // first. Frame 480 lies well inside the 1024-frame block: the gain must change there, not at a
    // block edge.
    changes.Add(kOutputParam, {{480, inst.controller->plainParamToNormalized(kOutputParam, 6.0)}});
    ASSERT_EQ(inst.Process(in, out, n, sample64, &changes), kResultOk);
    const double inDb = RmsDb(in, sample64, 0, 0, 480);
    // 480 frames = ten periods of the 1 kHz sine on each side of the change.
    EXPECT_NEAR(RmsDb(out, sample64, 0, 0, 480) - inDb, 0.0, 0.01);
    // The window ends at 960, not at 1024, because the remaining 64 frames are one and a third
    // periods and would skew the level.
    EXPECT_NEAR(RmsDb(out, sample64, 0, 480, 960) - inDb, 6.0, 0.01);
    EXPECT_NEAR(RmsDb(out, sample64, 1, 480, 960) - inDb, 6.0, 0.01) << "the mono signal feeds both outputs";
    for (int i = 0; i < n; ++i) {
      results[sample64 ? 1 : 0].push_back(out.At(sample64, 0, i));
    }
  }
  for (std::size_t i = 0; i < results[0].size(); ++i) {
    // The tolerance leaves room for float rounding, about 3e-8 for values near 0.5, but not for a
    // gain change landing on a different frame.
    ASSERT_NEAR(results[0][i], results[1][i], 1e-6) << "32 and 64 bits agree at " << i;
  }
  factory->release();
}

TEST_F(ModuleHost, AveragesTwoInputsAndLeavesTheOutputUnlimited)
{
  IPluginFactory* factory = sModule->GetFactory();
  const int n = 2048;
  std::vector<double> mono, stereo;
  for (int nIn : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << nIn << " inputs");
    Instance inst(factory);
    ASSERT_TRUE(inst.Ok());
    inst.Plain();
    // +20 dB is a factor of 10, which takes the 0.5 sine to a peak of 5.
    inst.Set(kOutputParam, 20.0);
    inst.Start(false, n, nIn, 2);
    BusBuffers in(nIn, n), out(2, n);
    for (int c = 0; c < nIn; ++c) {
      // Both channels get the same sine, so their average equals the mono signal. A plain sum
      // would come out twice as large and fail the comparison after the loop.
      FillSine(in, c, n, 0.5);
    }
    ASSERT_EQ(inst.Process(in, out, n, false), kResultOk);
    auto& keep = nIn == 1 ? mono : stereo;
    double peak = 0.0;
    for (int i = 0; i < n; ++i) {
      keep.push_back(out.At(false, 0, i));
      peak = std::max(peak, std::abs(out.At(false, 0, i)));
    }
    // The threshold sits a little below 5 because the DC blocker is still in the chain.
    EXPECT_GT(peak, 4.9) << "0.5 at +20 dB reaches the host as 5, not limited to 1";
  }
  for (int i = 0; i < n; ++i) {
    ASSERT_NEAR(mono[static_cast<std::size_t>(i)], stereo[static_cast<std::size_t>(i)], 1e-6) << i;
  }
  factory->release();
}

TEST_F(ModuleHost, BypassDelaysByTheReportedLatency)
{
  IPluginFactory* factory = sModule->GetFactory();
  const std::string model = WriteResampledModel();
  Instance inst(factory);
  ASSERT_TRUE(inst.Ok());
  MemoryStream state(EngineState(model, kDefaults, 0));
  ASSERT_EQ(inst.component->setState(&state), kResultOk);
  inst.Start(false, 512, 1, 1);
  BusBuffers in(1, 512), out(1, 512);
  // The audio thread takes the model over in a processed block (a bypassed one never runs the
  // engine, so it would keep the old latency).
  ASSERT_EQ(inst.Process(in, out, 512, false), kResultOk);
  const uint32 latency = inst.processor->getLatencySamples();
  ASSERT_GT(latency, 0u) << "a model at 44.1 kHz in a 48 kHz host is resampled";
  // The bound keeps the delayed impulse inside the one block that is checked: it goes in at frame
  // 10, so it comes out before frame 410 of 512.
  ASSERT_LT(latency, 400u);

  // As a host does after the latency changed: deactivate, reactivate, go on, now bypassed.
  inst.processor->setProcessing(false);
  inst.component->setActive(false);
  inst.component->setActive(true);
  inst.processor->setProcessing(true);
  inst.controller->setParamNormalized(kBypassId, 1.0);
  // One impulse in a silent input makes the delay readable to the frame. The block processed
  // earlier was silent too, so nothing else can come out of the delay line.
  in.Set(0, 10, 1.0);
  ASSERT_EQ(inst.Process(in, out, 512, false), kResultOk);
  for (int i = 0; i < 512; ++i) {
    // Exact equality is intended: bypass must pass samples on unaltered, only later. With a
    // latency of 31, frame 41 holds 1.0 and the other frames hold 0.0.
    ASSERT_EQ(out.At(false, 0, i), i == 10 + static_cast<int>(latency) ? 1.0 : 0.0) << i;
  }
  std::filesystem::remove(model);
  factory->release();
}

// A project restored with a model that needs resampling: the host hears of the new latency from
// the restore itself, before the first block and without the run loop's timer, and reads the
// resampler's real delay (31.09 frames for 44.1 kHz in 48 kHz). A change made on the audio thread
// (host automation switching the cabinet off) reaches the host from the run loop.
TEST_F(ModuleHost, TheHostReadsTheLatencyOfARestoredProjectBeforeTheFirstBlock)
{
  IPluginFactory* factory = sModule->GetFactory();
  const std::string model = WriteResampledModel();
  Instance inst(factory);
  ASSERT_TRUE(inst.Ok());
  ASSERT_EQ(inst.host.mTimers.size(), 1u) << "the idle timer went to the host's run loop";
  EXPECT_EQ(inst.host.mTimers[0].second, 20u);
  inst.Start(false, 512, 1, 2);
  // No model is loaded yet, so nothing is resampled; this is the baseline for the change that
  // setState reports below.
  EXPECT_EQ(inst.processor->getLatencySamples(), 0u);

  // The same 44.1 kHz model as amp and as cabinet: both are resampled.
  MemoryStream state(EngineState(model, kDefaults, 0, model));
  ASSERT_EQ(inst.component->setState(&state), kResultOk);
  ASSERT_EQ(inst.handler.mRestarts.size(), 1u) << "told by setState, before any block";
  EXPECT_EQ(inst.handler.mRestarts[0], IComponentHandler::kLatencyChanged);
  EXPECT_EQ(inst.handler.mRestartThreads[0], std::this_thread::get_id());
  // Two resamplers in series, each 31.09 frames, make 62.18, reported as 62. With the cabinet off
  // one is left, hence the 31 at the end of the test.
  EXPECT_EQ(inst.processor->getLatencySamples(), 62u);

  BusBuffers in(1, 512), out(2, 512);
  ASSERT_EQ(inst.Process(in, out, 512, false), kResultOk);
  inst.host.Fire();
  EXPECT_EQ(inst.handler.mRestarts.size(), 1u) << "the first block changes nothing";

  ParamChanges cabinetOff;
  cabinetOff.Add(8, {{0, 0.0}});
  // The temporary thread plays the host's audio thread. Joining it before reading mRestarts orders
  // the two threads, so the count can be read without a lock.
  std::thread([&] { inst.Process(in, out, 512, false, &cabinetOff); }).join();
  EXPECT_EQ(inst.handler.mRestarts.size(), 1u) << "never from the audio thread";
  // Fire runs on the test's thread, where the change noticed in the block may now be reported.
  inst.host.Fire();
  ASSERT_EQ(inst.handler.mRestarts.size(), 2u);
  EXPECT_EQ(inst.handler.mRestarts[1], IComponentHandler::kLatencyChanged);
  EXPECT_EQ(inst.processor->getLatencySamples(), 31u);
  std::filesystem::remove(model);
  factory->release();
}

TEST_F(ModuleHost, StateRoundTripKeepsTheBypassSuffixAndRefusesTruncation)
{
  IPluginFactory* factory = sModule->GetFactory();
  MemoryStream saved;
  {
    Instance a(factory);
    ASSERT_TRUE(a.Ok());
    a.Set(kOutputParam, -7.5);
    a.controller->setParamNormalized(kBypassId, 1.0);
    ASSERT_EQ(a.component->getState(&saved), kResultOk);
  }
  ASSERT_GE(saved.mBytes.size(), 4u);
  int32 flag = 0;
  // The bypass flag is the last four bytes of the state. memcpy is used because that position need
  // not be aligned for an int32, and the size check above keeps the subtraction in range.
  std::memcpy(&flag, saved.mBytes.data() + saved.mBytes.size() - 4, 4);
  EXPECT_EQ(flag, 1);
  // Compared byte for byte, so -7.5 has to survive the trip through its normalized form with no
  // rounding at all, and any change to the state layout shows up here. Its place in the list,
  // index 5, is kOutputParam.
  EXPECT_EQ(saved.mBytes, EngineState("", {0, -80, 5, 5, 5, -7.5, 1, 1, 1, 0, 12, 1, 0}, 1));

  {
    Instance b(factory);
    ASSERT_TRUE(b.Ok());
    // getState left the stream at its end, so it must be rewound before it can be read.
    saved.Rewind();
    // Seven is less than the eight bytes of one parameter value, so with transfers capped at it
    // setState has to join several reads to get a single double.
    saved.mMaxTransfer = 7;
    ASSERT_EQ(b.component->setState(&saved), kResultOk);
    EXPECT_NEAR(b.controller->normalizedParamToPlain(kOutputParam, b.controller->getParamNormalized(kOutputParam)),
                -7.5, 1e-9);
    EXPECT_EQ(b.controller->getParamNormalized(kBypassId), 1.0);
  }
  {
    Instance c(factory);
    ASSERT_TRUE(c.Ok());
    const double before = c.controller->getParamNormalized(kOutputParam);
    // Header and version take 27 bytes (4 + 14 and 4 + 5), so the 60 bytes kept include both
    // intact. They cannot hold the 13 values, which need 104 bytes alone, so the data runs out
    // before the state is complete.
    MemoryStream cut(std::vector<char>(saved.mBytes.begin(), saved.mBytes.begin() + 60));
    EXPECT_EQ(c.component->setState(&cut), kResultFalse);
    // Values read before the data ran out must not have been applied: a state is taken whole or
    // not at all.
    EXPECT_EQ(c.controller->getParamNormalized(kOutputParam), before) << "nothing applied";
    // Read as the leading string length, four 'x' bytes give 0x78787878, about two billion, far
    // more than the 64 bytes there are.
    MemoryStream foreign(std::vector<char>(64, 'x'));
    EXPECT_EQ(c.component->setState(&foreign), kResultFalse);
  }
  factory->release();
}

TEST_F(ModuleHost, SteadyStateProcessingAllocatesNothing)
{
  static int* volatile sink = nullptr; // kept in memory so the compiler cannot drop the pair
  if (kestrane::testing::count_allocations([] {
        sink = new int(1);
        delete sink;
      }) == 0) {
    // Without a working counter the zero expected below would prove nothing, so the test is
    // skipped rather than passed.
    GTEST_SKIP() << "allocations are not counted in this build";
  }
  IPluginFactory* factory = sModule->GetFactory();
  // The counter sees the module's allocations: creating an instance makes some.
  EXPECT_GT(kestrane::testing::count_allocations([&] { Instance probe(factory); }), 0u);
  for (bool sample64 : {false, true}) {
    SCOPED_TRACE(sample64 ? "64 bit" : "32 bit");
    Instance inst(factory);
    ASSERT_TRUE(inst.Ok());
    inst.Start(sample64, 256, 2, 2);
    BusBuffers in(2, 256), out(2, 256);
    FillSine(in, 0, 256, 0.3);
    FillSine(in, 1, 256, 0.2);
    ParamChanges changes;
    // Points inside the block drive the costlier paths each time: the gain moves at frames 30 and
    // 200, and bypass goes on at 100 and off at 150. The values are normalized, not dB.
    changes.Add(kOutputParam, {{30, 0.4}, {200, 0.6}});
    changes.Add(kBypassId, {{100, 1.0}, {150, 0.0}});
    for (int k = 0; k < 4; ++k) {
      inst.Process(in, out, 256, sample64, &changes); // warm-up
    }
    // The buffers and the change list are built before counting starts and reused for all 16
    // blocks, so their own allocations stay out of the result.
    const std::size_t n = kestrane::testing::count_allocations([&] {
      for (int k = 0; k < 16; ++k) {
        inst.Process(in, out, 256, sample64, &changes);
      }
    });
    EXPECT_EQ(n, 0u);
  }
  factory->release();
}

} // namespace
