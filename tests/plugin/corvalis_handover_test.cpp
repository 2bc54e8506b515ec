// Model and cabinet hand-over: loads, removals, the never-blocking audio thread, the slim
// value, messages, and the no-allocation steady state.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <thread>

#include "model/loader.h"
#include "model/memory_budget.h"
#include "model/wavenet/wavenet.h"
#include "model/wavenet/wavenet_config.h"
#include "tests/plugin/corvalis_test_host.h"
#include "tests/support/allocation_guard.h"

using namespace corvalis_test;
using nlohmann::json;

namespace {

constexpr unsigned kSeed = 777;

// A small WaveNet file at 48 kHz: one array of 4 channels, dilations 1 and 2, seeded weights.
std::string WriteSmallWaveNet(const std::filesystem::path& path)
{
  const json array = {{"input_size", 1},   {"condition_size", 1}, {"channels", 4},       {"head_size", 1},
                      {"head_bias", true}, {"kernel_size", 3},    {"dilations", {1, 2}}, {"activation", "Tanh"}};
  const json config = {{"head_scale", 0.02}, {"layers", {array}}};
  qor::wavenet::WaveNetConfig parsed;
  qor::wavenet::read_wavenet_config(parsed, config, 48000.0);
  size_t count = 1;
  for (const auto& a : parsed.layer_arrays)
    count += static_cast<size_t>(qor::wavenet::LayerArray::WeightCount(a));
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
  std::vector<float> weights(count);
  for (float& w : weights)
    w = dist(rng);
  return WriteModelFile(path, "WaveNet", config, weights, 48000.0);
}

} // namespace

TEST(CorvalisHandOver, ALoadBecomesLiveAtTheNextBlockEvenAnEmptyOne)
{
  TempDir dir;
  Host host;
  Corvalis& plugin = host.Plugin();
  EXPECT_EQ(host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"out", 2}, {"tag", 1}})), "");
  EXPECT_EQ(CorvalisTestAccess::LiveModel(plugin), nullptr);
  EXPECT_NE(CorvalisTestAccess::PendingModel(plugin), nullptr);
  EXPECT_EQ(plugin.GetModelFilePath(), (dir.Path() / "m.qor").string());
  host.Process({});
  EXPECT_NE(CorvalisTestAccess::LiveModel(plugin), nullptr);
  EXPECT_EQ(CorvalisTestAccess::PendingModel(plugin), nullptr);
  EXPECT_TRUE(CorvalisTestAccess::ModelArrived(plugin));
  EXPECT_FALSE(CorvalisTestAccess::ModelRemoved(plugin));
  host.Idle(); // no editor: the flags stay raised for the editor that opens later
  EXPECT_TRUE(CorvalisTestAccess::ModelArrived(plugin));
  RecordingEditor editor;
  plugin.AttachEditor(&editor);
  host.Idle();
  EXPECT_FALSE(CorvalisTestAccess::ModelArrived(plugin));
  plugin.DetachEditor();
}

TEST(CorvalisHandOver, TwoLoadsInARowReleaseTheFirstOnTheLoadingThread)
{
  TempDir dir;
  Host host;
  Corvalis& plugin = host.Plugin();
  std::thread::id loader;
  std::thread([&] {
    loader = std::this_thread::get_id();
    host.LoadModel(WriteFakeModel(dir.Path() / "a.qor", {{"tag", 1}}));
    host.LoadModel(WriteFakeModel(dir.Path() / "b.qor", {{"tag", 2}}));
  }).join();
  {
    std::lock_guard<std::mutex> lock(Probe().mutex);
    ASSERT_EQ(Probe().destroyedOn.count(1), 1u);
    EXPECT_EQ(Probe().destroyedOn[1], loader);
  }
  host.Process(std::vector<double>(8, 0.0));
  EXPECT_EQ(plugin.GetModelFilePath(), (dir.Path() / "b.qor").string());
  // The live model that a new one replaces is freed off the audio thread, by the engine's worker,
  // even when nothing else happens.
  host.LoadModel(WriteFakeModel(dir.Path() / "c.qor", {{"tag", 3}}));
  std::thread::id audio;
  std::thread([&] {
    audio = std::this_thread::get_id();
    host.Process(std::vector<double>(8, 0.0));
  }).join();
  ASSERT_TRUE(WaitFor([] {
    std::lock_guard<std::mutex> lock(Probe().mutex);
    return Probe().destroyedOn.count(2) == 1;
  }));
  std::lock_guard<std::mutex> lock(Probe().mutex);
  EXPECT_NE(Probe().destroyedOn[2], audio);
  EXPECT_NE(Probe().destroyedOn[2], std::this_thread::get_id());
}

