// The editor view's host-facing contract that needs no display: when a view exists, its sizes and
// limits, the run loop it lends the plug-in's idle timer, and the clean failures of attached.
// The window itself is tested under Xvfb (x11/).
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "tests/framework/vst3/host_fakes.h"
#include "tests/framework/vst3/poll_run_loop.h"
#include "tests/framework/vst3/view_plug.h"

namespace {

using namespace vst3;
using namespace vst3::testing;

// Without a display the screen scale is 1 and no window can be made.
class NoDisplay : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Copied before the variable is removed, because the pointer from getenv need not stay valid
    // after unsetenv.
    if (const char* d = std::getenv("DISPLAY")) {
      mSaved = d;
    }
    unsetenv("DISPLAY");
  }
  void TearDown() override
  {
    if (!mSaved.empty()) {
      setenv("DISPLAY", mSaved.c_str(), 1);
    }
  }
  std::string mSaved;
};

using IPlugVST3View = NoDisplay;

TEST_F(IPlugVST3View, ExistsForTheEditorOfAPlugInThatHasOne)
{
  struct Case {
    const char* what;
    bool editor;
    const char* name;
    bool view;
  };
  const Case cases[] = {
      {"editor", true, "editor", true},
      {"another view type", true, "settings", false},
      {"no name", true, nullptr, false},
      {"plug-in without an editor", false, "editor", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewInstance inst(true, {c.editor, false});
    // References() adds a reference and gives it back, so reading the count leaves it as it was.
    const uint32 before = inst.References();
    // Called directly because the CreateView helper passes the editor name and could not try the
    // others, null among them.
    IPlugView* view = static_cast<IEditController*>(inst.plug)->createView(c.name);
    EXPECT_EQ(view != nullptr, c.view);
    if (view != nullptr) {
      EXPECT_EQ(inst.References(), before + 1) << "the view holds the plug-in";
      void* obj = nullptr;
      // A successful queryInterface hands out a reference of its own; it is given back below, else
      // the view's release would not reach 0.
      ASSERT_EQ(view->queryInterface(IPlugView::kIID.Data(), &obj), kResultOk);
      EXPECT_EQ(obj, view);
      static_cast<IPlugView*>(obj)->release();
      // Reaching 0 ends the view, which must also drop its hold on the plug-in; the destructor of
      // ViewInstance expects that count to reach 0 as well.
      EXPECT_EQ(view->release(), 0u);
      EXPECT_EQ(inst.References(), before);
    }
  }
}

TEST_F(IPlugVST3View, SizesAndLimitsFollowTheConfiguration)
{
  ViewInstance inst(true);
  IPlugView* view = inst.CreateView();
  ASSERT_NE(view, nullptr);
  for (const char* type : {"X11EmbedWindowID", "HWND", "NSView", "WaylandSurfaceID", ""}) {
    // Both sides are booleans, so one line demands a yes for the X11 name and a no for the others,
    // the empty name included.
    EXPECT_EQ(view->isPlatformTypeSupported(type) == kResultTrue, std::string(type) == "X11EmbedWindowID") << type;
  }
  EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
  EXPECT_EQ(view->canResize(), kResultFalse) << "plugHostResize is off, whatever sizes the plug-in would accept";

  ViewRect size{};
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 600);
  EXPECT_EQ(size.getHeight(), 400);
  EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);

  // The editor's own scale multiplies the screen's.
  inst.plug->SetEditorSize(500, 300, 1.5f);
  // 500 x 1.5 = 750 and 300 x 1.5 = 450, with the screen's scale being 1 without a display.
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.getWidth(), 750);
  EXPECT_EQ(size.getHeight(), 450);

  struct Case {
    const char* what;
    ViewRect in;
    ViewRect out;
  };
  // Limits 300..2400 x 200..1600 logical, at draw scale 1.5.
  const Case cases[] = {
      {"inside", {0, 0, 900, 600}, {0, 0, 900, 600}},
      {"too small", {10, 20, 110, 70}, {10, 20, 460, 320}},
      {"too large", {0, 0, 5000, 3000}, {0, 0, 3600, 2400}},
      {"negative", {0, 0, -5, -5}, {0, 0, 450, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewRect r = c.in;
    // The rectangle is corrected in place and the answer is kResultTrue even when it had to
    // change. Left and top stay put and only right and bottom move: {10, 20, 110, 70} is 100 x 50,
    // the least is 300 x 1.5 = 450 by 200 x 1.5 = 300, so right becomes 460 and bottom 320.
    ASSERT_EQ(view->checkSizeConstraint(&r), kResultTrue);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
  }
  EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);

  // A size from the host is remembered in logical units, within the limits.
  ViewRect host{0, 0, 1200, 900};
  // 1200 / 1.5 = 800 and 900 / 1.5 = 600.
  ASSERT_EQ(view->onSize(&host), kResultOk);
  EXPECT_EQ(inst.plug->GetEditorWidth(), 800);
  EXPECT_EQ(inst.plug->GetEditorHeight(), 600);
  ViewRect tiny{0, 0, 30, 30};
  // 30 / 1.5 = 20 lies under both minimums, so width and height are raised to 300 and 200.
  ASSERT_EQ(view->onSize(&tiny), kResultOk);
  EXPECT_EQ(inst.plug->GetEditorWidth(), 300);
  EXPECT_EQ(inst.plug->GetEditorHeight(), 200);
  view->release();

  // Host resizing is fixed by the configuration at construction, so it takes a second plug-in to
  // see the other answer.
  ViewInstance resizable(true, {true, true});
  IPlugView* other = resizable.CreateView();
  EXPECT_EQ(other->canResize(), kResultTrue);
  other->release();
}

