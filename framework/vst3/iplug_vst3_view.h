// IPlugVST3View: the plug-in's editor view for VST 3 hosts on Linux, an X11 child window of the
// host's window. [UI thread]: the host makes every call, and runs every callback of its run
// loop, on its UI thread; the view starts no thread of its own.
//
// Attach and remove, as a host drives one view:
//   1. createView("editor") makes the view with one reference; the view holds a reference on
//      the plug-in until it goes.
//   2. isPlatformTypeSupported: true for "X11EmbedWindowID" only.
//   3. setFrame(frame): the view keeps the frame and the run loop the frame offers, and hands that
//      run loop to the plug-in (UseRunLoop): in hosts without a context run loop the plug-in's
//      idle timer runs on it from then on. setFrame(null) takes it back.
//   4. getSize: the editor's logical size x the draw scale (screen scale, Xft.dpi / 96, x the
//      editor's own scale); the host sizes its window to it.
//   5. attached(parent, "X11EmbedWindowID"): needs a run loop, the frame's or else the context's
//      (without either it fails and makes nothing). The calling thread becomes the plug-in's GUI
//      thread; the view opens its own X connection, creates a child of parent at getSize and
//      maps it, registers the connection's descriptor (registerEventHandler) and a 16 ms frame
//      timer (registerTimer), and opens its client, the editor session. A failure at any step
//      undoes the steps before it.
//   6. While attached: the descriptor's handler and the frame timer read the X events and pass
//      them to the client; the timer also reaps finished dialogs, ticks the client and paints what is dirty.
//      onWheel is a wheel event at the last pointer position. A resize the editor wants goes to
//      IPlugFrame::resizeView; the window changes only when the host answers with onSize.
//   7. removed(): the client closes, running dialogs are terminated, the handler and the timer
//      are unregistered, the window is destroyed and the connection closed, and the plug-in's
//      idle timer leaves the frame's run loop. The view may be attached again.
//   8. The last release: removed() if the host never called it, the frame dropped, the plug-in
//      released.
// No ABI method lets an exception out; failures are result codes.
#pragma once

#include <atomic>
#include <memory>

#include "framework/vst3/host_dialogs.h"
#include "framework/vst3/view_client.h"
#include "framework/vst3/vst3_gui.h"
#include "framework/vst3/x11_window.h"

namespace iplug {

class IPlugVST3;

class IPlugVST3View final : public vst3::IPlugView, private vst3::ViewHost {
public:
  static constexpr vst3::linux_ui::TimerInterval kFrameTimerMs = 16;

  // client is what the window shows (the editor session; a recording client in tests).
  IPlugVST3View(IPlugVST3& plug, std::unique_ptr<vst3::ViewClient> client);
  IPlugVST3View(const IPlugVST3View&) = delete;
  IPlugVST3View& operator=(const IPlugVST3View&) = delete;

  // True between a successful attached and removed.
  bool IsAttached() const { return mWindow != nullptr; }

  // --- FUnknown ---------------------------------------------------------------------------
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
  vst3::uint32 addRef() override;
  vst3::uint32 release() override;

  // --- IPlugView --------------------------------------------------------------------------
  vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
  vst3::tresult attached(void* parent, vst3::FIDString type) override;
  vst3::tresult removed() override;
  vst3::tresult onWheel(float distance) override;
  // Keys come from the window's own events; the host's copies are left to the host.
  vst3::tresult onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
  vst3::tresult onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
  vst3::tresult getSize(vst3::ViewRect* size) override;
  vst3::tresult onSize(vst3::ViewRect* newSize) override;
  vst3::tresult onFocus(vst3::TBool state) override;
  vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
  // As the configuration says (plugHostResize).
  vst3::tresult canResize() override;
  // Clamps the rectangle's size to the configured limits x the draw scale.
  vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

private:
  // What the host's run loop calls: a small object of its own, so the references a host keeps
  // on its handlers never keep the view alive. It forwards to the view until Detach.
  class RunLoopTarget;

  ~IPlugVST3View();

  // [UI thread] From the run loop, through the target.
  void _OnConnectionReadable();
  void _OnFrameTimer();

  // --- ViewHost ---------------------------------------------------------------------------
  float GetScreenScale() const override { return mScreenScale; }
  float GetDrawScale() const override;
  int GetLogicalWidth() const override;
  int GetLogicalHeight() const override;
  void Invalidate(float x, float y, float w, float h) override;
  bool RequestResize(int logicalWidth, int logicalHeight) override;
  void TakeKeyboardFocus() override;
  void ReleaseKeyboardFocus() override;
  void SetCursorHidden(bool hidden) override;
  vst3::HostDialogs& GetDialogs() override { return *mDialogs; }

  // Reads Xft.dpi once per attachment (getSize may come before attached).
  void _EnsureScreenScale();
  // Window pixels for a logical length, at least 1.
  int _Physical(int logical) const;
  // The configured limits of the logical size.
  void _ProcessEvents();
  void _Paint();
  // Undoes attached, whatever part of it was done.
  void _Teardown();
  void _DropFrame();
  // Lends the frame's run loop to the plug-in's idle timer once, or takes the loan back.
  void _LendIdleTimer();
  void _EndIdleTimerLoan();

  IPlugVST3& mPlug;
  std::unique_ptr<vst3::ViewClient> mClient;
  std::atomic<vst3::uint32> mRefCount{1};

  vst3::IPlugFrame* mFrame = nullptr;
  vst3::linux_ui::IRunLoop* mFrameRunLoop = nullptr; // the frame's, when it offers one
  bool mLendsIdleTimer = false;                      // the plug-in's idle timer runs on mFrameRunLoop by our loan

  // While attached.
  vst3::linux_ui::IRunLoop* mRunLoop = nullptr; // holds our handler and timer
  RunLoopTarget* mTarget = nullptr;
  bool mHandlerRegistered = false;
  bool mTimerRegistered = false;
  std::unique_ptr<vst3::X11ChildWindow> mWindow;
  std::unique_ptr<vst3::HostDialogs> mDialogs;
  bool mClientOpen = false;

  float mScreenScale = 0.0f; // 0 until read
  float mPointerX = 0.0f;    // logical, for onWheel
  float mPointerY = 0.0f;
};

} // namespace iplug