TEST(CorvalisHandOver, RemovalRequestsAndLoadsAfterThem)
{
  TempDir dir;
  Host host;
  Corvalis& plugin = host.Plugin();
  host.LoadModel(WriteFakeModel(dir.Path() / "a.qor", {{"tag", 1}}));
  host.LoadIR(WriteFakeModel(dir.Path() / "c.qor", {{"tag", 9}}));
  host.Process(std::vector<double>(8, 0.0));

  // A removal followed by a load before the next block: the new model plays.
  EXPECT_TRUE(plugin.OnMessage(kRequestUnloadModel, -1, 0, nullptr));
  EXPECT_EQ(plugin.GetModelFilePath(), "");
  host.LoadModel(WriteFakeModel(dir.Path() / "b.qor", {{"tag", 2}}));
  host.Process(std::vector<double>(8, 0.0));
  ASSERT_NE(CorvalisTestAccess::LiveModel(plugin), nullptr);
  EXPECT_FALSE(CorvalisTestAccess::RemoveModelRequest(plugin));
  EXPECT_EQ(plugin.GetModelFilePath(), (dir.Path() / "b.qor").string());

  // A plain removal empties the live slot at the next block.
  EXPECT_TRUE(plugin.OnMessage(kRequestUnloadModel, -1, 0, nullptr));
  EXPECT_TRUE(plugin.OnMessage(kRequestUnloadIR, -1, 0, nullptr));
  EXPECT_NE(CorvalisTestAccess::LiveModel(plugin), nullptr);
  host.Process(std::vector<double>(8, 0.0));
  EXPECT_EQ(CorvalisTestAccess::LiveModel(plugin), nullptr);
  EXPECT_FALSE(CorvalisTestAccess::LiveIR(plugin).HasPrimary());
  EXPECT_TRUE(CorvalisTestAccess::ModelRemoved(plugin));
  EXPECT_EQ(plugin.GetIRFilePath(), "");
  EXPECT_FALSE(plugin.OnMessage(99, -1, 0, nullptr));
}

