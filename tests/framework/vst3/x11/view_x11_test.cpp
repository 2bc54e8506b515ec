// The editor view's window on a real X server: a test host makes a top-level window, attaches the
// view with a recording client, and drives it with XTest as a user would. Each test program
// runs its own Xvfb.
#include <signal.h>

#include <cerrno>
#include <memory>

#include <gtest/gtest.h>

#include "framework/vst3/iplug_vst3_view.h"
#include "tests/framework/vst3/poll_run_loop.h"
#include "tests/framework/vst3/view_plug.h"
#include "tests/support/stub_programs.h"
#include "tests/support/x11_test_host.h"
#include "tests/support/xvfb_server.h"

// After gtest: X.h defines None, a name gtest uses.
#include <X11/X.h>
#include <X11/keysym.h>

namespace {

using namespace vst3;
using namespace vst3::testing;
using kestrane::testing::X11TestHost;

const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new kestrane::testing::XvfbEnvironment);

// What the view did to its client.
struct Record {
  int opens = 0;
  int closes = 0;
  int ticks = 0;
  std::vector<ViewEvent> events;
  std::vector<PixelRect> draws;
  std::vector<float> drawScales;
  struct Resize {
    int w, h;
    float scale;
  };
  std::vector<Resize> resizes;
  ViewHost* host = nullptr;
  std::uint32_t color = 0x3366CC;
};

class RecordingClient final : public ViewClient {
public:
  explicit RecordingClient(Record& r)
      : mR(r)
  {
  }
  bool Open(ViewHost& host) override
  {
    ++mR.opens;
    mR.host = &host;
    return true;
  }
  void Close() override
  {
    ++mR.closes;
    mR.host = nullptr;
  }
  void OnEvent(const ViewEvent& e) override { mR.events.push_back(e); }
  void OnTick() override { ++mR.ticks; }
  void Draw(cairo_t* cr, const PixelRect& dirty, float scale) override
  {
    mR.draws.push_back(dirty);
    mR.drawScales.push_back(scale);
    cairo_set_source_rgb(cr, ((mR.color >> 16) & 0xFF) / 255.0, ((mR.color >> 8) & 0xFF) / 255.0,
                         (mR.color & 0xFF) / 255.0);
    cairo_paint(cr);
  }
  void OnResize(int w, int h, float scale) override { mR.resizes.push_back({w, h, scale}); }

private:
  Record& mR;
};

// A host window, an instance in an Ardour-like host (no context run loop), and a frame.
class ViewOnX11 : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(mX.Ok()) << "no display";
    mX.SetXftDpi(0);
  }
  // The view (with the recording client) attached to a fresh top-level window.
  void Attach(int dpi = 0)
  {
    mX.SetXftDpi(dpi);
    mTop = mX.CreateTopLevel(1400, 1000);
    // The pointer waits beside where the editor will be, so no crossing happens by accident.
    mX.MovePointer(mTop, 1390, 990);
    mView = new iplug::IPlugVST3View(*mInst.plug, std::make_unique<RecordingClient>(mRecord));
    ASSERT_EQ(mView->setFrame(&mFrame), kResultOk);
    ASSERT_EQ(mView->getSize(&mSize), kResultOk);
    ASSERT_EQ(mView->attached(reinterpret_cast<void*>(mTop), kPlatformTypeX11EmbedWindowID), kResultOk);
    const auto children = mX.Children(mTop);
    ASSERT_EQ(children.size(), 1u);
    mChild = children[0];
  }
  void TearDown() override
  {
    if (mView != nullptr) {
      mView->removed();
      mView->setFrame(nullptr);
      EXPECT_EQ(mView->release(), 0u);
    }
    EXPECT_EQ(mFrame.Handlers(), 0u);
    EXPECT_EQ(mFrame.Timers(), 0u);
    if (mTop != 0) {
      mX.Destroy(mTop);
    }
    mX.SetXftDpi(0);
  }
  bool RunUntil(const std::function<bool()>& done) { return mFrame.RunUntil(done, 10000); }
  // The view's drawing and resizing travel on its own connection: the server shows them a moment
  // later, so what the test host reads is waited for.
  bool PixelBecomes(int x, int y, std::uint32_t color)
  {
    return RunUntil([&] { return mX.PixelAt(mChild, x, y) == color; });
  }
  bool SizeBecomes(int w, int h)
  {
    return RunUntil([&] {
      const auto g = mX.GeometryOf(mChild);
      return g.width == w && g.height == h;
    });
  }
  // Runs until the client has seen n events in all.
  bool EventsUntil(std::size_t n)
  {
    return RunUntil([&] { return mRecord.events.size() >= n; });
  }

  X11TestHost mX;
  ViewInstance mInst{false};
  HostFrame mFrame;
  Record mRecord;
  iplug::IPlugVST3View* mView = nullptr;
  ViewRect mSize{};
  unsigned long mTop = 0;
  unsigned long mChild = 0;
};

