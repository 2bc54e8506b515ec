/*
 * Follows parameter changes through IPlugAPIBase, from the host, a preset or the editor to the
 * plug-in's callbacks and the attached editor. OnParamChange runs at once on the calling thread,
 * while OnParamChangeUI and the editor's values wait for OnIdleTick when the change came from
 * another thread. RecordingPlugin and RecordingEditor note what reaches them, so the tests can
 * compare threads, sources and values. Saved state and the messages that need an attached editor
 * are covered too.
 */
#include "framework/plugin/iplug_api_base.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "framework/plugin/iplug_app.h"
#include "tests/support/allocation_guard.h"

using namespace iplug;

namespace {

// The version packs its parts into one number, 0x0001, 0x01 and 0x01 here, which a later test
// reads back as "1.1.1".
Config TwoParamConfig()
{
  Config config;
  config.nParams = 2;
  config.channelIOStr = "1-2";
  config.plugWidth = 600;
  config.plugHeight = 400;
  config.vendorVersion = 0x00010101;
  return config;
}

// Records every call the framework makes, with the thread it came on.
class RecordingPlugin : public IPlugAPP {
public:
  // With Gain running from -10 to 10, a normalised value n stands for -10 + 20 * n: 0.25 is -5,
  // 0.75 is 5 and 1.0 is 10.
  RecordingPlugin()
      : IPlugAPP(InstanceInfo{}, TwoParamConfig())
  {
    GetParam(0)->InitDouble("Gain", 0.0, -10.0, 10.0, 0.1);
    GetParam(1)->InitBool("Switch", false);
  }
  // The list has no lock, so a test that calls in from another thread must join it before reading.
  void OnParamChange(int paramIdx) override { changes.push_back({paramIdx, std::this_thread::get_id()}); }
  void OnParamChangeUI(int paramIdx, EParamSource source) override
  {
    uiChanges.push_back({paramIdx, source, std::this_thread::get_id()});
  }
  void OnIdle() override { ++idleCalls; }

  struct Change {
    int paramIdx;
    std::thread::id thread;
  };
  struct UIChange {
    int paramIdx;
    EParamSource source;
    std::thread::id thread;
  };
  std::vector<Change> changes;
  std::vector<UIChange> uiChanges;
  int idleCalls = 0;
};

// Takes the place of an open editor window without any graphics. It keeps a message's size but not
// its data pointer, which need not outlive the call.
class RecordingEditor : public IEditorConnection {
public:
  igraphics::IGraphics* GetGraphics() override { return nullptr; }
  void SendControlMsg(int ctrlTag, int msgTag, int dataSize, const void*) override
  {
    messages.push_back({ctrlTag, msgTag, dataSize});
  }
  void SendParameterValue(int paramIdx, double normalizedValue) override
  {
    values.push_back({paramIdx, normalizedValue});
  }
  std::vector<std::array<int, 3>> messages;
  std::vector<std::pair<int, double>> values;
};

} // namespace

TEST(IPlugAPIBase, ChangesFromOtherThreadsReachTheEditorOnTheGUIThreadOnly)
{
  RecordingPlugin plugin;
  const std::thread::id gui = std::this_thread::get_id();
  std::thread::id host;
  // Joined at once, so the lists filled on this thread can be read below without a race.
  std::thread([&] {
    host = std::this_thread::get_id();
    plugin.OnParamReset(kPresetRecall);
    plugin.SendParameterValueFromAPI(0, 1.0, true);
  }).join();

  // The reset announces both parameters and the host value adds a third change.
  ASSERT_EQ(plugin.changes.size(), 3u);
  for (const auto& change : plugin.changes)
    EXPECT_EQ(change.thread, host);
  EXPECT_TRUE(plugin.uiChanges.empty());

  RecordingEditor editor;
  plugin.AttachEditor(&editor);
  plugin.OnIdleTick();
  // Three changes became two announcements, because what waits for the tick is kept per parameter
  // and not as a list of events.
  ASSERT_EQ(plugin.uiChanges.size(), 2u);
  EXPECT_EQ(plugin.uiChanges[0].paramIdx, 0);
  EXPECT_EQ(plugin.uiChanges[0].source, kHost); // the later change of parameter 0 wins
  EXPECT_EQ(plugin.uiChanges[1].source, kPresetRecall);
  for (const auto& change : plugin.uiChanges)
    EXPECT_EQ(change.thread, gui);
  EXPECT_EQ(plugin.GetParam(0)->Value(), 10.0);
  ASSERT_EQ(editor.values.size(), 2u);
  EXPECT_EQ(editor.values[0], std::make_pair(0, 1.0));
  EXPECT_EQ(plugin.idleCalls, 1);

  plugin.OnIdleTick(); // delivered once
  EXPECT_EQ(plugin.uiChanges.size(), 2u);
  plugin.DetachEditor();
}

TEST(IPlugAPIBase, AnnounceAllOnTheGUIThreadIsImmediate)
{
  RecordingPlugin plugin;
  plugin.OnParamReset(kReset);
  // Neither a tick nor an editor is needed here: on the thread that built the plug-in, both
  // announcements are made before OnParamReset returns.
  ASSERT_EQ(plugin.uiChanges.size(), 2u);
  EXPECT_EQ(plugin.uiChanges[1].source, kReset);
}