TEST(CorvalisHandOver, BadFilesFailWithTheirMessageAndChangeNothing)
{
  TempDir dir;
  Host host;
  Corvalis& plugin = host.Plugin();
  const std::string good = WriteFakeModel(dir.Path() / "good.qor", {{"tag", 1}});
  host.LoadModel(good);
  host.LoadIR(good);
  host.Process(std::vector<double>(8, 0.0));
  ResamplingQOR* live = CorvalisTestAccess::LiveModel(plugin);

  // A "weights" of the wrong type: the JSON library's own message passes through.
  const std::string wrongType = (dir.Path() / "wrong.qor").string();
  std::ofstream(wrongType) << R"({"version":"0.7.0","architecture":"TestFake","config":{},"weights":"x"})";
  // Hostile files: nesting deep enough to overflow a stack, a WaveNet asking for gigabytes, a WAV
  // header claiming a billion frames over a hole in the file.
  const std::string deep = (dir.Path() / "deep.qor").string();
  std::ofstream(deep) << R"({"version":"0.7.0","architecture":"TestFake","weights":[],"config":)"
                      << std::string(100000, '[') << std::string(100000, ']') << "}";
  const json wide = {{"input_size", 1},        {"condition_size", 1},
                     {"channels", 512},        {"head_size", 1},
                     {"head_bias", false},     {"kernel_size", 2},
                     {"dilations", {1 << 20}}, {"activation", "Tanh"},
                     {"groups_input", 512},    {"layer1x1", {{"active", false}, {"groups", 1}}}};
  const std::string huge = WriteModelFile(dir.Path() / "huge.qor", "WaveNet", {{"head_scale", 1}, {"layers", {wide}}},
                                          std::vector<float>(512 + 4 * 512 + 512 + 1), 48000.0);
  const std::string longWav = WriteWav(dir.Path() / "long.wav", {{0.5f}}, 48000);
  {
    // One frame written; the header then claims 2^29 of them, and the file is grown to match.
    std::fstream file(longWav, std::ios::in | std::ios::out | std::ios::binary);
    const std::uint32_t frames = 1u << 29, data = 4 * frames, riff = data + 36;
    file.seekp(4);
    file.write(reinterpret_cast<const char*>(&riff), 4);
    file.seekp(40);
    file.write(reinterpret_cast<const char*>(&data), 4);
  }
  std::filesystem::resize_file(longWav, 44 + 4 * (std::uintmax_t{1} << 29));
  struct Case {
    bool cabinet;
    std::string path;
    std::string message; // empty: any message
  };
  const Case cases[] = {
      {false, WriteFakeModel(dir.Path() / "in2.qor", {{"in", 2}}), "Model must have 1 input channel, but has 2"},
      {false, WriteFakeModel(dir.Path() / "out3.qor", {{"out", 3}}),
       "Model must have 1 or 2 output channels, but has 3"},
      {true, WriteFakeModel(dir.Path() / "cin2.qor", {{"in", 2}}),
       "Cab model must have 1 input and 1 or 2 output channels."},
      {true, WriteFakeModel(dir.Path() / "cout3.qor", {{"out", 3}}),
       "Cab model must have 1 input and 1 or 2 output channels."},
      {false, (dir.Path() / "missing.qor").string(), ""},
      {true, (dir.Path() / "missing.wav").string(), ""},
      {false, wrongType, ""},
      {false, deep, ""},
      {false, huge, ""},
      {true, longWav, ""},
  };
  RecordingEditor editor;
  plugin.AttachEditor(&editor);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    editor.messages.clear();
    testing::internal::CaptureStderr();
    const std::string error = c.cabinet ? host.LoadIR(c.path) : host.LoadModel(c.path);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(error.empty());
    if (!c.message.empty()) {
      EXPECT_EQ(error, c.message);
    }
    if (c.cabinet)
      EXPECT_EQ(stderrText, "Failed to load cab: " + error + "\n");
    else
      EXPECT_EQ(stderrText, "Failed to read DSP module\n" + error + "\n");
    ASSERT_EQ(editor.messages.size(), 1u);
    EXPECT_EQ(editor.messages[0].ctrlTag, c.cabinet ? kTagIRBrowser : kTagModelBrowser);
    EXPECT_EQ(editor.messages[0].msgTag, kNoticeLoadFailed);
    EXPECT_EQ(plugin.GetModelFilePath(), good);
    EXPECT_EQ(plugin.GetIRFilePath(), good);
    host.Process(std::vector<double>(8, 0.0));
    EXPECT_EQ(CorvalisTestAccess::LiveModel(plugin), live);
  }
  plugin.DetachEditor();
}

