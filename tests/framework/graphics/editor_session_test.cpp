// The editor session: what opening and closing do, and in which order; messages and values from
// the plug-in to the controls; dialog completions after the editor closed; the GUI-thread rule.
#include <gtest/gtest.h>
#include <thread>

#include "framework/graphics/editor_session.h"
#include "framework/graphics/headless_host.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/framework/graphics/support/probe_control.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

// Writes down each editor callback as it happens, and whether GetUI already returned the graphics
// object at that moment, so one list checks both the order of the calls and when the editor
// pointer is set and cleared. The tests open, close and reopen an EditorSession on a fake
// platform, which holds dialogs until a test answers them. Messages received by the control go to
// a separate log, so they do not disturb the list of callbacks.
class SessionPlugin : public TestPlugin {
public:
  SessionPlugin()
  {
    mMakeGraphicsFunc = [this] {
      order.push_back("make");
      return new IGraphics(this, 600, 400, 60);
    };
    mLayoutFunc = [this](IGraphics* g) {
      order.push_back(GetUI() ? "layout with editor" : "layout");
      layoutScale = g->GetScreenScale();
      layoutSize = {g->Width(), g->Height()};
      // Tag 5 and parameter 0 are the two addresses the tests send to: messages find the control
      // by its tag, values by its parameter index.
      gain = static_cast<ProbeControl*>(g->AttachControl(new ProbeControl(IRECT(0, 0, 50, 50), "Gain", log), 5));
      gain->SetParamIdx(0);
    };
  }
  void OnUIOpen() override { order.push_back(GetUI() ? "open with editor" : "open"); }
  void OnUIClose() override { order.push_back(GetUI() ? "close with editor" : "close"); }

  EventLog order;
  EventLog log;
  ProbeControl* gain = nullptr;
  float layoutScale = 0.0f;
  std::pair<int, int> layoutSize;
};

} // namespace

TEST(EditorSession, OpensAndClosesInOrderAndRemembersTheSizeAndScale)
{
  SessionPlugin plugin;
  FakePlatform platform;
  platform.screenScale = 2.0f;
  plugin.GetParam(0)->Set(5.0);
  EditorSession session(plugin);
  IGraphics* g = session.Open(platform);
  ASSERT_NE(g, nullptr);
  // The layout entry lacks "with editor": GetUI still returns null while controls are being
  // attached, and is set by the time OnUIOpen runs.
  EXPECT_EQ(plugin.order, (EventLog{"make", "layout", "open with editor"}));
  EXPECT_EQ(plugin.layoutScale, 2.0f);
  EXPECT_EQ(plugin.GetUI(), g);
  EXPECT_EQ(session.Open(platform), nullptr); // already open

  // The plug-in's sends reach the controls: values by parameter, messages by tag.
  plugin.SendParameterValueFromDelegate(0, 0.75, true);
  EXPECT_DOUBLE_EQ(plugin.gain->GetValue(), 0.75);
  plugin.SendControlMsgFromDelegate(5, 4, 4, "/a/b");
  plugin.SendControlMsgFromDelegate(6, 4, 0, nullptr); // no such tag
  // The last entry is still the one for tag 5, so the send to tag 6 reached no control.
  EXPECT_EQ(plugin.log.back(), "msg Gain 4 /a/b");

  g->Resize(600, 400, 1.5f);
  bool ran = false;
  // Left unanswered on purpose, so that Close has a pending dialog to cancel.
  g->ShowMessageBox("Failed", "Title", kMB_OK, [&](EMsgBoxResult) { ran = true; });
  session.Close();
  // OnUIClose can still use the graphics object; the pointer is null only once Close has returned.
  EXPECT_EQ(plugin.order.back(), "close with editor");
  EXPECT_EQ(plugin.GetUI(), nullptr);
  EXPECT_FLOAT_EQ(plugin.GetEditorScale(), 1.5f);
  EXPECT_EQ(platform.cancelCount, 1);
  platform.AnswerMessageBox(0, kOK); // cancelled: never runs
  EXPECT_FALSE(ran);

  // The next opening starts at the remembered scale, before the layout runs.
  IGraphics* again = session.Open(platform);
  ASSERT_NE(again, nullptr);
  EXPECT_FLOAT_EQ(again->GetDrawScale(), 1.5f);
  // The layout sees editor units: 600 x 400, not 900 x 600, although the draw scale is 1.5.
  EXPECT_EQ(plugin.layoutSize, std::make_pair(600, 400));
}

TEST(EditorSession, ACompletionRunsOnlyWhileItsGraphicsObjectLives)
{
  TestPlugin plugin;
  FakePlatform platform;
  // Declared outside the block so that it outlives the graphics object; a late completion would
  // show up as a second entry.
  std::string chosen;
  {
    IGraphics g(&plugin, 100, 100);
    g.AttachPlatform(&platform);
    g.PromptForFile(EFileAction::Open, "/start", "wav qor",
                    [&](const iplug::WDL_String& file, const iplug::WDL_String&) { chosen += file.str() + ";"; });
    g.PromptForFile(EFileAction::Open, "", "",
                    [&](const iplug::WDL_String& file, const iplug::WDL_String&) { chosen += file.str() + ";"; });
    ASSERT_EQ(platform.fileDialogs.size(), 2u);
    EXPECT_EQ(platform.fileDialogs[0].startFolder, "/start");
    EXPECT_EQ(platform.fileDialogs[0].extensions, "wav qor");
    platform.AnswerFileDialog(0, "/start/a.wav", "/start");
  }
  platform.AnswerFileDialog(1, "/late.wav", "/"); // the editor is gone
  EXPECT_EQ(chosen, "/start/a.wav;");
}

TEST(EditorSession, APlugInWithoutAnEditorOpensNothing)
{
  TestPlugin plugin;
  FakePlatform platform;
  EditorSession session(plugin);
  EXPECT_EQ(session.Open(platform), nullptr);
  EXPECT_FALSE(plugin.HasEditor());
  // Close must also be harmless when Open returned null.
  session.Close();
}

#ifndef NDEBUG
// Exists only where assert is compiled in. The "threadsafe" style runs the test program afresh for
// the child process instead of continuing from a bare fork, which suits a statement that starts a
// thread. The session is opened on the child's main thread, and the send then comes from a second
// one.
TEST(EditorSessionDeathTest, CallsIntoControlsFromAnotherThreadAssert)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SessionPlugin plugin;
        FakePlatform platform;
        EditorSession session(plugin);
        session.Open(platform);
        std::thread([&] { plugin.SendControlMsgFromDelegate(5, 4, 0, nullptr); }).join();
      },
      "OnGUIThread");
}
#endif