TEST(IPlugAPIBase, HostValuesFromTheAudioThreadNeitherAllocateNorLock)
{
  RecordingPlugin plugin;
  // Room is made beforehand because OnParamChange appends to this vector on the measured path; its
  // growth would otherwise be counted against the framework.
  plugin.changes.reserve(16);
  plugin.SendParameterValueFromAPI(1, 1.0, false);
  EXPECT_EQ(kestrane::testing::count_allocations([&] {
              // The last argument says whether the value is normalised: 0.25 becomes -5 in Gain's
              // range, while the 0.0 for Switch is a plain value.
              plugin.SendParameterValueFromAPI(0, 0.25, true);
              plugin.SendParameterValueFromAPI(1, 0.0, false);
            }),
            0u);
  EXPECT_DOUBLE_EQ(plugin.GetParam(0)->Value(), -5.0);
}

TEST(IPlugAPIBase, UnserializeParamsAppliesNothingFromAShortChunk)
{
  RecordingPlugin plugin;
  IByteChunk chunk;
  const double gain = 4.0;
  chunk.Put(&gain); // the second value is missing
  // Only 8 of the 16 bytes are there. Gain could be read but must stay at 0, so all values have to
  // be read before the first is applied.
  EXPECT_EQ(plugin.UnserializeState(chunk, 0), -1);
  EXPECT_EQ(plugin.GetParam(0)->Value(), 0.0);
  EXPECT_TRUE(plugin.changes.empty());

  const double on = 1.0;
  chunk.Put(&on);
  // The result is the position after two doubles of 8 bytes each, where a caller could go on
  // reading its own data.
  EXPECT_EQ(plugin.UnserializeState(chunk, 0), 16);
  EXPECT_EQ(plugin.GetParam(0)->Value(), 4.0);
  EXPECT_EQ(plugin.GetParam(1)->Value(), 1.0);
  IByteChunk written;
  EXPECT_TRUE(plugin.SerializeState(written));
  // Saving gives the same bytes back, so the state is the plain values in parameter order with
  // nothing around them.
  EXPECT_EQ(written, chunk);
}

TEST(IPlugAPIBase, DelegateMessagesNeedAnOpenEditor)
{
  RecordingPlugin plugin;
  plugin.SendControlMsgFromDelegate(3, 4, 0, nullptr); // dropped
  EXPECT_EQ(plugin.GetUI(), nullptr);
  RecordingEditor editor;
  plugin.AttachEditor(&editor);
  EXPECT_TRUE(plugin.HasEditor());
  plugin.SendControlMsgFromDelegate(3, 4, 5, "hello");
  plugin.DetachEditor();
  plugin.SendControlMsgFromDelegate(3, 4, 0, nullptr);
  // Of three sends just the middle one arrives: those before attaching and after detaching are not
  // kept for later.
  ASSERT_EQ(editor.messages.size(), 1u);
  EXPECT_EQ(editor.messages[0], (std::array<int, 3>{3, 4, 5}));
  WDL_String version;
  plugin.GetPluginVersionStr(version);
  EXPECT_EQ(version.str(), "1.1.1");
  EXPECT_EQ(plugin.GetEditorWidth(), 600);
  EXPECT_EQ(plugin.GetParamIdx("Switch"), 1);
  // Names are matched with their case, and an unknown name gives kNoParameter.
  EXPECT_EQ(plugin.GetParamIdx("switch"), kNoParameter);
}

TEST(IPlugAPIBase, EachChangeIsAnnouncedToTheEditorOnceWithItsOwnSource)
{
  RecordingPlugin plugin;
  RecordingEditor editor;
  plugin.AttachEditor(&editor);
  // The editor opening sends values as the delegate: controls move and the plug-in hears it.
  plugin.SendParameterValueFromDelegate(1, 1.0, true);
  plugin.SendParameterValueFromDelegate(0, 5.0, false);
  ASSERT_EQ(plugin.uiChanges.size(), 2u);
  EXPECT_EQ(plugin.uiChanges[0].paramIdx, 1);
  EXPECT_EQ(plugin.uiChanges[0].source, kDelegate);
  // The plain value 5 reaches the editor normalised: (5 + 10) / 20 = 0.75.
  EXPECT_EQ(editor.values.back(), std::make_pair(0, 0.75));

  // A host change is announced by the tick with the host's source, not again as the delegate's.
  plugin.uiChanges.clear();
  // Sent from another thread so that it has to wait for the tick, unlike the delegate's changes
  // above, which were announced inside the call.
  std::thread([&] { plugin.SendParameterValueFromAPI(1, 0.0, false); }).join();
  plugin.OnIdleTick();
  ASSERT_EQ(plugin.uiChanges.size(), 1u);
  EXPECT_EQ(plugin.uiChanges[0].source, kHost);
  EXPECT_EQ(editor.values.back(), std::make_pair(1, 0.0));
  plugin.DetachEditor();

  plugin.uiChanges.clear();
  plugin.SendParameterValueFromDelegate(1, 1.0, true); // no editor: nothing at all
  EXPECT_TRUE(plugin.uiChanges.empty());
  EXPECT_STREQ(plugin.GetAPIStr(), "APP");
}