TEST(CorvalisHandOver, CabinetSlotsAndTheirKind)
{
  TempDir dir;
  Host host;
  Corvalis& plugin = host.Plugin();
  struct Case {
    std::string path;
    bool secondary;
    bool fromWav;
  };
  const Case cases[] = {
      {WriteWav(dir.Path() / "mono.wav", {{1.0f, 0.5f}}, 48000), true, true},
      {WriteWav(dir.Path() / "stereo.Wav", {{1.0f, 0.5f}, {0.5f, 0.25f}}, 48000), false, true},
      {WriteWav(dir.Path() / "CAPS.WAV", {{1.0f}}, 44100), true, true},
      {WriteFakeModel(dir.Path() / "model.qor", {{"out", 1}}), true, false},
      {WriteFakeModel(dir.Path() / "stereo.qor", {{"out", 2}}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(host.LoadIR(c.path), "");
    const IRSlot& pending = CorvalisTestAccess::PendingIR(plugin);
    ASSERT_TRUE(pending.HasPrimary());
    EXPECT_EQ(pending.secondary != nullptr, c.secondary);
    EXPECT_EQ(pending.fromWav, c.fromWav);
  }
}

TEST(CorvalisHandOver, AMonoCabinetsTwoInstancesShareTheMemoryBudget)
{
  TempDir dir;
  Host host;
  // A response that fits the budget once (as an amp model) but not twice (as a mono cabinet).
  const qor::ScopedMemoryBudget budget(std::int64_t{28} << 20);
  const std::string cabinet =
      WriteModelFile(dir.Path() / "cab.qor", "Linear", {{"receptive_field", 500000}, {"bias", false}},
                     std::vector<float>(500000, 0.0f), 48000.0);
  EXPECT_EQ(host.LoadModel(cabinet), "");
  testing::internal::CaptureStderr();
  const std::string error = host.LoadIR(cabinet);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("Model is too large: the Linear model"), std::string::npos) << error;
  EXPECT_NE(error.find("of which the rest of the load already takes"), std::string::npos) << error;
  EXPECT_FALSE(CorvalisTestAccess::PendingIR(host.Plugin()).HasPrimary());
}

TEST(CorvalisHandOver, AnOnResetDuringALoadResetsTheNewProcessor)
{
  TempDir dir;
  Host host;
  const std::string path = WriteFakeModel(dir.Path() / "m.qor", {{"tag", 5}});
  Probe().onCreate = [&] {
    Probe().onCreate = nullptr;
    host.Reset(96000.0); // the host changes the rate while the file is being built
  };
  ASSERT_EQ(host.LoadModel(path), "");
  EXPECT_EQ(CorvalisTestAccess::RateForLoading(host.Plugin()), 96000.0);
  EXPECT_EQ(CorvalisTestAccess::PendingModel(host.Plugin())->ExpectedSampleRate(), 96000.0);
  std::lock_guard<std::mutex> lock(Probe().mutex);
  EXPECT_EQ(Probe().resetRates[5], 96000.0);
}

// A model or cabinet that fits the memory budget at 48 kHz but not at 192 kHz, where its response
// is resampled to four times the length (a stereo cabinet: a mono one is budgeted twice on loading): the reset releases
// it, reports it as a failed load, and the rest of the chain plays exactly as a chain that never had it. A pending one
// that fails replaces the live one of its slot all the same.
TEST(CorvalisHandOver, AProcessorThatCannotBeResetAtTheNewRateIsReleasedAndTheRestPlaysOn)
{
  TempDir dir;
  constexpr int kFrames = 100000;
  std::vector<float> response(kFrames);
  for (int i = 0; i < kFrames; ++i)
    response[static_cast<size_t>(i)] = static_cast<float>(std::exp(-0.0005 * i) * ((i % 5) - 2) * 0.1);
  const std::string largeModel = WriteModelFile(dir.Path() / "large.qor", "Linear",
                                                {{"receptive_field", kFrames}, {"bias", false}}, response, 48000.0);
  const std::string largeCabinet = WriteWav(dir.Path() / "large.wav", {response, response}, 48000);
  // Resampled, so that it has a latency of its own at 192 kHz.
  const std::string model = WriteFakeModel(
      dir.Path() / "m.qor", {{"gains", {0.5}}, {"adapts", false}, {"warm_up", 100}, {"tag", 1}}, 48000.0);
  const std::string cabinet = WriteFakeModel(dir.Path() / "c.qor", {{"gains", {0.25}}, {"tag", 2}});

  struct Case {
    const char* name;
    bool cabinetFails;
    bool pending; // the large one has not played yet, and replaces a small one of its slot
  };
  const Case cases[] = {
      {"live cabinet", true, false},
      {"pending cabinet", true, true},
      {"live model", false, false},
      {"pending model", false, true},
  };
  const std::vector<double> in = Noise(4096, 0.3, kSeed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string large = c.cabinetFails ? largeCabinet : largeModel;
    // One byte short of what the large one needs at 192 kHz.
    qor::ModelRecord record;
    const std::int64_t needed =
        qor::load_model(std::filesystem::path(large), record)->MemoryFootprint(192000.0, kMaxChunkFrames);
    const qor::ScopedMemoryBudget budget(needed - 1);

    // What remains, on its own from the start at 192 kHz.
    Host reference;
    reference.PlainChain();
    reference.SetParam(kParamOutputMode, kOutputModeRaw);
    reference.Reset(192000.0);
    ASSERT_EQ(c.cabinetFails ? reference.LoadModel(model) : reference.LoadIR(cabinet), "");
    const auto expected = reference.Process(in);

    Host host;
    Corvalis& plugin = host.Plugin();
    host.PlainChain();
    host.SetParam(kParamOutputMode, kOutputModeRaw);
    host.Reset(48000.0);
    ASSERT_EQ(c.cabinetFails ? host.LoadModel(model) : host.LoadIR(cabinet), "");
    if (c.pending) {
      ASSERT_EQ(c.cabinetFails ? host.LoadIR(cabinet) : host.LoadModel(model), "");
      host.Process(std::vector<double>(64, 0.0));
    }
    ASSERT_EQ(c.cabinetFails ? host.LoadIR(large) : host.LoadModel(large), "");
    if (!c.pending)
      host.Process(std::vector<double>(64, 0.0));

    RecordingEditor editor;
    plugin.AttachEditor(&editor);
    editor.messages.clear();
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(host.Reset(192000.0));
    const std::string stderrText = testing::internal::GetCapturedStderr();
    const std::string prefix = c.cabinetFails ? "Failed to load cab: " : "Failed to read DSP module\n";
    EXPECT_EQ(stderrText.rfind(prefix + "Model is too large: the Linear model", 0), 0u) << stderrText;
    ASSERT_EQ(editor.Notices().size(), 1u);
    EXPECT_EQ(editor.Notices()[0].ctrlTag, c.cabinetFails ? kTagIRBrowser : kTagModelBrowser);
    EXPECT_EQ(editor.Notices()[0].msgTag, kNoticeLoadFailed);
    // The path stays for the saved state, which tries it again where it fits.
    EXPECT_EQ(c.cabinetFails ? plugin.GetIRFilePath() : plugin.GetModelFilePath(), large);

    // Latency and tail are those of what remains, before the first block and after it.
    EXPECT_EQ(plugin.GetLatency(), reference.Plugin().GetLatency());
    EXPECT_EQ(plugin.GetTailSize(), reference.Plugin().GetTailSize());
    const auto out = host.Process(in);
    EXPECT_EQ(plugin.GetLatency(), reference.Plugin().GetLatency());
    EXPECT_EQ(plugin.GetTailSize(), reference.Plugin().GetTailSize());
    if (c.cabinetFails) {
      EXPECT_FALSE(CorvalisTestAccess::LiveIR(plugin).HasPrimary());
      EXPECT_FALSE(CorvalisTestAccess::PendingIR(plugin).HasPrimary());
      ASSERT_NE(CorvalisTestAccess::LiveModel(plugin), nullptr);
      EXPECT_GT(plugin.GetLatency(), 0);
    } else {
      EXPECT_EQ(CorvalisTestAccess::LiveModel(plugin), nullptr);
      EXPECT_EQ(CorvalisTestAccess::PendingModel(plugin), nullptr);
      EXPECT_TRUE(CorvalisTestAccess::ModelRemoved(plugin));
      EXPECT_TRUE(CorvalisTestAccess::LiveIR(plugin).HasPrimary());
    }
    ASSERT_EQ(out.size(), expected.size());
    for (size_t ch = 0; ch < out.size(); ++ch)
      for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[ch][i], expected[ch][i], 1e-12) << "channel " << ch << " frame " << i;
    plugin.DetachEditor();
  }
}

