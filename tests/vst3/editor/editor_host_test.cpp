// A host of our own for plug-in editors: it loads a bundle with dlopen and reaches it only
// through the module's exports and the VST 3 interfaces, gives the view a top-level X window, a
// poll()-based run loop on its frame and no run loop on its context (as Ardour 7 does), and
// drives it with XTest. Each test program runs its own Xvfb.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "framework/vst3/vst3_audio.h"
#include "framework/vst3/vst3_editor_session.h"
#include "framework/vst3/vst3_gui.h"
#include "tests/framework/vst3/host_fakes.h"
#include "tests/framework/vst3/poll_run_loop.h"
#include "tests/support/x11_test_host.h"
#include "tests/support/xvfb_server.h"

// After gtest: X.h defines None, a name gtest uses.
#include <X11/X.h>

namespace {

using namespace vst3;
using namespace vst3::testing;
using kestrane::testing::X11TestHost;

const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new kestrane::testing::XvfbEnvironment);

constexpr char kProbeModule[] = KESTRANE_PROBE_BUNDLE "/Contents/x86_64-linux/EditorProbe.so";
constexpr char kKestraneModule[] = KESTRANE_VST3_BUNDLE "/Contents/x86_64-linux/Kestrane.so";

// The module, loaded and entered as a host does; the first class of its factory instantiated
// and initialised with a host context that offers no run loop.
class LoadedPlugin {
public:
  explicit LoadedPlugin(const char* path)
  {
    mHandle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (mHandle == nullptr) {
      ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
      return;
    }
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(mHandle, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr || !entry(mHandle)) {
      ADD_FAILURE() << "no module entry or factory in " << path;
      return;
    }
    mEntered = true;
    mFactory = getFactory();
    PClassInfo info{};
    if (mFactory == nullptr || mFactory->getClassInfo(0, &info) != kResultOk) {
      ADD_FAILURE() << "no class";
      return;
    }
    void* obj = nullptr;
    mFactory->createInstance(info.cid, IComponent::kIID.Data(), &obj);
    component = static_cast<IComponent*>(obj);
    if (component == nullptr) {
      ADD_FAILURE() << "no instance";
      return;
    }
    component->queryInterface(IEditController::kIID.Data(), &obj);
    controller = static_cast<IEditController*>(obj);
    EXPECT_EQ(component->initialize(static_cast<IHostApplication*>(&context)), kResultOk);
    controller->setComponentHandler(&handler);
  }
  ~LoadedPlugin()
  {
    if (component != nullptr) {
      component->terminate();
      controller->release();
      EXPECT_EQ(component->release(), 0u) << "every view let go of the plug-in";
    }
    if (mFactory != nullptr) {
      mFactory->release();
    }
    if (mEntered) {
      reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit"))();
    }
    if (mHandle != nullptr) {
      dlclose(mHandle);
    }
  }
  bool Ok() const { return component != nullptr && controller != nullptr; }

  HostContext context{/*offerRunLoop=*/false};
  ComponentHandler handler;
  IComponent* component = nullptr;
  IEditController* controller = nullptr;

private:
  void* mHandle = nullptr;
  bool mEntered = false;
  IPluginFactory* mFactory = nullptr;
};

class EditorHost : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(mX.Ok()) << "no display"; }
  void TearDown() override { mX.SetXftDpi(0); }

  X11TestHost mX;
};

TEST_F(EditorHost, KestraneOffersNoViewUntilItsEditorExists)
{
  LoadedPlugin plugin(kKestraneModule);
  ASSERT_TRUE(plugin.Ok());
  EXPECT_EQ(plugin.controller->createView(kEditorViewType), nullptr);
}

