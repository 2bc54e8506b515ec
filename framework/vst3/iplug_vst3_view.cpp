/*
 * Runs the plug-in's editor inside an X11 window that the host provides. setFrame keeps the host's
 * frame and its run loop. attached then creates a child window, registers a RunLoopTarget with the
 * run loop and opens the client. From there the run loop drives everything: its callbacks hand
 * window events to the client and repaint. Sizes are remembered in the plug-in in logical units
 * and become pixels through GetDrawScale. removed, a failed attached and the destructor share
 * _Teardown as their way back.
 */
#include "framework/vst3/iplug_vst3_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

#include "framework/vst3/iplug_vst3.h"
#include "framework/vst3/vst3_util.h"

namespace iplug {

using namespace vst3;

namespace {

// Largest logical side when the configuration sets no limit (X windows stop at 32767 pixels).

// Keeps the view alive across a callback that may end in the host releasing it.
class SelfReference {
public:
  explicit SelfReference(FUnknown& self)
      : mSelf(self)
  {
    // Taken before the callback starts, because the host may give up its own reference during it.
    mSelf.addRef();
  }
  ~SelfReference() { mSelf.release(); }
  SelfReference(const SelfReference&) = delete;
  SelfReference& operator=(const SelfReference&) = delete;

private:
  FUnknown& mSelf;
};

} // namespace

// Stands in for the view at the host's run loop, with a reference count of its own. A host that
// keeps the target after unregistering therefore does not keep the view alive. mView is a plain
// pointer that Detach clears, and both callbacks test it.
class IPlugVST3View::RunLoopTarget final : public linux_ui::IEventHandler, public linux_ui::ITimerHandler {
public:
  explicit RunLoopTarget(IPlugVST3View& view)
      : mView(&view)
  {
  }
  void Detach() { mView = nullptr; }