// The audio thread never waits for the swap mutex: with it held elsewhere, blocks still run and
// gain changes still apply; the hand-over waits for a later block.
TEST(CorvalisHandOver, ABusySwapMutexNeverBlocksTheAudioThread)
{
  TempDir dir;
  Host host;
  host.PlainChain();
  host.Process(std::vector<double>(8, 0.0));
  host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"tag", 1}}));
  std::unique_lock<std::mutex> held(host.Plugin().GetSwapMutex());
  std::atomic<bool> finished{false};
  std::thread audio([&] {
    host.SetParam(kParamInput, 12.0);
    host.Process(std::vector<double>(256, 0.1));
    finished = true;
  });
  audio.join();
  EXPECT_TRUE(finished);
  EXPECT_NEAR(host.Plugin().GetInputGainLinear(), std::pow(10.0, 12.0 / 20.0), 1e-9);
  EXPECT_EQ(CorvalisTestAccess::LiveModel(host.Plugin()), nullptr);
  held.unlock();
  host.Process(std::vector<double>(8, 0.0));
  EXPECT_NE(CorvalisTestAccess::LiveModel(host.Plugin()), nullptr);
}

TEST(CorvalisHandOver, SlimValueIsAppliedToLiveAndPendingModelsAndRetriedWhenTheLockIsBusy)
{
  TempDir dir;
  Host host;
  Corvalis& plugin = host.Plugin();
  host.SetParam(kParamSlim, 0.3);
  ASSERT_EQ(host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"slimmable", true}, {"throw_on_slim_above", 0.8}})),
            "");
  EXPECT_DOUBLE_EQ(Probe().lastSlim.load(), 0.3); // applied while loading
  host.Process(std::vector<double>(8, 0.0));

  {
    // A change only raises the flag; with the lock busy no one can apply it.
    std::lock_guard<std::mutex> held(plugin.GetSwapMutex());
    host.SetParam(kParamSlim, 0.6);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(CorvalisTestAccess::SlimChanged(plugin));
    EXPECT_DOUBLE_EQ(Probe().lastSlim.load(), 0.3);
  }
  host.Idle();
  ASSERT_TRUE(WaitFor([&] { return Probe().lastSlim.load() == 0.6; }));
  EXPECT_FALSE(CorvalisTestAccess::SlimChanged(plugin));

  // A size the model refuses stays contained: nothing escapes and the lock is free again.
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(host.SetParam(kParamSlim, 0.9));
  EXPECT_NO_THROW(host.Idle());
  ASSERT_TRUE(WaitFor([&] { return !CorvalisTestAccess::SlimChanged(plugin); }));
  std::lock_guard<std::mutex> settled(plugin.GetSwapMutex());
  testing::internal::GetCapturedStderr();
  EXPECT_DOUBLE_EQ(Probe().lastSlim.load(), 0.6);
}