TEST_F(EditorHost, TheEditorLivesInTheHostsWindowUntilRemoved)
{
  struct Case {
    int dpi;
    int w, h;
    const char* screenshot;
  };
  const Case cases[] = {{0, 600, 400, "editor-probe-600x400.png"}, {192, 1200, 800, "editor-probe-1200x800.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Xft.dpi " << c.dpi);
    mX.SetXftDpi(c.dpi);
    LoadedPlugin plugin(kProbeModule);
    ASSERT_TRUE(plugin.Ok());
    HostFrame frame;

    IPlugView* view = plugin.controller->createView(kEditorViewType);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_EQ(frame.TimerIntervals(), std::vector<linux_ui::TimerInterval>{20})
        << "the context offers no run loop: the idle timer runs on the frame's";
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), c.w);
    EXPECT_EQ(size.getHeight(), c.h);
    EXPECT_EQ(view->canResize(), kResultFalse);

    // The host's window, sized to the view, with the pointer resting outside it.
    const unsigned long top = mX.CreateTopLevel(size.getWidth(), size.getHeight());
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(top), kPlatformTypeX11EmbedWindowID), kResultOk);
    const auto children = mX.Children(top);
    ASSERT_EQ(children.size(), 1u);
    const unsigned long child = children[0];
    const auto g = mX.GeometryOf(child);
    EXPECT_EQ(g.width, c.w);
    EXPECT_EQ(g.height, c.h);
    EXPECT_TRUE(g.viewable);
    EXPECT_EQ(frame.Handlers(), 1u);
    auto intervals = frame.TimerIntervals();
    std::sort(intervals.begin(), intervals.end());
    EXPECT_EQ(intervals, (std::vector<linux_ui::TimerInterval>{16, 20}));
    ASSERT_EQ(plugin.handler.mEdits.size(), 1u) << "the editor opened";
    EXPECT_EQ(plugin.handler.mEdits[0], (std::pair<ParamID, double>{0, 1.0}));

    // A second view of the same instance cannot open the editor a second time.
    IPlugView* second = plugin.controller->createView(kEditorViewType);
    ASSERT_NE(second, nullptr);
    HostFrame otherFrame;
    ASSERT_EQ(second->setFrame(&otherFrame), kResultOk);
    const unsigned long otherTop = mX.CreateTopLevel(300, 200);
    EXPECT_EQ(second->attached(reinterpret_cast<void*>(otherTop), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_TRUE(mX.Children(otherTop).empty());
    EXPECT_EQ(otherFrame.Handlers() + otherFrame.Timers(), 0u);
    EXPECT_EQ(second->release(), 0u);
    mX.Destroy(otherTop);
    EXPECT_EQ(frame.Timers(), 2u) << "the first view keeps its timers";

    // Real input reaches the view through the descriptor the run loop watches.
    frame.RunFor(50);
    const int fdCallsBefore = frame.mFdCalls;
    mX.MovePointer(child, c.w / 3, c.h / 3);
    mX.Click(Button1);
    ASSERT_TRUE(frame.RunUntil([&] { return frame.mFdCalls > fdCallsBefore; }, 10000));
    // The view draws on its own connection; the server shows it a moment later.
    const std::uint32_t background = iplug::EditorSession::kBackgroundColor;
    EXPECT_TRUE(frame.RunUntil([&] { return mX.PixelAt(child, 0, 0) == background; }, 10000));
    EXPECT_TRUE(frame.RunUntil([&] { return mX.PixelAt(child, c.w - 1, c.h - 1) == background; }, 10000));
    EXPECT_TRUE(mX.SavePng(child, std::string(KESTRANE_SCREENSHOT_DIR) + "/" + c.screenshot));

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(mX.Children(top).empty()) << "no window left";
    EXPECT_EQ(frame.Handlers(), 0u) << "no handler left";
    EXPECT_EQ(frame.Timers(), 0u) << "no timer left, the idle timer included";
    ASSERT_EQ(plugin.handler.mEdits.size(), 2u) << "the editor closed";
    EXPECT_EQ(plugin.handler.mEdits[1], (std::pair<ParamID, double>{0, 0.0}));
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(frame.mRefs, 1) << "every reference to the frame given back";
    mX.Destroy(top);
  }
}

TEST_F(EditorHost, WithoutAnyRunLoopTheViewDoesNotAttach)
{
  LoadedPlugin plugin(kProbeModule);
  ASSERT_TRUE(plugin.Ok());
  HostFrame frame(/*offerRunLoop=*/false);
  IPlugView* view = plugin.controller->createView(kEditorViewType);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->setFrame(&frame), kResultOk);
  const unsigned long top = mX.CreateTopLevel(600, 400);
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(top), kPlatformTypeX11EmbedWindowID), kResultFalse);
  EXPECT_TRUE(mX.Children(top).empty());
  EXPECT_TRUE(plugin.handler.mEdits.empty()) << "the editor never opened";
  EXPECT_EQ(view->release(), 0u);
  mX.Destroy(top);
}

} // namespace