TEST_F(IPlugVST3View, AttachFailsCleanly)
{
  struct Case {
    const char* what;
    bool contextRunLoop;
    bool frame;
    bool frameRunLoop;
    const char* type;
    void* parent;
    tresult expected;
  };
  void* const someWindow = reinterpret_cast<void*>(0x1234);
  const Case cases[] = {
      {"no run loop anywhere", false, true, false, "X11EmbedWindowID", someWindow, kResultFalse},
      {"no frame, no context run loop", false, false, false, "X11EmbedWindowID", someWindow, kResultFalse},
      {"no display", false, true, true, "X11EmbedWindowID", someWindow, kResultFalse},
      {"no display, context run loop", true, false, false, "X11EmbedWindowID", someWindow, kResultFalse},
      {"another platform", false, true, true, "HWND", someWindow, kInvalidArgument},
      {"no parent", false, true, true, "X11EmbedWindowID", nullptr, kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewInstance inst(c.contextRunLoop);
    HostFrame frame(c.frameRunLoop);
    IPlugView* view = inst.CreateView();
    ASSERT_NE(view, nullptr);
    if (c.frame) {
      ASSERT_EQ(view->setFrame(&frame), kResultOk);
    }
    // Counted before attached, as the context may already hold one idle timer; a failed attach
    // must leave that number unchanged.
    const std::size_t contextTimers = inst.host.mTimers.size();
    EXPECT_EQ(view->attached(c.parent, c.type), c.expected);
    EXPECT_EQ(view->removed(), kResultFalse) << "nothing to remove";
    // Checked while the frame is still set, so attached itself must leave no descriptor handler
    // behind. Timers are counted only after setFrame(nullptr), because a frame with a run loop may
    // carry the idle timer until then.
    EXPECT_EQ(frame.Handlers(), 0u);
    EXPECT_EQ(inst.host.mTimers.size(), contextTimers) << "the context keeps its idle timer";
    view->setFrame(nullptr);
    EXPECT_EQ(frame.Timers(), 0u) << "no handler or timer left behind";
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(frame.mRefs, 1) << "every reference to the frame given back";
  }
}

// Ardour 7 offers no run loop on its context: the plug-in's idle work (OnIdle, the latency
// report) runs only on the run loop a view's frame lends it, and stops when the view goes.
TEST_F(IPlugVST3View, FrameRunLoopCarriesTheIdleTimerWhileTheViewLendsIt)
{
  ViewInstance inst(false);
  EXPECT_FALSE(inst.plug->HasIdleTimer());
  static_cast<IAudioProcessor*>(inst.plug)->getLatencySamples(); // the host has read 0
  inst.plug->SetLatency(64);

  HostFrame frame;
  IPlugView* view = inst.CreateView();
  ASSERT_EQ(view->setFrame(&frame), kResultOk);
  EXPECT_TRUE(inst.plug->HasIdleTimer());
  ASSERT_EQ(frame.TimerIntervals(), std::vector<linux_ui::TimerInterval>{20});
  // At one call every 20 ms two idles need about 40 ms; the 2000 ms is only a ceiling for a slow
  // machine.
  frame.RunUntil([&] { return inst.plug->mIdles >= 2; }, 2000);
  EXPECT_GE(inst.plug->mIdles, 2);
  // At least two idles have run and yet there is one restart: the latency change is reported once,
  // not on every idle.
  ASSERT_EQ(inst.handler.mRestarts.size(), 1u);
  EXPECT_EQ(inst.handler.mRestarts[0], IComponentHandler::kLatencyChanged);

  ASSERT_EQ(view->setFrame(nullptr), kResultOk);
  EXPECT_FALSE(inst.plug->HasIdleTimer());
  EXPECT_EQ(frame.Timers(), 0u);
  const int idles = inst.plug->mIdles;
  frame.RunFor(60);
  EXPECT_EQ(inst.plug->mIdles, idles);

  // A view released without setFrame(null) takes the timer back too.
  ASSERT_EQ(view->setFrame(&frame), kResultOk);
  EXPECT_EQ(frame.Timers(), 1u);
  EXPECT_EQ(view->release(), 0u);
  EXPECT_EQ(frame.Timers(), 0u);
  EXPECT_EQ(frame.mRefs, 1);
}

TEST_F(IPlugVST3View, ContextRunLoopKeepsTheIdleTimer)
{
  ViewInstance inst(true);
  // The timer is there as soon as the plug-in is initialized, before a view exists.
  ASSERT_EQ(inst.host.mTimers.size(), 1u);
  HostFrame frame;
  IPlugView* view = inst.CreateView();
  ASSERT_EQ(view->setFrame(&frame), kResultOk);
  EXPECT_EQ(frame.Timers(), 0u) << "one idle timer, on the context's run loop";
  ASSERT_EQ(view->setFrame(nullptr), kResultOk);
  EXPECT_EQ(inst.host.mTimers.size(), 1u);
  view->release();
}

} // namespace