// Host automation of "Slim" on the audio thread, in a host that never runs the idle timer: the
// engine's own worker applies it, on neither the audio thread nor the host's.
TEST(CorvalisHandOver, SlimFromTheAudioThreadIsAppliedByTheEngineWithoutTheIdleTimer)
{
  TempDir dir;
  Host host;
  ASSERT_EQ(host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"slimmable", true}})), "");
  host.Process(std::vector<double>(8, 0.0));
  std::thread::id audio;
  std::thread([&] {
    audio = std::this_thread::get_id();
    host.SetParam(kParamSlim, 0.7);
    host.Process(std::vector<double>(8, 0.0));
  }).join();
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return Probe().lastSlim.load() == 0.7; }));
  std::printf("applied %.1f ms after the change\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
  std::lock_guard<std::mutex> lock(Probe().mutex);
  EXPECT_NE(Probe().slimThread, audio);
  EXPECT_NE(Probe().slimThread, std::this_thread::get_id());
}

TEST(CorvalisHandOver, AccentColourReadsAtMostTheGivenSize)
{
  Host host;
  Corvalis& plugin = host.Plugin();
  struct Case {
    const char* data;
    int size;
    const char* expected;
  };
  const char unterminated[3] = {'a', 'b', 'c'};
  const Case cases[] = {
      {"#FF0000", 8, "#FF0000"}, {unterminated, 3, "abc"}, {"ab\0cd", 5, "ab"},
      {nullptr, 0, ""},          {"#123", 0, ""},          {"#123", -4, ""},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(plugin.OnMessage(kRequestAccentColor, -1, c.size, c.data));
    EXPECT_EQ(plugin.GetAccentColor(), c.expected);
  }
}