  tresult queryInterface(const TUID iid, void** obj) override
  {
    if (obj == nullptr) {
      return kInvalidArgument;
    }
    *obj = nullptr;
    // FUnknown is inherited twice here, so the cast has to name one base. Using the same base each
    // time gives callers one pointer to compare for object identity.
    if (FUnknown::kIID.Matches(iid) || linux_ui::IEventHandler::kIID.Matches(iid)) {
      *obj = static_cast<linux_ui::IEventHandler*>(this);
    } else if (linux_ui::ITimerHandler::kIID.Matches(iid)) {
      *obj = static_cast<linux_ui::ITimerHandler*>(this);
    }
    if (*obj == nullptr) {
      return kNoInterface;
    }
    addRef();
    return kResultOk;
  }
  uint32 addRef() override { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32 release() override
  {
    // fetch_sub returns the count before the subtraction: with one reference left it returns 1,
    // left becomes 0 and the object goes. The acquire-release order makes the other threads' last
    // writes visible before the delete.
    const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  void onFDIsSet(linux_ui::FileDescriptor) override
  {
    if (mView != nullptr) {
      mView->_OnConnectionReadable();
    }
  }
  void onTimer() override
  {
    if (mView != nullptr) {
      mView->_OnFrameTimer();
    }
  }

private:
  ~RunLoopTarget() = default;

  // Starts at 1 for the view that creates it; _Teardown gives that reference back.
  std::atomic<uint32> mRefCount{1};
  IPlugVST3View* mView;
};

IPlugVST3View::IPlugVST3View(IPlugVST3& plug, std::unique_ptr<ViewClient> client)
    : mPlug(plug)
    , mClient(std::move(client))
{
  // The view uses mPlug until its destructor ends, so it holds a reference for its whole life.
  mPlug.addRef();
}

IPlugVST3View::~IPlugVST3View()
{
  // The order matters. The client closes while its window still exists, then the frame goes. The
  // client is destroyed explicitly because member destruction would come only after
  // mPlug.release(), which may delete the plug-in.
  _Teardown();
  _DropFrame();
  mClient.reset();
  mPlug.release();
}

// ---- FUnknown ---------------------------------------------------------------------------------

tresult IPlugVST3View::queryInterface(const TUID iid, void** obj)
{
  if (obj == nullptr) {
    return kInvalidArgument;
  }
  void* found = nullptr;
  if (FUnknown::kIID.Matches(iid) || IPlugView::kIID.Matches(iid)) {
    found = static_cast<IPlugView*>(this);
  }
  *obj = found;
  if (found == nullptr) {
    return kNoInterface;
  }
  addRef();
  return kResultOk;
}

uint32 IPlugVST3View::addRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 IPlugVST3View::release()
{
  const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    delete this;
  }
  return left;
}

// ---- Sizes ------------------------------------------------------------------------------------

void IPlugVST3View::_EnsureScreenScale()
{
  // Zero means not read yet. Reading on demand serves hosts that ask for a size before they attach
  // the view.
  if (mScreenScale <= 0.0f) {
    mScreenScale = X11ChildWindow::QueryScreenScale();
  }
}

// Pixels per logical unit. A factor that is not positive counts as 1: screen scale 1.5 with editor
// scale 2 gives 3, and an unread screen scale with editor scale 2 gives 2. Being const, it cannot
// read the screen itself, so the size methods call _EnsureScreenScale first.
float IPlugVST3View::GetDrawScale() const
{
  const float editorScale = mPlug.GetEditorScale() > 0.0f ? mPlug.GetEditorScale() : 1.0f;
  return (mScreenScale > 0.0f ? mScreenScale : 1.0f) * editorScale;
}

int IPlugVST3View::GetLogicalWidth() const { return mPlug.GetEditorWidth(); }

int IPlugVST3View::GetLogicalHeight() const { return mPlug.GetEditorHeight(); }

int IPlugVST3View::_Physical(int logical) const { return WindowPixels(logical, GetDrawScale()); }

tresult IPlugVST3View::getSize(ViewRect* size)
{
  return Guarded([&] {
    if (size == nullptr) {
      return kInvalidArgument;
    }
    _EnsureScreenScale();
    *size = ViewRect{0, 0, _Physical(GetLogicalWidth()), _Physical(GetLogicalHeight())};
    return kResultOk;
  });
}

tresult IPlugVST3View::canResize() { return mPlug.GetConfig().plugHostResize ? kResultTrue : kResultFalse; }

tresult IPlugVST3View::checkSizeConstraint(ViewRect* rect)
{
  return Guarded([&] {
    if (rect == nullptr) {
      return kInvalidArgument;
    }
    _EnsureScreenScale();
    const EditorSizeLimits limits = GetEditorSizeLimits(mPlug.GetConfig());
    // The limits are logical and the rectangle is in pixels, so the limits are converted before
    // clamping. Only right and bottom move: a rectangle from 10 to 210 that must be at least 300
    // wide ends at 310.
    const int w = std::clamp(rect->getWidth(), _Physical(limits.minWidth), _Physical(limits.maxWidth));
    const int h = std::clamp(rect->getHeight(), _Physical(limits.minHeight), _Physical(limits.maxHeight));
    rect->right = rect->left + w;
    rect->bottom = rect->top + h;
    return kResultTrue;
  });
}

tresult IPlugVST3View::onSize(ViewRect* newSize)
{
  return Guarded([&] {
    if (newSize == nullptr) {
      return kInvalidArgument;
    }
    _EnsureScreenScale();
    // X11 refuses windows with a zero side, so an empty or inverted rectangle becomes one pixel.
    const int w = std::max(newSize->getWidth(), 1);
    const int h = std::max(newSize->getHeight(), 1);
    const float scale = GetDrawScale();
    // The window takes whatever the host gives it; the size remembered for the next opening
    // stays within the limits.
    const EditorSizeLimits limits = GetEditorSizeLimits(mPlug.GetConfig());
    // At scale 1.5, 1000 pixels give 666.67, so 667 logical units. With a minimum of 700 the
    // client and the plug-in get 700, while the window keeps its 1000 pixels.
    const int logicalW = std::clamp(static_cast<int>(std::lround(w / scale)), limits.minWidth, limits.maxWidth);
    const int logicalH = std::clamp(static_cast<int>(std::lround(h / scale)), limits.minHeight, limits.maxHeight);
    mPlug.SetEditorSize(logicalW, logicalH, mPlug.GetEditorScale());
    if (mWindow != nullptr) {
      mWindow->Resize(w, h);
      if (mClientOpen) {
        mClient->OnResize(logicalW, logicalH, scale);
      }
    }
    return kResultOk;
  });
}

// Only asks the host. Neither the window nor the stored size changes here; that happens in onSize
// when the host calls it. False means there is no frame or the host declined.
bool IPlugVST3View::RequestResize(int logicalWidth, int logicalHeight)
{
  if (mFrame == nullptr) {
    return false;
  }
  const EditorSizeLimits limits = GetEditorSizeLimits(mPlug.GetConfig());
  ViewRect rect{0, 0, _Physical(std::clamp(logicalWidth, limits.minWidth, limits.maxWidth)),
                _Physical(std::clamp(logicalHeight, limits.minHeight, limits.maxHeight))};
  // The host may call back into this view, onSize included, before resizeView returns.
  SelfReference keep(*static_cast<IPlugView*>(this));
  return mFrame->resizeView(this, &rect) == kResultOk;
}

// ---- Frame and attachment ---------------------------------------------------------------------

tresult IPlugVST3View::isPlatformTypeSupported(FIDString type)
{
  return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult IPlugVST3View::setFrame(IPlugFrame* frame)
{
  return Guarded([&] {
    // Setting the same frame again must not take a second reference or restart the idle timer
    // loan.
    if (frame == mFrame) {
      return kResultOk;
    }
    _DropFrame();
    if (frame == nullptr) {
      return kResultOk;
    }
    frame->addRef();
    mFrame = frame;
    void* obj = nullptr;
    // A successful queryInterface already hands over a reference, so mFrameRunLoop needs no
    // addRef; _DropFrame releases it.
    if (frame->queryInterface(linux_ui::IRunLoop::kIID.Data(), &obj) == kResultOk && obj != nullptr) {
      mFrameRunLoop = static_cast<linux_ui::IRunLoop*>(obj);
      _LendIdleTimer();
    }
    return kResultOk;
  });
}

void IPlugVST3View::_DropFrame()
{
  // The loan ends first, while mFrameRunLoop still holds the reference that DropRunLoop's argument
  // relies on.
  _EndIdleTimerLoan();
  Release(mFrameRunLoop);
  Release(mFrame);
}

void IPlugVST3View::_LendIdleTimer()
{
  // Hosts that offer no run loop on their context (Ardour 7) get the idle timer here.
  if (!mLendsIdleTimer && mFrameRunLoop != nullptr) {
    // Remembers only a loan the plug-in accepted, so each accepted UseRunLoop gets exactly one
    // DropRunLoop. After a refusal, attached tries again.
    mLendsIdleTimer = mPlug.UseRunLoop(mFrameRunLoop);
  }
}

void IPlugVST3View::_EndIdleTimerLoan()
{
  // Both _Teardown and _DropFrame come here; the flag keeps the second call from returning the
  // loan twice.
  if (mLendsIdleTimer) {
    mPlug.DropRunLoop(mFrameRunLoop);
    mLendsIdleTimer = false;
  }
}

tresult IPlugVST3View::attached(void* parent, FIDString type)
{
  return Guarded([&] {
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue) {
      return kInvalidArgument;
    }
    // A second attached without removed is refused and leaves the open editor untouched.
    if (mWindow != nullptr) {
      return kResultFalse;
    }
    try {
      if (mFrameRunLoop != nullptr) {
        // mRunLoop owns a separate reference, so a setFrame while attached cannot release the loop
        // that holds the handlers. AcquireContextRunLoop already returns one, hence no addRef in
        // the other branch.
        mFrameRunLoop->addRef();
        mRunLoop = mFrameRunLoop;
      } else {
        mRunLoop = mPlug.AcquireContextRunLoop();
      }
      if (mRunLoop == nullptr) {
        std::cerr << mPlug.GetPluginName() << ": the host offers no run loop, so the editor cannot open\n";
        return kResultFalse;
      }
      // Everything the editor does from here on runs on this thread.
      mPlug.SetGUIThread(std::this_thread::get_id());
      // The previous _Teardown ended the loan, so a view attached again under the same frame must
      // renew it. If the loan from setFrame still stands, this does nothing.
      _LendIdleTimer();

      _EnsureScreenScale();
      std::string error;
      // The host passes an X window ID in the pointer; it is a number and must not be
      // dereferenced.
      const auto window = reinterpret_cast<unsigned long>(parent);
      mWindow = X11ChildWindow::Create(window, _Physical(GetLogicalWidth()), _Physical(GetLogicalHeight()), error);
      if (mWindow == nullptr) {
        std::cerr << mPlug.GetPluginName() << ": the editor cannot open: " << error << "\n";
        _Teardown();
        return kResultFalse;
      }
      mTarget = new RunLoopTarget(*this);
      // The timer is tried only after the event handler was accepted. The two flags record how far
      // this got, so _Teardown unregisters just what was registered.
      mHandlerRegistered = mRunLoop->registerEventHandler(mTarget, mWindow->ConnectionFd()) == kResultOk;
      mTimerRegistered = mHandlerRegistered && mRunLoop->registerTimer(mTarget, kFrameTimerMs) == kResultOk;
      if (!mTimerRegistered) {
        std::cerr << mPlug.GetPluginName() << ": the host's run loop refused the editor's handlers\n";
        _Teardown();
        return kResultFalse;
      }
      mDialogs = std::make_unique<HostDialogs>(mPlug.GetPluginName());
      mDialogs->SetParentWindow(mWindow->TopLevel());
      // If Open returns false or throws, mClientOpen stays false and _Teardown does not call
      // Close.
      mClientOpen = mClient->Open(*this);
      if (!mClientOpen) {
        _Teardown();
        return kResultFalse;
      }
      // The exposure of the new window is already queued: taken in now, it joins the first paint
      // instead of causing a second one.
      _ProcessEvents();
      _Paint();
      return kResultOk;
    } catch (...) {
      _Teardown();
      throw;
    }
  });
}

tresult IPlugVST3View::removed()
{
  return Guarded([&] {
    if (mWindow == nullptr) {
      return kResultFalse;
    }
    _Teardown();
    return kResultOk;
  });
}

// Undoes an attachment from any stage and may run repeatedly. The client closes first, while its
// window and dialogs exist. The handlers leave the run loop before the window goes, since the loop
// watches the window's connection descriptor. The run loop is released after its last use.
void IPlugVST3View::_Teardown()
{
  if (mClientOpen) {
    // Cleared before Close so that a wheel, resize or paint call arriving meanwhile no longer
    // reaches the client.
    mClientOpen = false;
    try {
      mClient->Close();
    } catch (...) {
      // The window goes regardless.
    }
  }
  mDialogs.reset(); // terminates what still runs; completions are dropped
  if (mRunLoop != nullptr) {
    if (mTimerRegistered) {
      mRunLoop->unregisterTimer(mTarget);
    }
    if (mHandlerRegistered) {
      mRunLoop->unregisterEventHandler(mTarget);
    }
  }
  mTimerRegistered = false;
  mHandlerRegistered = false;
  if (mTarget != nullptr) {
    // A host that still holds it (a callback under way) finds it inert.
    mTarget->Detach();
    mTarget->release();
    mTarget = nullptr;
  }
  mWindow.reset();
  Release(mRunLoop);
  // The idle timer leaves with the view: the frame's run loop may stop once the frame's window
  // is closed. A context run loop that holds it keeps it.
  _EndIdleTimerLoan();
  mScreenScale = 0.0f; // read again for the next attachment
}

tresult IPlugVST3View::onFocus(TBool) { return kResultOk; }

// The client gets its keys as events of the child window, through _ProcessEvents. False tells the
// host that this call did not use the key.
tresult IPlugVST3View::onKeyDown(char16, int16, int16) { return kResultFalse; }

tresult IPlugVST3View::onKeyUp(char16, int16, int16) { return kResultFalse; }

// ---- Events and drawing -----------------------------------------------------------------------

tresult IPlugVST3View::onWheel(float distance)
{
  return Guarded([&] {
    // The call carries no position, so the event takes the last known pointer position. NaN and
    // infinity are refused before they can reach the client's arithmetic.
    if (mWindow == nullptr || !mClientOpen || !std::isfinite(distance)) {
      return kResultFalse;
    }
    ViewEvent e;
    e.type = ViewEvent::Type::kWheel;
    e.x = mPointerX;
    e.y = mPointerY;
    e.wheel = distance;
    mClient->OnEvent(e);
    return kResultTrue;
  });
}

void IPlugVST3View::_ProcessEvents()
{
  mWindow->ProcessEvents(GetDrawScale(), [this](const ViewEvent& e) {
    // A key press leaves the remembered position alone, so a later onWheel still applies where the
    // pointer last was.
    if (e.type != ViewEvent::Type::kKeyDown) {
      mPointerX = e.x;
      mPointerY = e.y;
    }
    if (mClientOpen) {
      mClient->OnEvent(e);
    }
  });
}

void IPlugVST3View::_Paint()
{
  // Tested again here because an event or tick handled just before may have closed the editor.
  if (mWindow == nullptr || !mClientOpen) {
    return;
  }
  const float scale = GetDrawScale();
  mWindow->Paint([&](cairo_t* cr, const PixelRect& dirty) { mClient->Draw(cr, dirty, scale); });
}

void IPlugVST3View::_OnConnectionReadable()
{
  try {
    // Declared first so that it is destroyed last in this block. Its release may delete the view,
    // so no member may be used after the block.
    SelfReference keep(*static_cast<IPlugView*>(this));
    if (mWindow != nullptr) {
      _ProcessEvents();
      _Paint();
    }
  } catch (...) {
    // Nothing may reach the host's run loop; the next event tries again.
  }
}

void IPlugVST3View::_OnFrameTimer()
{
  try {
    SelfReference keep(*static_cast<IPlugView*>(this));
    if (mWindow == nullptr) {
      return;
    }
    // Xlib may have queued events while it waited for a reply, leaving the descriptor quiet.
    _ProcessEvents();
    // Events, dialog results and the client's tick come before the paint, so whatever they change
    // appears in the same frame. Each step tests its own object, since the step before may have
    // led to _Teardown.
    if (mDialogs != nullptr) {
      mDialogs->Poll();
    }
    if (mClientOpen) {
      mClient->OnTick();
    }
    _Paint();
  } catch (...) {
    // As above: the next tick tries again.
  }
}

// Rounds outwards so that partly covered pixels are repainted too. At scale 1.5, x = 1 and w = 2
// span 1.5 to 4.5 pixels, which becomes 1 to 5: a width of 4, where scaling the width alone would
// give 3.
void IPlugVST3View::Invalidate(float x, float y, float w, float h)
{
  if (mWindow == nullptr) {
    return;
  }
  const float s = GetDrawScale();
  const int x0 = static_cast<int>(std::floor(x * s));
  const int y0 = static_cast<int>(std::floor(y * s));
  const int x1 = static_cast<int>(std::ceil((x + w) * s));
  const int y1 = static_cast<int>(std::ceil((y + h) * s));
  mWindow->Invalidate({x0, y0, x1 - x0, y1 - y0});
}

// Without a window this call and the two below do nothing, and the request is not kept for the
// next attachment.
void IPlugVST3View::TakeKeyboardFocus()
{
  if (mWindow != nullptr) {
    mWindow->TakeKeyboardFocus();
  }
}

void IPlugVST3View::ReleaseKeyboardFocus()
{
  if (mWindow != nullptr) {
    mWindow->ReleaseKeyboardFocus();
  }
}

void IPlugVST3View::SetCursorHidden(bool hidden)
{
  if (mWindow != nullptr) {
    mWindow->SetCursorHidden(hidden);
  }
}

} // namespace iplug
