// A host of our own for plug-in editors: it loads a bundle with dlopen and reaches it only
// through the module's exports and the VST 3 interfaces, gives the view a top-level X window, a
// poll()-based run loop on its frame and no run loop on its context (as Ardour 7 does), and
// drives it with XTest. zenity and xdg-open are stubs that record their arguments. Each test
// program runs its own Xvfb.
#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "framework/vst3/vst3_audio.h"
#include "framework/vst3/vst3_editor_session.h"
#include "framework/vst3/vst3_gui.h"
#include "tests/framework/vst3/host_fakes.h"
#include "tests/framework/vst3/poll_run_loop.h"
#include "tests/support/stub_programs.h"
#include "tests/support/x11_test_host.h"
#include "tests/support/xvfb_server.h"
#include "tests/vst3/editor/probe_editor.h"

// After gtest: X.h defines None, a name gtest uses.
#include <X11/X.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace vst3;
using namespace vst3::testing;
using iplug::igraphics::IColor;
using kestrane::testing::StubPrograms;
using kestrane::testing::X11TestHost;

const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new kestrane::testing::XvfbEnvironment);

constexpr char kProbeModule[] = KESTRANE_PROBE_BUNDLE "/Contents/x86_64-linux/EditorProbe.so";
constexpr char kKestraneModule[] = KESTRANE_VST3_BUNDLE "/Contents/x86_64-linux/Kestrane.so";
constexpr ParamID kEditorOpenParam = 0; // the probe's: 1 while its editor is open
constexpr ParamID kGainParam = 1;       // the probe's knob

std::uint32_t Rgb(const IColor& c) { return static_cast<std::uint32_t>((c.R << 16) | (c.G << 8) | c.B); }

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
  // The state the host would save, as bytes.
  std::string State()
  {
    MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    return std::string(stream.mBytes.begin(), stream.mBytes.end());
  }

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

  // Until the window shows a finished picture: more than one colour, unchanged for 100 ms.
  bool Painted(HostFrame& frame, unsigned long window)
  {
    std::vector<std::uint32_t> last;
    for (int i = 0; i < 200; ++i) {
      frame.RunFor(100);
      std::vector<std::uint32_t> now = mX.Pixels(window);
      if (!now.empty() && now == last &&
          std::any_of(now.begin(), now.end(), [&](std::uint32_t p) { return p != now[0]; })) {
        return true;
      }
      last = std::move(now);
    }
    return false;
  }

  X11TestHost mX;
};

// ---- Any plug-in's editor ----------------------------------------------------------------------

struct Bundle {
  const char* name; // of the screenshots
  const char* module;
};

class EditorInAHost : public EditorHost, public ::testing::WithParamInterface<Bundle> {};

// The editor opens in a child of the host's window at getSize, shows itself at 1x and on a 2x
// screen (screenshots of what the server shows), and leaves nothing behind when removed.
TEST_P(EditorInAHost, LivesInTheHostsWindowUntilRemoved)
{
  struct Case {
    int dpi;
    int w, h;
  };
  for (const Case& c : {Case{0, 600, 400}, Case{192, 1200, 800}}) {
    SCOPED_TRACE(::testing::Message() << "Xft.dpi " << c.dpi);
    mX.SetXftDpi(c.dpi);
    LoadedPlugin plugin(GetParam().module);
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
    EXPECT_EQ(view->canResize(), kResultFalse) << "the host may not resize the editor by its frame";

    // The host's window, sized to the view, with the pointer resting outside it.
    const unsigned long top = mX.CreateTopLevel(size.getWidth(), size.getHeight());
    mX.MovePointer(top, c.w + 20, c.h + 20);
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

    ASSERT_TRUE(Painted(frame, child));
    const std::string png = std::string(GetParam().name) + "-" + std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_TRUE(mX.SavePng(child, std::string(KESTRANE_SCREENSHOT_DIR) + "/" + png + ".png"));

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(mX.Children(top).empty()) << "no window left";
    EXPECT_EQ(frame.Handlers(), 0u) << "no handler left";
    EXPECT_EQ(frame.Timers(), 0u) << "no timer left, the idle timer included";
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(frame.mRefs, 1) << "every reference to the frame given back";
    mX.Destroy(top);
  }
}