// Loads from a host thread reach the editor on the GUI thread only.
TEST(CorvalisHandOver, LoadNoticesFromAnotherThreadAreDeliveredOnTheGUIThread)
{
  TempDir dir;
  Host host;
  Corvalis& plugin = host.Plugin();
  RecordingEditor editor;
  plugin.AttachEditor(&editor);
  const std::string path = WriteFakeModel(dir.Path() / "m.qor", {});
  std::thread([&] { host.LoadModel(path); }).join();
  EXPECT_TRUE(editor.messages.empty());
  host.Idle();
  ASSERT_EQ(editor.messages.size(), 1u);
  EXPECT_EQ(editor.messages[0].msgTag, kNoticeLoadedModel);
  EXPECT_EQ(editor.messages[0].data, path);
  EXPECT_EQ(editor.messages[0].thread, std::this_thread::get_id());
  // On the GUI thread the notice is immediate.
  host.LoadIR(path);
  ASSERT_EQ(editor.messages.size(), 2u);
  EXPECT_EQ(editor.messages[1].ctrlTag, kTagIRBrowser);
  EXPECT_EQ(editor.messages[1].msgTag, kNoticeLoadedIR);
  plugin.DetachEditor();
}

TEST(CorvalisHandOver, OpeningTheEditorShowsThePathsAndMarksFailedOnes)
{
  TempDir dir;
  Host host;
  Corvalis& plugin = host.Plugin();
  const std::string model = WriteFakeModel(dir.Path() / "m.qor", {});
  host.LoadModel(model);
  RecordingEditor editor;
  plugin.AttachEditor(&editor);
  ASSERT_EQ(editor.messages.size(), 1u); // no cabinet path: no notice for the cabinet browser
  EXPECT_EQ(editor.messages[0].msgTag, kNoticeLoadedModel);
  EXPECT_EQ(editor.messages[0].data, model);
  plugin.DetachEditor();
}

TEST(CorvalisHandOver, DestroyingWithAPendingModelReleasesIt)
{
  TempDir dir;
  {
    Host host;
    host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"tag", 1}}));
    host.LoadIR(WriteFakeModel(dir.Path() / "c.qor", {{"tag", 2}}));
  }
  EXPECT_EQ(Probe().destroyed.load(), Probe().constructed.load());
}

