// IGraphics: construction, controls and overlays, geometry, platform services and resources.
// Events are in igraphics_events.cpp, the frame tick and drawing in igraphics_draw.cpp.
#include "framework/graphics/igraphics.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iostream>

#include "framework/graphics/ibitmap_control.h"
#include "framework/graphics/ipopup_menu.h"
#include "framework/graphics/ipopup_menu_control.h"
#include "framework/graphics/itooltip_control.h"
#include "framework/graphics/recording_draw_context.h"
#include "framework/graphics/resource_locator.h"
#include "framework/graphics/user_gesture.h"
#include "framework/plugin/iplug_api_base.h"

namespace iplug {
namespace igraphics {

namespace {

// What a graphics object uses before a host attached its services: a steady clock, no dialogs
// (a message box's text goes to the standard error stream so it is not lost), no resizing.
class NullPlatform : public IPlatformServices {
public:
  // The completion handler is dropped without being called, so the caller gets no answer from this
  // platform.
  void ShowMessageBox(const char* text, const char* caption, EMsgBoxType, IMsgBoxCompletionHandlerFunc) override
  {
    std::cerr << (caption ? caption : "") << ": " << (text ? text : "") << std::endl;
  }
  void PromptForFile(EFileAction, const char*, const char*, IFileDialogCompletionHandlerFunc) override {}
  bool OpenURL(const char*) override { return false; }
  bool OpenPath(const char*) override { return false; }
  float GetScreenScale() override { return 1.0f; }
  void RequestResize(int, int) override {}
  void RequestRedraw() override {}
  void HideMouseCursor(bool, bool) override {}
};

} // namespace

// Width and height are at least 1 because OnHostResize divides by them. A non-finite scale is
// replaced before clamping, since std::clamp would let NaN through.
IGraphics::IGraphics(IPlugAPIBase* delegate, int width, int height, int fps, float scale)
    : mDelegate(delegate)
    , mWidth(std::max(1, width))
    , mHeight(std::max(1, height))
    , mFPS(fps > 0 ? fps : 60)
    , mDrawScale(std::isfinite(scale) ? std::clamp(scale, kMinDrawScale, kMaxDrawScale) : 1.0f)
    , mCreatorThread(std::this_thread::get_id())
    , mNullPlatform(std::make_unique<NullPlatform>())
    , mPlatform(mNullPlatform.get())
    , mAlive(std::make_shared<bool>(true))
{
  mFrameTime = mPlatform->GetTimeMs();
}

// Clearing mAlive first turns completions the platform still holds into no-ops (see _Guarded). A
// cursor still hidden is then given back, and the raw pointers to controls are nulled before the
// controls are destroyed, so code run by their destructors finds no dangling capture or caller
// here.
IGraphics::~IGraphics()
{
  assert(OnGUIThread());
  *mAlive = false;
  if (mCursorHidden)
    mPlatform->HideMouseCursor(false, false);
  mMouseCapture = nullptr;
  mMouseOver = nullptr;
  mTooltipFor = nullptr;
  mPopupCaller = nullptr;
  mTextEntryCaller = nullptr;
  mTooltip.reset();
  mPopupMenu.reset();
  mTextEntry.reset();
  mCornerResizer.reset();
  mControls.clear();
}

bool IGraphics::OnGUIThread() const
{
  // Without a delegate to ask, the thread that constructed this object counts as the GUI thread.
  return mDelegate ? mDelegate->OnGUIThread() : std::this_thread::get_id() == mCreatorThread;
}

void IGraphics::AttachPlatform(IPlatformServices* services)
{
  assert(OnGUIThread());
  mPlatform = services ? services : mNullPlatform.get();
  // The new services may count time from another origin, so the frame time restarts on their
  // clock.
  mFrameTime = mPlatform->GetTimeMs();
}

// --- Geometry ------------------------------------------------------------------------------

int IGraphics::GetWindowWidth() const { return static_cast<int>(std::lround(mWidth * mDrawScale)); }
int IGraphics::GetWindowHeight() const { return static_cast<int>(std::lround(mHeight * mDrawScale)); }

void IGraphics::SetScreenScale(float scale)
{
  assert(OnGUIThread());
  // Zero, negative, infinite and NaN scales are refused; an unchanged scale returns early to spare
  // a rescale of every control.
  if (!(scale > 0.0f && std::isfinite(scale)) || scale == mScreenScale)
    return;
  mScreenScale = scale;
  _RescaleAll();
  SetAllControlsDirty();
}

void IGraphics::Resize(int width, int height, float drawScale)
{
  assert(OnGUIThread());
  if (!std::isfinite(drawScale))
    return;
  width = std::max(1, width);
  height = std::max(1, height);
  drawScale = std::clamp(drawScale, kMinDrawScale, kMaxDrawScale);
  // Compared after limiting, so a corner drag held beyond the largest scale stops here instead of
  // asking the host again at every mouse move.
  if (width == mWidth && height == mHeight && drawScale == mDrawScale)
    return;
  const bool rescaled = drawScale != mDrawScale;
  mWidth = width;
  mHeight = height;
  mDrawScale = drawScale;
  if (rescaled)
    _RescaleAll();
  SetAllControlsDirty();
  // The host is asked last because the window size is computed from the members just stored: a
  // width of 400 units at scale 1.5 gives 600.
  mPlatform->RequestResize(GetWindowWidth(), GetWindowHeight());
}

void IGraphics::OnHostResize(int windowWidth, int windowHeight)
{
  assert(OnGUIThread());
  if (windowWidth <= 0 || windowHeight <= 0)
    return;
  // The smaller ratio keeps the whole layout inside the window: 400 by 300 units in an 800 by 450
  // window give min(2, 1.5) = 1.5, before the limits. The size in editor units stays as it is, and
  // RequestResize is not called, since the host has already chosen this size.
  const float fit = std::min(static_cast<float>(windowWidth) / static_cast<float>(mWidth),
                             static_cast<float>(windowHeight) / static_cast<float>(mHeight));
  const float scale = std::clamp(fit, kMinDrawScale, kMaxDrawScale);
  if (scale == mDrawScale)
    return;
  mDrawScale = scale;
  _RescaleAll();
  SetAllControlsDirty();
}

void IGraphics::_RescaleAll()
{
  ForAllControls([](IControl* c) { c->OnRescale(); });
  // Overlays are held outside mControls, so ForAllControls does not reach them.
  _ForEachOverlay([](IControl* c) { c->OnRescale(); });
}

// --- Controls ------------------------------------------------------------------------------

IControl* IGraphics::AttachControl(IControl* control, int ctrlTag, const char* group)
{
  assert(OnGUIThread());
  assert(control != nullptr);
  // A tag identifies one control: the first holder keeps it, and the newcomer is still attached,
  // so the caller's pointer remains usable.
  if (ctrlTag != kNoTag && GetControlWithTag(ctrlTag)) {
    std::cerr << "IGraphics: control tag " << ctrlTag << " is already in use; the control is attached without a tag"
              << std::endl;
    ctrlTag = kNoTag;
  }
  // The list takes ownership before _Attach runs the control's callbacks, so a callback can
  // already find the control by index.
  mControls.emplace_back(control);
  _Attach(control, ctrlTag, group);
  return control;
}

IControl* IGraphics::AttachBackground(const char* fileName)
{
  assert(OnGUIThread());
  auto* control = new IBitmapControl(0.0f, 0.0f, LoadBitmap(fileName));
  control->SetIgnoreMouse(true);
  // Inserting at the front makes the background index 0 and moves the controls attached earlier up
  // by one, so indices obtained before this call no longer match.
  mControls.emplace(mControls.begin(), control);
  _Attach(control, kNoTag, "");
  return control;
}

void IGraphics::_Attach(IControl* control, int ctrlTag, const char* group)
{
  // The control gets its graphics object first because OnResize and OnAttached may use it. The
  // final SetDirty(false) marks it for drawing without running its action function.
  control->_SetAttached(this, ctrlTag, group);
  control->OnResize();
  control->OnAttached();
  control->SetDirty(false);
}

IControl* IGraphics::GetControl(int idx) const
{
  if (idx < 0 || idx >= NControls())
    return nullptr;
  return mControls[static_cast<size_t>(idx)].get();
}

int IGraphics::GetControlIdx(const IControl* control) const
{
  for (int i = 0; i < NControls(); ++i) {
    if (mControls[static_cast<size_t>(i)].get() == control)
      return i;
  }
  return -1;
}

IControl* IGraphics::GetControlWithTag(int ctrlTag) const
{
  // Untagged controls all carry kNoTag, so searching for it would return an arbitrary one of them.
  if (ctrlTag == kNoTag)
    return nullptr;
  for (const auto& control : mControls) {
    if (control->GetTag() == ctrlTag)
      return control.get();
  }
  return nullptr;
}

IControl* IGraphics::GetControlWithParamIdx(int paramIdx) const
{
  // Several controls may be linked to the same parameter; the first in list order is returned.
  for (const auto& control : mControls) {
    if (control->LinkedToParam(paramIdx) != kNoValIdx)
      return control.get();
  }
  return nullptr;
}

// Index loops throughout: a function may attach controls, which moves the vector's storage.
void IGraphics::ForAllControls(const IControlFunction& func)
{
  assert(OnGUIThread());
  // The size is read again on each pass, so controls that func attaches at the end are visited
  // too.
  for (size_t i = 0; i < mControls.size(); ++i)
    func(mControls[i].get());
}

void IGraphics::ForControlWithParam(int paramIdx, const IControlFunction& func)
{
  assert(OnGUIThread());
  for (size_t i = 0; i < mControls.size(); ++i) {
    if (mControls[i]->LinkedToParam(paramIdx) != kNoValIdx)
      func(mControls[i].get());
  }
}

void IGraphics::ForControlInGroup(const char* group, const IControlFunction& func)
{
  assert(OnGUIThread());
  // A null group counts as the empty name and selects the controls whose group is empty.
  const std::string name = group ? group : "";
  for (size_t i = 0; i < mControls.size(); ++i) {
    if (mControls[i]->GetGroup() == name)
      func(mControls[i].get());
  }
}

void IGraphics::SetAllControlsDirty()
{
  ForAllControls([](IControl* c) { c->SetDirty(false); });
  _ForEachOverlay([](IControl* c) { c->SetDirty(false); });
}

void IGraphics::SetAllControlsClean()
{
  ForAllControls([](IControl* c) { c->SetClean(); });
  _ForEachOverlay([](IControl* c) { c->SetClean(); });
  // The region already collected is dropped too, or it would outlive the flags just cleared.
  mDirtyRegion.Clear();
}

void IGraphics::ReleaseMouseCapture() { mMouseCapture = nullptr; }

// Brings the other controls linked to the caller's parameter to the caller's value. They receive
// it through SetValueFromDelegate, as if the plug-in had sent it, because SetValueFromUserInput
// would send it to the plug-in once more for each peer. A peer may hold the parameter under a
// different value index than the caller, hence the lookup.
void IGraphics::UpdatePeers(IControl* caller, int valIdx)
{
  const int paramIdx = caller->GetParamIdx(valIdx);
  if (paramIdx == kNoParameter)
    return;
  const double value = caller->GetValue(valIdx);
  for (size_t i = 0; i < mControls.size(); ++i) {
    IControl* peer = mControls[i].get();
    if (peer == caller)
      continue;
    const int peerIdx = peer->LinkedToParam(paramIdx);
    if (peerIdx != kNoValIdx)
      peer->SetValueFromDelegate(value, peerIdx);
  }
}

void IGraphics::EnableMouseOver(bool enable)
{
  mEnableMouseOver = enable;
  if (!enable && mMouseOver) {
    // The control is told before the pointer is dropped, so that it can leave its mouse-over
    // state.
    mMouseOver->OnMouseOut();
    mMouseOver = nullptr;
  }
}

void IGraphics::EnableTooltips(bool enable)
{
  mEnableTooltips = enable;
  if (enable && !mTooltip)
    AttachTooltipControl(new ITooltipControl());
  // Tooltips depend on knowing the control under the mouse, so enabling them enables mouse-over as
  // well; disabling them leaves mouse-over on.
  if (enable)
    mEnableMouseOver = true;
  else
    _HideTooltip();
}

// --- Overlays ------------------------------------------------------------------------------

void IGraphics::_ForEachOverlay(const IControlFunction& func) const
{
  // The pointers are copied before the loop, so func must not replace an overlay.
  IControl* overlays[] = {mCornerResizer.get(), mTextEntry.get(), mPopupMenu.get(), mTooltip.get()};
  for (IControl* overlay : overlays) {
    if (overlay)
      func(overlay);
  }
}

void IGraphics::AttachCornerResizer(IControl* resizer)
{
  assert(OnGUIThread());
  // The capture is compared while the old overlay still exists, as reset destroys it. With no
  // capture and no overlay both sides are null and nothing changes. Passing null just removes the
  // resizer.
  if (mMouseCapture == mCornerResizer.get())
    mMouseCapture = nullptr;
  mCornerResizer.reset(resizer);
  if (resizer)
    _Attach(resizer, kNoTag, "");
}

void IGraphics::AttachTextEntryControl(ITextEntryControlBase* control)
{
  assert(OnGUIThread());
  if (mMouseCapture == mTextEntry.get())
    mMouseCapture = nullptr;
  // An entry under way ends with its control: the caller is forgotten and gets no completion.
  mTextEntryCaller = nullptr;
  mTextEntry.reset(control);
  if (control) {
    _Attach(control, kNoTag, "");
    control->Hide(true);
  }
}

void IGraphics::AttachPopupMenuControl(IPopupMenuControlBase* control)
{
  assert(OnGUIThread());
  if (mMouseCapture == mPopupMenu.get())
    mMouseCapture = nullptr;
  mPopupCaller = nullptr;
  mPopupMenu.reset(control);
  if (control) {
    _Attach(control, kNoTag, "");
    control->Hide(true);
  }
}

void IGraphics::AttachTooltipControl(ITooltipControlBase* control)
{
  assert(OnGUIThread());
  mTooltipFor = nullptr;
  mTooltip.reset(control);
  if (control) {
    _Attach(control, kNoTag, "");
    control->Hide(true);
  }
}

void IGraphics::CreatePopupMenu(IControl& caller, IPopupMenu& menu, const IRECT& bounds, int valIdx)
{
  assert(OnGUIThread());
  // An empty menu is not shown, and the caller gets no OnPopupMenuSelection for it.
  if (menu.NItems() == 0)
    return;
  // This must come before the caller is stored, because AttachPopupMenuControl resets
  // mPopupCaller.
  if (!mPopupMenu)
    AttachPopupMenuControl(new IPopupMenuControl());
  _HideTooltip();
  // Stored before ShowMenu, so a selection reported from inside that call would already find its
  // caller.
  mPopupCaller = &caller;
  mPopupValIdx = valIdx;
  mPopupMenu->ShowMenu(menu, bounds);
}

void IGraphics::SetControlValueAfterPopupMenu(IPopupMenu* menu)
{
  assert(OnGUIThread());
  IControl* caller = mPopupCaller;
  // Cleared before the caller is notified, because its handler may open another menu and store a
  // new caller that must survive. A repeated call finds null and returns.
  mPopupCaller = nullptr;
  if (!caller)
    return;
  // A null menu has no function to run, but the caller is notified all the same.
  if (menu)
    menu->ExecFunction();
  caller->OnPopupMenuSelection(menu, mPopupValIdx);
}

bool IGraphics::IsPopupMenuOpen() const { return mPopupMenu && mPopupMenu->IsOpen(); }

void IGraphics::CreateTextEntry(IControl& caller, const IText& text, const IRECT& bounds, const char* str, int valIdx)
{
  assert(OnGUIThread());
  // Unlike the popup menu, no default control is created here: until one is attached, the request
  // does nothing.
  if (!mTextEntry)
    return;
  _HideTooltip();
  mTextEntryCaller = &caller;
  mTextEntryValIdx = valIdx;
  mTextEntry->ShowEntry(text, bounds, str ? str : "");
}

void IGraphics::SetControlValueAfterTextEdit(const char* str)
{
  assert(OnGUIThread());
  IControl* caller = mTextEntryCaller;
  mTextEntryCaller = nullptr;
  if (!caller)
    return;
  // Copied because the handlers below may open a new entry, which overwrites the member.
  const int valIdx = mTextEntryValIdx;
  if (const IParam* param = caller->GetParam(valIdx)) {
    double value = 0.0;
    // A refused text leaves the value alone; the caller is only redrawn.
    if (!param->StringToValue(str, &value)) {
      caller->SetDirty(false);
      return;
    }
    // A typed value is one user gesture to the host, like a drag of a knob.
    ScopedUserGesture gesture(*caller, valIdx);
    // StringToValue gives the parameter's own units while controls work with normalized values: on
    // a linear range of 0 to 200, a typed 50 becomes 0.25.
    caller->SetValueFromUserInput(param->ToNormalized(value), valIdx);
    return;
  }
  caller->OnTextEntryCompletion(str ? str : "", valIdx);
}

void IGraphics::CancelTextEntry()
{
  assert(OnGUIThread());
  // The caller is redrawn but gets no completion, so its value and string stay as they were.
  if (IControl* caller = mTextEntryCaller)
    caller->SetDirty(false);
  mTextEntryCaller = nullptr;
}

bool IGraphics::IsTextEntryOpen() const { return mTextEntry && mTextEntry->IsOpen(); }

// --- Platform ------------------------------------------------------------------------------

template <typename F> F IGraphics::_Guarded(F func) const
{
  // An empty function is passed on empty, so the platform can still tell that there is no
  // completion; a wrapper would always look callable.
  if (!func)
    return func;
  // The lambda shares ownership of the flag, not of this object, so the flag can still be read
  // after the destructor has set it to false. The flag is a plain bool without locking, so
  // completions must run on the GUI thread.
  return [alive = mAlive, func = std::move(func)](auto&&... args) {
    if (*alive)
      func(std::forward<decltype(args)>(args)...);
  };
}

void IGraphics::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                               IMsgBoxCompletionHandlerFunc completion)
{
  assert(OnGUIThread());
  mPlatform->ShowMessageBox(text ? text : "", caption ? caption : "", type, _Guarded(std::move(completion)));
}

void IGraphics::PromptForFile(EFileAction action, const char* startFolder, const char* extensions,
                              IFileDialogCompletionHandlerFunc completion)
{
  assert(OnGUIThread());
  mPlatform->PromptForFile(action, startFolder ? startFolder : "", extensions ? extensions : "",
                           _Guarded(std::move(completion)));
}

bool IGraphics::OpenURL(const char* url)
{
  assert(OnGUIThread());
  return url && *url && mPlatform->OpenURL(url);
}

bool IGraphics::OpenPath(const char* path)
{
  assert(OnGUIThread());
  return path && *path && mPlatform->OpenPath(path);
}

void IGraphics::HideMouseCursor(bool hide, bool lock)
{
  assert(OnGUIThread());
  // Calls are not counted: one show undoes any number of hides, and a second hide with a different
  // lock has no effect.
  if (hide == mCursorHidden)
    return;
  mCursorHidden = hide;
  mPlatform->HideMouseCursor(hide, hide && lock);
}

double IGraphics::GetTimeMs() const { return mPlatform->GetTimeMs(); }

// --- Resources -----------------------------------------------------------------------------

IBitmap IGraphics::LoadBitmap(const char* name, int nFrames, bool framesAreHorizontal, int targetScale)
{
  assert(OnGUIThread());
  // Rounded up, so a screen scale of 1.25 asks for scale 2. The draw scale plays no part in the
  // choice.
  const int scale = targetScale > 0 ? targetScale : static_cast<int>(std::ceil(mScreenScale));
  return mResources.LoadBitmap(name ? name : "", nFrames, framesAreHorizontal, scale);
}

bool IGraphics::LocateResource(const char* name, const char*, WDL_String& result) const
{
  // The namespace is needed: the bare name would find this member function instead of the free
  // one.
  const std::string path = igraphics::LocateResource(name ? name : "");
  result.Set(path);
  return !path.empty();
}

} // namespace igraphics
} // namespace iplug