// The bundles with an editor.
INSTANTIATE_TEST_SUITE_P(Bundles, EditorInAHost,
                         ::testing::Values(Bundle{"editor-probe", kProbeModule},
                                           Bundle{"kestrane-editor", kKestraneModule}),
                         [](const ::testing::TestParamInfo<Bundle>& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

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

// ---- The probe's editor, used as a user would ----------------------------------------------------

// The probe's editor in a host window with room to grow, at Xft.dpi 96, with zenity and
// xdg-open replaced by stubs.
class ProbeEditor : public EditorHost {
protected:
  void SetUp() override
  {
    EditorHost::SetUp();
    mStubs.Install("zenity");
    mStubs.Install("xdg-open");
    ASSERT_TRUE(mPlugin.Ok());
    mTop = mX.CreateTopLevel(1400, 1000);
  }
  void TearDown() override
  {
    Detach();
    mX.Destroy(mTop);
    EditorHost::TearDown();
  }

  void Attach()
  {
    // The pointer waits beside the editor, so no crossing happens by accident.
    mX.MovePointer(mTop, 1390, 990);
    mView = mPlugin.controller->createView(kEditorViewType);
    ASSERT_NE(mView, nullptr);
    ASSERT_EQ(mView->setFrame(&mFrame), kResultOk);
    ASSERT_EQ(mView->attached(reinterpret_cast<void*>(mTop), kPlatformTypeX11EmbedWindowID), kResultOk);
    const auto children = mX.Children(mTop);
    ASSERT_EQ(children.size(), 1u);
    mChild = children[0];
    mScale = 1.0f;
    ASSERT_TRUE(Shows(probe::kWidth / 2.0f, probe::kHeight - 10.0f, probe::kPanelColor)) << "the first paint";
  }
  void Detach()
  {
    if (mView == nullptr) {
      return;
    }
    EXPECT_EQ(mView->removed(), kResultOk);
    mView->setFrame(nullptr);
    EXPECT_EQ(mView->release(), 0u);
    mView = nullptr;
    EXPECT_TRUE(mX.Children(mTop).empty());
    EXPECT_EQ(mFrame.Handlers() + mFrame.Timers(), 0u);
  }

  // Window pixels of an editor position at the draw scale the test expects.
  int Px(float editorUnits) const { return static_cast<int>(std::lround(editorUnits * mScale)); }
  bool RunUntil(const std::function<bool()>& done) { return mFrame.RunUntil(done, 10000); }
  bool Shows(float x, float y, const IColor& color)
  {
    return RunUntil([&] { return mX.PixelAt(mChild, Px(x), Px(y)) == Rgb(color); });
  }
  void ClickAt(float x, float y)
  {
    mX.MovePointer(mChild, Px(x), Px(y));
    mFrame.RunFor(30);
    mX.Click(Button1);
    mFrame.RunFor(30);
  }
  // A press at (x, y) editor units, a move by (dx, dy) window pixels in steps, a release.
  void Drag(float x, float y, int dx, int dy)
  {
    const int x0 = Px(x);
    const int y0 = Px(y);
    mX.MovePointer(mChild, x0, y0);
    mFrame.RunFor(30);
    mX.Button(Button1, true);
    mFrame.RunFor(30);
    constexpr int kSteps = 6;
    for (int i = 1; i <= kSteps; ++i) {
      mX.MovePointer(mChild, x0 + dx * i / kSteps, y0 + dy * i / kSteps);
      mFrame.RunFor(20);
    }
    mX.Button(Button1, false);
    mFrame.RunFor(50);
  }
  std::vector<std::pair<char, ParamID>> GesturesOf(ParamID id) const
  {
    std::vector<std::pair<char, ParamID>> out;
    for (const auto& g : mPlugin.handler.mGestures) {
      if (g.second == id) {
        out.push_back(g);
      }
    }
    return out;
  }

  StubPrograms mStubs{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  LoadedPlugin mPlugin{kProbeModule};
  HostFrame mFrame;
  IPlugView* mView = nullptr;
  unsigned long mTop = 0;
  unsigned long mChild = 0;
  float mScale = 1.0f;
};

// A point of the overlay's panel where nothing else is drawn, and the gear's centre.
constexpr float kOverlayX = 165.0f;
constexpr float kOverlayY = 313.0f;
const float kGearX = probe::kGearRect.MW();
const float kGearY = probe::kGearRect.MH();

TEST_F(ProbeEditor, TheGearOpensTheOverlayWhichTakesTheNextClick)
{
  Attach();
  ASSERT_FALSE(mPlugin.handler.mEdits.empty());
  EXPECT_EQ(mPlugin.handler.mEdits[0], (std::pair<ParamID, double>{kEditorOpenParam, 1.0})) << "OnUIOpen ran";
  EXPECT_TRUE(Shows(kOverlayX, kOverlayY, probe::kPanelColor));

  ClickAt(kGearX, kGearY);
  EXPECT_TRUE(Shows(kOverlayX, kOverlayY, probe::kOverlayColor)) << "the overlay is open";

  // A click on the knob under the open overlay closes the overlay and leaves the knob alone.
  ClickAt(probe::kKnobRect.MW(), probe::kKnobRect.T + 80.0f);
  EXPECT_TRUE(Shows(kOverlayX, kOverlayY, probe::kPanelColor)) << "the overlay is closed";
  EXPECT_TRUE(GesturesOf(kGainParam).empty());

  Detach();
  EXPECT_EQ(mPlugin.handler.mEdits.back(), (std::pair<ParamID, double>{kEditorOpenParam, 0.0})) << "OnUIClose ran";
}

TEST_F(ProbeEditor, AKnobDragIsOneGestureOfEditsTheHostSees)
{
  Attach();
  // 60 window pixels up at scale 1: 60 of the knob's 200 units of travel, from the default 0.5.
  Drag(probe::kKnobRect.MW(), probe::kKnobRect.T + 80.0f, 0, -60);
  const auto gestures = GesturesOf(kGainParam);
  ASSERT_GE(gestures.size(), 3u);
  EXPECT_EQ(gestures.front().first, 'b');
  EXPECT_EQ(gestures.back().first, 'e');
  for (std::size_t i = 1; i + 1 < gestures.size(); ++i) {
    EXPECT_EQ(gestures[i].first, 'p') << "edits only inside the gesture";
  }
  double last = -1.0;
  for (const auto& [id, value] : mPlugin.handler.mEdits) {
    if (id == kGainParam) {
      last = value;
    }
  }
  EXPECT_NEAR(last, 0.8, 1e-6);
  EXPECT_EQ(mPlugin.controller->getParamNormalized(kGainParam), last);
}

// A click on the knob's value opens the text entry, which has the keyboard while it is open: Enter
// commits what was typed as one gesture of the parameter, Escape cancels.
TEST_F(ProbeEditor, TheKnobsValueIsTypedWithTheKeyboard)
{
  Attach();
  struct Case {
    const char* what;
    unsigned long key;
    bool edits;
  };
  for (const Case& c : {Case{"Enter", XK_Return, true}, Case{"Escape", XK_Escape, false}}) {
    SCOPED_TRACE(c.what);
    mPlugin.handler.mGestures.clear();
    ClickAt(probe::kKnobValueRect.MW(), probe::kKnobValueRect.MH());
    ASSERT_TRUE(RunUntil([&] { return mX.FocusWindow() == mChild; })) << "the editor took the keyboard";
    mX.TypeKey(XK_5);
    mX.TypeKey(c.key);
    ASSERT_TRUE(RunUntil([&] { return mX.FocusWindow() != mChild; })) << "and gave it back";
    EXPECT_EQ(mX.FocusWindow(), mTop);
    mFrame.RunFor(50);
    if (c.edits) {
      EXPECT_EQ(GesturesOf(kGainParam),
                (std::vector<std::pair<char, ParamID>>{{'b', kGainParam}, {'p', kGainParam}, {'e', kGainParam}}));
      EXPECT_NEAR(mPlugin.controller->getParamNormalized(kGainParam), (5.0 + 12.0) / 24.0, 1e-9) << "5 dB";
    } else {
      EXPECT_TRUE(GesturesOf(kGainParam).empty());
    }
  }
}

// The corner resizer asks the host (resizeView); the window changes when the host answers
// (onSize), and the editor is then drawn and used at the new scale. A host that refuses keeps the
// editor as it was.
TEST_F(ProbeEditor, ACornerDragResizesThroughTheHost)
{
  struct Case {
    const char* what;
    bool accept;
    float scale;
  };
  // Refused first: the size an editor ends with is remembered for its next opening.
  for (const Case& c : {Case{"the host refuses", false, 1.0f}, Case{"the host accepts", true, 1.5f}}) {
    SCOPED_TRACE(c.what);
    mFrame.mAcceptResize = c.accept;
    mFrame.mResizeRequests.clear();
    Attach();
    // 300 x 200 window pixels outwards: half the editor's width and height, scale 1.5.
    Drag(probe::kResizerRect.MW(), probe::kResizerRect.MH(), 300, 200);
    ASSERT_FALSE(mFrame.mResizeRequests.empty()) << "the host was asked";
    EXPECT_EQ(mFrame.mResizeRequests.back().getWidth(), 900);
    EXPECT_EQ(mFrame.mResizeRequests.back().getHeight(), 600);
    const int w = static_cast<int>(600 * c.scale);
    const int h = static_cast<int>(400 * c.scale);
    EXPECT_TRUE(RunUntil([&] {
      const auto g = mX.GeometryOf(mChild);
      return g.width == w && g.height == h;
    }));
    ViewRect size{};
    ASSERT_EQ(mView->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), w);
    EXPECT_EQ(size.getHeight(), h);
    ViewRect check{0, 0, w, h};
    ASSERT_EQ(mView->checkSizeConstraint(&check), kResultTrue);
    EXPECT_EQ(check.getWidth(), w) << "the size the editor has is within its limits";
    EXPECT_EQ(check.getHeight(), h);
    EXPECT_EQ(mView->canResize(), kResultFalse);

    mScale = c.scale;
    EXPECT_TRUE(Shows(560.0f, 390.0f, probe::kPanelColor)) << "drawn to the new corner";
    ClickAt(kGearX, kGearY);
    EXPECT_TRUE(Shows(kOverlayX, kOverlayY, probe::kOverlayColor)) << "clicks land where the gear is drawn";
    Detach();
  }
}

// A size the host chooses itself: the editor takes the scale that fits it, keeps its layout, and
// the rest of the window shows the background.
TEST_F(ProbeEditor, ASizeTheHostChoosesGetsTheScaleThatFits)
{
  Attach();
  ViewRect hostSize{0, 0, 1000, 500};
  ASSERT_EQ(mView->onSize(&hostSize), kResultOk);
  ASSERT_TRUE(RunUntil([&] {
    const auto g = mX.GeometryOf(mChild);
    return g.width == 1000 && g.height == 500;
  }));
  ViewRect size{};
  ASSERT_EQ(mView->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 750) << "600 x 400 at 1.25, the scale that fits 500 rows";
  EXPECT_EQ(size.getHeight(), 500);
  mScale = 1.25f;
  EXPECT_TRUE(Shows(560.0f, 390.0f, probe::kPanelColor));
  EXPECT_TRUE(RunUntil([&] { return mX.PixelAt(mChild, 900, 250) == iplug::igraphics::kHostBackgroundColor; }));
  ClickAt(kGearX, kGearY);
  EXPECT_TRUE(Shows(kOverlayX, kOverlayY, probe::kOverlayColor)) << "clicks land where the gear is drawn";
}

TEST_F(ProbeEditor, TheFileChoosersAnswerReachesTheLoadFunction)
{
  Attach();
  const fs::path file = mStubs.Dir() / "clean tone.txt";
  std::ofstream(file) << "A clean tone\n";
  mStubs.Set("zenity.answer", file.string() + "\n");
  ClickAt(probe::kLoadButtonRect.MW(), probe::kLoadButtonRect.MH());
  ASSERT_TRUE(RunUntil([&] { return mPlugin.State().find(file.string()) != std::string::npos; }))
      << "the plug-in loaded the chosen file and keeps it in its state";
  auto calls = mStubs.Calls("zenity");
  ASSERT_EQ(calls.size(), 1u);
  const std::string above = "--attach=" + std::to_string(mTop);
  EXPECT_EQ(calls[0].second,
            (StubPrograms::Args{"--file-selection", "--title=EditorProbe - Open File",
                                "--file-filter=txt | *.txt *.TXT", "--file-filter=All files | *", above, "--modal"}));

  // A file that cannot be loaded: a message box says so, the loaded file stays.
  mStubs.ClearCalls();
  mStubs.Set("zenity.answer", "/nonexistent/probe.txt\n");
  ClickAt(probe::kLoadButtonRect.MW(), probe::kLoadButtonRect.MH());
  ASSERT_TRUE(RunUntil([&] { return mStubs.Calls("zenity").size() == 2; }));
  calls = mStubs.Calls("zenity");
  std::set<StubPrograms::Args> seen = {calls[0].second, calls[1].second};
  EXPECT_EQ(seen.count({"--info", "--no-markup", "--title=Load failed",
                        "--text=Cannot load the file:\n\n/nonexistent/probe.txt", above, "--modal"}),
            1u);
  EXPECT_NE(mPlugin.State().find(file.string()), std::string::npos);

  // Closing the editor while the chooser is open ends it; its answer never arrives.
  mStubs.ClearCalls();
  mStubs.Set("zenity.sleep", "60");
  ClickAt(probe::kLoadButtonRect.MW(), probe::kLoadButtonRect.MH());
  ASSERT_TRUE(RunUntil([&] { return mStubs.Calls("zenity").size() == 1; }));
  const pid_t pid = mStubs.Calls("zenity")[0].first;
  Detach();
  EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "the chooser ended with the editor";
}

TEST_F(ProbeEditor, ALinkOpensWithOneArgument)
{
  Attach();
  ClickAt(probe::kLinkRect.L + 20.0f, probe::kLinkRect.MH());
  ASSERT_TRUE(RunUntil([&] { return mStubs.Calls("xdg-open").size() == 1; }));
  EXPECT_EQ(mStubs.Calls("xdg-open")[0].second, StubPrograms::Args{probe::kLinkAddress});
}

} // namespace