// Steady-state processing with a live model and cabinet (both resampled), gate and tone stack on
// allocates nothing.
TEST(CorvalisHandOver, SteadyStateProcessingAllocatesNothing)
{
  TempDir dir;
  const std::string models[] = {WriteFakeModel(dir.Path() / "fake.qor", {{"out", 2}, {"adapts", false}}, 48000.0),
                                WriteSmallWaveNet(dir.Path() / "wavenet.qor")};
  std::vector<float> ir(2400);
  for (size_t i = 0; i < ir.size(); ++i)
    ir[i] = static_cast<float>(std::exp(-0.002 * static_cast<double>(i)) * ((i % 7) - 3.0) * 0.1);
  const std::string cabinet = WriteWav(dir.Path() / "cab.wav", {ir}, 48000);
  for (const std::string& model : models) {
    SCOPED_TRACE(model);
    Host host;
    host.Reset(44100.0);
    ASSERT_EQ(host.LoadModel(model), "");
    ASSERT_EQ(host.LoadIR(cabinet), "");
    const int kFrames = 3000; // two chunks, one of them short
    std::vector<double> in = Noise(kFrames, 0.3, kSeed), left(kFrames), right(kFrames);
    double* inputs[1] = {in.data()};
    double* outputs[2] = {left.data(), right.data()};
    for (int i = 0; i < 3; ++i)
      host.ProcessInto(inputs, outputs, kFrames);
    for (int frames : {kFrames, 64, 1, 2048}) {
      SCOPED_TRACE(frames);
      host.ProcessInto(inputs, outputs, frames); // warm-up at this size
      host.SetParam(kParamBass, 7.0);
      host.SetParam(kParamOutput, -3.0);
      EXPECT_EQ(kestrane::testing::count_allocations([&] { host.ProcessInto(inputs, outputs, frames); }), 0u);
    }
  }
}

// One thread loads, unloads and changes parameters thousands of times while another processes.
TEST(CorvalisHandOverConcurrency, LoadsUnloadsAndParametersWhileProcessing)
{
  TempDir dir;
  Host host;
  const std::string models[] = {WriteFakeModel(dir.Path() / "a.qor", {{"out", 1}, {"tag", 1}}),
                                WriteFakeModel(dir.Path() / "b.qor", {{"out", 2}, {"tag", 2}, {"slimmable", true}})};
  const std::string cabinets[] = {WriteFakeModel(dir.Path() / "c.qor", {{"out", 1}, {"tag", 3}}),
                                  WriteFakeModel(dir.Path() / "d.qor", {{"out", 2}, {"tag", 4}})};
  Corvalis& plugin = host.Plugin();
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    std::vector<double> in(256, 0.01), left(256), right(256);
    double* inputs[1] = {in.data()};
    double* outputs[2] = {left.data(), right.data()};
    unsigned n = 0;
    while (!stop) {
      host.ProcessInto(inputs, outputs, static_cast<int>(1 + (n++ * 37) % 256));
      for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(std::isfinite(left[static_cast<size_t>(i)]) && std::isfinite(right[static_cast<size_t>(i)]));
      host.SetParam(kParamOutput, (n % 10) - 5.0); // host automation on the audio thread
      ++blocks;
    }
  });
  std::mt19937 rng(kSeed);
  std::cout << "seed " << kSeed << std::endl;
  constexpr int kIterations = 3000;
  iplug::IByteChunk saved;
  for (int i = 0; i < kIterations; ++i) {
    switch (rng() % 8) {
    case 0:
      host.LoadModel(models[rng() % 2]);
      break;
    case 1:
      host.LoadIR(cabinets[rng() % 2]);
      break;
    case 2:
      plugin.OnMessage(kRequestUnloadModel, -1, 0, nullptr);
      break;
    case 3:
      plugin.OnMessage(kRequestUnloadIR, -1, 0, nullptr);
      break;
    case 4:
      host.SetParam(static_cast<int>(rng() % kNumParams), static_cast<double>(rng() % 100) / 10.0);
      break;
    case 5: {
      iplug::IByteChunk chunk;
      plugin.SerializeState(chunk);
      saved = chunk;
      break;
    }
    case 6:
      if (saved.Size() > 0)
        plugin.UnserializeState(saved, 0);
      break;
    default:
      host.Idle();
      break;
    }
  }
  stop = true;
  audio.join();
  EXPECT_GT(blocks.load(), 0);
  host.Process(std::vector<double>(8, 0.0));
}