TEST_F(ViewOnX11, AttachMapsAChildAtGetSizeAndRemovedLeavesNothing)
{
  struct Case {
    int dpi;
    float scale;
    int w, h;
  };
  const Case cases[] = {{0, 1.0f, 600, 400}, {192, 2.0f, 1200, 800}, {144, 1.5f, 900, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Xft.dpi " << c.dpi);
    Attach(c.dpi);
    EXPECT_EQ(mSize.getWidth(), c.w);
    EXPECT_EQ(mSize.getHeight(), c.h);
    const auto g = mX.GeometryOf(mChild);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, c.w);
    EXPECT_EQ(g.height, c.h);
    EXPECT_TRUE(g.viewable);
    ASSERT_NE(mRecord.host, nullptr);
    EXPECT_EQ(mRecord.host->GetScreenScale(), c.scale);
    EXPECT_EQ(mRecord.host->GetDrawScale(), c.scale);
    EXPECT_EQ(mRecord.host->GetLogicalWidth(), 600);
    EXPECT_EQ(mFrame.Handlers(), 1u) << "the X connection's descriptor";
    auto intervals = mFrame.TimerIntervals();
    std::sort(intervals.begin(), intervals.end());
    EXPECT_EQ(intervals, (std::vector<linux_ui::TimerInterval>{16, 20})) << "frame timer and idle timer";
    EXPECT_TRUE(mView->IsAttached());

    // The whole window is drawn, by the client, at the draw scale.
    ASSERT_TRUE(RunUntil([&] { return !mRecord.draws.empty(); }));
    EXPECT_EQ(mRecord.draws[0], (PixelRect{0, 0, c.w, c.h}));
    EXPECT_EQ(mRecord.drawScales[0], c.scale);
    EXPECT_TRUE(PixelBecomes(c.w / 2, c.h / 2, mRecord.color));
    EXPECT_TRUE(PixelBecomes(c.w - 1, c.h - 1, mRecord.color));
    EXPECT_TRUE(RunUntil([&] { return mRecord.ticks >= 2; })) << "the frame timer ticks the client";
    EXPECT_EQ(mRecord.draws.size(), 1u) << "the first exposure joined the first paint";

    EXPECT_EQ(mView->attached(reinterpret_cast<void*>(mTop), kPlatformTypeX11EmbedWindowID), kResultFalse)
        << "attached twice";
    ASSERT_EQ(mView->removed(), kResultOk);
    EXPECT_FALSE(mView->IsAttached());
    EXPECT_EQ(mRecord.closes, mRecord.opens);
    EXPECT_TRUE(mX.Children(mTop).empty());
    EXPECT_FALSE(mX.Exists(mChild));
    EXPECT_EQ(mFrame.Handlers(), 0u);
    EXPECT_EQ(mFrame.Timers(), 0u) << "frame timer gone, idle timer back from the frame";
    EXPECT_EQ(mView->removed(), kResultFalse);

    // The same view attaches again, then goes without removed(): the last release cleans up.
    ASSERT_EQ(mView->attached(reinterpret_cast<void*>(mTop), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(mX.Children(mTop).size(), 1u);
    EXPECT_EQ(mView->release(), 0u);
    mView = nullptr;
    EXPECT_TRUE(mX.Children(mTop).empty());
    EXPECT_EQ(mFrame.Handlers(), 0u);
    EXPECT_EQ(mFrame.Timers(), 0u);
    EXPECT_EQ(mFrame.mRefs, 1) << "every reference to the frame given back";
    mX.Destroy(mTop);
    mTop = 0;
    mRecord = Record{};
  }
}

// Compact form of what arrived: type, position, button and held buttons.
std::string Describe(const ViewEvent& e)
{
  std::ostringstream s;
  switch (e.type) {
  case ViewEvent::Type::kButtonDown:
    s << "down";
    break;
  case ViewEvent::Type::kButtonUp:
    s << "up";
    break;
  case ViewEvent::Type::kMotion:
    s << "move";
    break;
  case ViewEvent::Type::kWheel:
    s << "wheel " << e.wheel;
    break;
  case ViewEvent::Type::kEnter:
    s << "enter";
    break;
  case ViewEvent::Type::kLeave:
    s << "leave";
    break;
  case ViewEvent::Type::kKeyDown:
    s << "key " << static_cast<int>(e.key) << " '" << e.text << "'";
    return s.str();
  }
  s << " " << e.x << "," << e.y;
  if (e.button != ViewButton::kNone) {
    s << " b" << static_cast<int>(e.button);
  }
  s << (e.mods.left ? " L" : "") << (e.mods.right ? " R" : "") << (e.mods.shift ? " S" : "");
  return s.str();
}

std::vector<std::string> Describe(const std::vector<ViewEvent>& events)
{
  std::vector<std::string> out;
  for (const ViewEvent& e : events) {
    out.push_back(Describe(e));
  }
  return out;
}

TEST_F(ViewOnX11, PointerInputArrivesInLogicalCoordinatesAndADragKeepsIt)
{
  Attach(192); // 1200 x 800 pixels, logical = pixels / 2
  mX.MovePointer(mChild, 100, 60);
  ASSERT_TRUE(EventsUntil(2));
  mX.Button(Button1, true);
  ASSERT_TRUE(EventsUntil(3));
  // Dragged past the window's right and bottom edges: still ours while the button is held.
  mX.MovePointer(mChild, 1300, 900);
  ASSERT_TRUE(EventsUntil(4));
  mX.Button(Button1, false);
  ASSERT_TRUE(EventsUntil(6));
  mX.MovePointer(mChild, 300, 200);
  ASSERT_TRUE(EventsUntil(8));
  mX.Click(Button4);
  mX.Click(Button5);
  mX.Click(Button3);
  ASSERT_TRUE(EventsUntil(12));
  EXPECT_EQ(mView->onWheel(2.5f), kResultTrue);
  EXPECT_EQ(Describe(mRecord.events), (std::vector<std::string>{
                                          "enter 50,30",
                                          "move 50,30",
                                          "down 50,30 b1 L",
                                          "leave 650,450 L", // the pointer left; the drag goes on
                                          "move 650,450 L",
                                          "up 650,450 b1 L",
                                          "enter 150,100",
                                          "move 150,100",
                                          "wheel 1 150,100",
                                          "wheel -1 150,100",
                                          "down 150,100 b3 R",
                                          "up 150,100 b3 R",
                                          "wheel 2.5 150,100",
                                      }));
}

TEST_F(ViewOnX11, KeysArriveFromTheWindowWhileTheEditorHoldsTheFocus)
{
  Attach();
  // The pointer rests outside the editor, so only the focus can bring keys to it.
  auto keys = [&] {
    std::vector<const ViewEvent*> out;
    for (const ViewEvent& e : mRecord.events) {
      if (e.type == ViewEvent::Type::kKeyDown) {
        out.push_back(&e);
      }
    }
    return out;
  };
  mX.MovePointer(mTop, 1300, 900);
  mX.TypeKey(XK_a);
  mFrame.RunFor(100);
  EXPECT_TRUE(keys().empty());

  mRecord.host->TakeKeyboardFocus();
  struct Key {
    unsigned long keysym;
    bool shift;
    std::string expected;
  };
  const Key typed[] = {
      {XK_Escape, false, "key 1 ''"},   {XK_Left, false, "key 2 ''"},      {XK_Right, false, "key 3 ''"},
      {XK_Up, false, "key 4 ''"},       {XK_Down, false, "key 5 ''"},      {XK_Return, false, "key 6 ''"},
      {XK_KP_Enter, false, "key 6 ''"}, {XK_BackSpace, false, "key 7 ''"}, {XK_Delete, false, "key 8 ''"},
      {XK_a, false, "key 0 'a'"},       {XK_a, true, "key 0 'A'"},         {XK_1, true, "key 0 '!'"},
      {XK_space, false, "key 0 ' '"},
  };
  std::vector<std::string> expected;
  for (const Key& k : typed) {
    mX.TypeKey(k.keysym, k.shift);
    expected.push_back(k.expected);
  }
  ASSERT_TRUE(RunUntil([&] { return keys().size() >= expected.size(); }));
  std::vector<std::string> got;
  for (const ViewEvent* e : keys()) {
    got.push_back(Describe(*e));
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(keys()[10]->mods.shift);
  EXPECT_FALSE(keys()[9]->mods.shift);

  mRecord.host->ReleaseKeyboardFocus();
  mX.TypeKey(XK_b);
  mFrame.RunFor(100);
  EXPECT_EQ(keys().size(), expected.size()) << "the host's window has the keys again";
}

TEST_F(ViewOnX11, ExposedAndInvalidatedRegionsAreRedrawnAndNothingElse)
{
  Attach(192);
  ASSERT_TRUE(PixelBecomes(0, 0, 0x3366CC));
  mRecord.draws.clear();
  mRecord.color = 0xCC3322;
  // Logical (10.5, 20) 30 x 40 at scale 2: the pixels it touches.
  mRecord.host->Invalidate(10.5f, 20.0f, 30.0f, 40.0f);
  ASSERT_TRUE(RunUntil([&] { return !mRecord.draws.empty(); }));
  EXPECT_EQ(mRecord.draws, (std::vector<PixelRect>{{21, 40, 60, 80}}));
  EXPECT_TRUE(PixelBecomes(21, 40, 0xCC3322u));
  EXPECT_EQ(mX.PixelAt(mChild, 80, 119), 0xCC3322u);
  EXPECT_EQ(mX.PixelAt(mChild, 81, 40), 0x3366CCu) << "outside the region";
  EXPECT_EQ(mX.PixelAt(mChild, 20, 40), 0x3366CCu);

  // A window of the host passing over the editor exposes what it covered.
  mRecord.draws.clear();
  const unsigned long cover = mX.CreateTopLevel(200, 100);
  mX.Destroy(cover);
  ASSERT_TRUE(RunUntil([&] { return !mRecord.draws.empty(); }));
  EXPECT_EQ(mRecord.draws.back(), (PixelRect{0, 0, 200, 100}));

  mRecord.host->SetCursorHidden(true);
  mRecord.host->SetCursorHidden(false);
  mFrame.RunFor(30);
  EXPECT_TRUE(mView->IsAttached());
}

TEST_F(ViewOnX11, AResizeGoesThroughTheHostAndHappensInOnSize)
{
  Attach();
  // The paint of the new size may come before the server reports the size: counted from here.
  mRecord.draws.clear();
  ASSERT_TRUE(mRecord.host->RequestResize(800, 500));
  ASSERT_EQ(mFrame.mResizeRequests.size(), 1u);
  EXPECT_EQ(mFrame.mResizeRequests[0].getWidth(), 800);
  EXPECT_EQ(mFrame.mResizeRequests[0].getHeight(), 500);
  EXPECT_TRUE(SizeBecomes(800, 500));
  ASSERT_EQ(mRecord.resizes.size(), 1u);
  EXPECT_EQ(mRecord.resizes[0].w, 800);
  EXPECT_EQ(mRecord.resizes[0].h, 500);
  EXPECT_EQ(mInst.plug->GetEditorWidth(), 800);
  ASSERT_TRUE(RunUntil([&] { return !mRecord.draws.empty(); }));
  EXPECT_EQ(mRecord.draws[0], (PixelRect{0, 0, 800, 500})) << "all of the new size is drawn";

  // Requests stay within the configured limits.
  ASSERT_TRUE(mRecord.host->RequestResize(10000, 10));
  EXPECT_EQ(mFrame.mResizeRequests.back().getWidth(), 2400);
  EXPECT_EQ(mFrame.mResizeRequests.back().getHeight(), 200);
  ASSERT_TRUE(SizeBecomes(2400, 200));

  // A host that refuses leaves the window as it was.
  mFrame.mAcceptResize = false;
  EXPECT_FALSE(mRecord.host->RequestResize(700, 700));
  mFrame.RunFor(30);
  const auto g = mX.GeometryOf(mChild);
  EXPECT_EQ(g.width, 2400);
  EXPECT_EQ(g.height, 200);
  EXPECT_EQ(mRecord.resizes.size(), 2u);
}

TEST_F(ViewOnX11, DialogsAnswerOnTheFrameTimerAndEndWithTheView)
{
  // The dialog program answers a path, or sleeps when asked to.
  kestrane::testing::StubPrograms stubs("view-dialogs");
  stubs.Install("zenity");
  stubs.Set("zenity.answer", "/models/amp.qor\n");

  Attach();
  std::vector<std::string> answers;
  mRecord.host->GetDialogs().PromptForFile(HostDialogs::FileAction::kOpen, "/models", "qor",
                                           [&](const std::string& path) { answers.push_back(path); });
  ASSERT_TRUE(RunUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<std::string>{"/models/amp.qor"});
  const auto calls = stubs.Calls("zenity");
  ASSERT_EQ(calls.size(), 1u);
  std::string all;
  for (const std::string& argument : calls[0].second)
    all += argument + "\n";
  EXPECT_NE(all.find("--attach=" + std::to_string(mTop) + "\n"), std::string::npos)
      << "above the host's window: " << all;

  // Removing the view ends a dialog that still runs; its answer never arrives.
  stubs.Set("zenity.sleep", "60");
  stubs.ClearCalls();
  mRecord.host->GetDialogs().ShowMessageBox("text", "caption", HostDialogs::Buttons::kOK,
                                            [&](HostDialogs::Answer) { answers.push_back("answer"); });
  ASSERT_TRUE(RunUntil([&] { return !stubs.Calls("zenity").empty(); }));
  const pid_t pid = stubs.Calls("zenity")[0].first;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(mView->removed(), kResultOk);
  EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "the dialog ended with the view";
  EXPECT_EQ(answers.size(), 1u);
}

// A host window of a visual the editor cannot draw on (32 bits with alpha) gets a child of a
// 24-bit visual of its own, drawn as usual.
TEST_F(ViewOnX11, AHostWindowWithAnAlphaChannelGetsAnOpaqueChild)
{
  mTop = mX.CreateTopLevel(800, 600, 32);
  ASSERT_NE(mTop, 0u) << "the test server offers no 32-bit visual";
  mView = new iplug::IPlugVST3View(*mInst.plug, std::make_unique<RecordingClient>(mRecord));
  ASSERT_EQ(mView->setFrame(&mFrame), kResultOk);
  ASSERT_EQ(mView->attached(reinterpret_cast<void*>(mTop), kPlatformTypeX11EmbedWindowID), kResultOk);
  const auto children = mX.Children(mTop);
  ASSERT_EQ(children.size(), 1u);
  mChild = children[0];
  EXPECT_TRUE(PixelBecomes(300, 200, mRecord.color));
}

TEST_F(ViewOnX11, AHostWindowThatIsGoneFailsTheCallNotTheHost)
{
  mTop = mX.CreateTopLevel(800, 600);
  mView = new iplug::IPlugVST3View(*mInst.plug, std::make_unique<RecordingClient>(mRecord));
  ASSERT_EQ(mView->setFrame(&mFrame), kResultOk);
  // No such window: the X error is caught, the process goes on.
  EXPECT_EQ(mView->attached(reinterpret_cast<void*>(0x3FFFFFF), kPlatformTypeX11EmbedWindowID), kResultFalse);
  EXPECT_EQ(mFrame.Handlers(), 0u);
  EXPECT_EQ(mRecord.opens, 0);

  // The host destroys its window under an attached view, which then goes as usual.
  ASSERT_EQ(mView->attached(reinterpret_cast<void*>(mTop), kPlatformTypeX11EmbedWindowID), kResultOk);
  mX.Destroy(mTop);
  mTop = 0;
  mFrame.RunFor(50);
  ViewRect size{0, 0, 700, 500};
  EXPECT_EQ(mView->onSize(&size), kResultOk);
  EXPECT_EQ(mView->removed(), kResultOk);
  EXPECT_EQ(mFrame.Handlers(), 0u);
}

} // namespace
