#include "framework/vst3/vst3_editor_session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace iplug {

using namespace igraphics;
using vst3::HostDialogs;
using vst3::ViewButton;
using vst3::ViewEvent;
using vst3::ViewKey;
using vst3::WindowPixels;

namespace {

IKeyPress KeyPressFrom(const ViewEvent& e)
{
  int vk = kVK_NONE;
  switch (e.key) {
  case ViewKey::kEscape:
    vk = kVK_ESCAPE;
    break;
  case ViewKey::kLeft:
    vk = kVK_LEFT;
    break;
  case ViewKey::kRight:
    vk = kVK_RIGHT;
    break;
  case ViewKey::kUp:
    vk = kVK_UP;
    break;
  case ViewKey::kDown:
    vk = kVK_DOWN;
    break;
  case ViewKey::kEnter:
    vk = kVK_RETURN;
    break;
  case ViewKey::kBackspace:
    vk = kVK_BACK;
    break;
  case ViewKey::kDelete:
    vk = kVK_DELETE;
    break;
  case ViewKey::kNone:
    // Only a one-byte character can be a letter, a digit or the space bar.
    vk = e.text[1] == '\0' ? VirtualKeyOfCharacter(static_cast<unsigned char>(e.text[0])) : kVK_NONE;
    break;
  }
  IKeyPress key(nullptr, vk, e.mods.shift, e.mods.ctrl, e.mods.alt);
  // A UTF-8 character takes at most four bytes.
  static_assert(sizeof key.utf8 == 5 && sizeof e.text >= 4);
  std::memcpy(key.utf8, e.text, 4);
  key.utf8[4] = '\0';
  return key;
}

// The graphics layer knows six kinds of message box; the dialog program shows one or two buttons.
// A kind with three buttons gets the two that answer yes and no, a retry box an OK (retry) and a
// Cancel button.
HostDialogs::Buttons ButtonsFor(EMsgBoxType type)
{
  switch (type) {
  case kMB_OK:
    return HostDialogs::Buttons::kOK;
  case kMB_YESNO:
  case kMB_YESNOCANCEL:
    return HostDialogs::Buttons::kYesNo;
  case kMB_OKCANCEL:
  case kMB_RETRYCANCEL:
  case kMB_ABORTRETRYIGNORE:
    return HostDialogs::Buttons::kOKCancel;
  }
  return HostDialogs::Buttons::kOK;
}

EMsgBoxResult ResultFor(EMsgBoxType type, HostDialogs::Answer answer)
{
  switch (answer) {
  case HostDialogs::Answer::kOK:
    return type == kMB_RETRYCANCEL || type == kMB_ABORTRETRYIGNORE ? kRETRY : kOK;
  case HostDialogs::Answer::kCancel:
    return type == kMB_ABORTRETRYIGNORE ? kABORT : kCANCEL;
  case HostDialogs::Answer::kYes:
    return kYES;
  case HostDialogs::Answer::kNo:
    return kNO;
  }
  return kCANCEL;
}

} // namespace

VST3EditorSession::VST3EditorSession(IPlugAPIBase& plug)
    : mPlug(plug)
    , mSession(plug)
{
}

VST3EditorSession::~VST3EditorSession() { Close(); }

// ---- Opening and closing ----------------------------------------------------------------------

bool VST3EditorSession::Open(vst3::ViewHost& host)
{
  if (mGraphics != nullptr || mPlug.HasEditor()) {
    return false; // one editor per plug-in: another view of it is open
  }
  mHost = &host;
  // The window the view made, from the size and scale the plug-in remembers.
  const float viewScale = host.GetDrawScale();
  mWindowWidth = WindowPixels(mPlug.GetEditorWidth(), viewScale);
  mWindowHeight = WindowPixels(mPlug.GetEditorHeight(), viewScale);
  mOpening = true;
  IGraphics* graphics = nullptr;
  try {
    graphics = mSession.Open(*this);
  } catch (...) {
    mOpening = false;
    mSession.Close();
    mHost = nullptr;
    throw;
  }
  mOpening = false;
  if (graphics == nullptr) {
    mHost = nullptr;
    return false;
  }
  mGraphics = graphics;
  mRedrawRequested = false;
  mResizeRefused = false;
  // A remembered scale outside the graphics object's range was limited: the window follows.
  RequestResize(mGraphics->GetWindowWidth(), mGraphics->GetWindowHeight());
  _RememberSize();
  return true;
}

void VST3EditorSession::Close()
{
  if (mGraphics == nullptr) {
    return;
  }
  if (mKeyboardFocus) {
    mKeyboardFocus = false;
    mHost->ReleaseKeyboardFocus();
  }
  mSession.Close();
  mGraphics = nullptr;
  mHost = nullptr;
}

// ---- Events, frames and drawing ---------------------------------------------------------------

void VST3EditorSession::OnEvent(const ViewEvent& event)
{
  if (mGraphics == nullptr) {
    return;
  }
  _Dispatch(event);
  _UndoRefusedResize();
  // What the event changed is shown in the paint that follows the events, not a frame later.
  if (mRedrawRequested) {
    _Frame();
  }
  _FollowKeyboardFocus();
}

void VST3EditorSession::_Dispatch(const ViewEvent& e)
{
  IGraphics& g = *mGraphics;
  const IMouseMod mod(e.mods.left, e.mods.right, e.mods.shift, e.mods.ctrl, e.mods.alt);
  const bool editorButton = e.button == ViewButton::kLeft || e.button == ViewButton::kRight;
  switch (e.type) {
  case ViewEvent::Type::kButtonDown:
    if (editorButton) {
      g.OnMouseDown(e.x, e.y, mod);
    }
    break;
  case ViewEvent::Type::kButtonUp:
    if (editorButton) {
      g.OnMouseUp(e.x, e.y, mod);
    }
    break;
  case ViewEvent::Type::kMotion:
    g.OnMouseMove(e.x, e.y, mod);
    break;
  case ViewEvent::Type::kWheel:
    g.OnMouseWheel(e.x, e.y, mod, e.wheel);
    break;
  // A drag keeps its control when the pointer leaves the window; the release settles the
  // mouse-over wherever it happens.
  case ViewEvent::Type::kEnter:
    if (g.GetCapturedControl() == nullptr) {
      g.OnMouseMove(e.x, e.y, mod);
    }
    break;
  case ViewEvent::Type::kLeave:
    if (g.GetCapturedControl() == nullptr) {
      g.OnMouseOut();
    }
    break;
  case ViewEvent::Type::kKeyDown:
    g.OnKeyDown(e.x, e.y, KeyPressFrom(e));
    break;
  }
}

void VST3EditorSession::OnTick()
{
  if (mGraphics == nullptr) {
    return;
  }
  _UndoRefusedResize();
  _Frame();
  _FollowKeyboardFocus();
}

void VST3EditorSession::_Frame()
{
  mRedrawRequested = false;
  if (mGraphics->OnFrameTick()) {
    for (const IRECT& r : mGraphics->GetDirtyRegion().Rects()) {
      mHost->Invalidate(r.L, r.T, r.W(), r.H());
    }
  }
}

void VST3EditorSession::Draw(cairo_t* cr, const vst3::PixelRect& dirty, float)
{
  cairo_save(cr);
  igraphics::SetHostBackgroundSource(cr);
  cairo_rectangle(cr, dirty.x, dirty.y, dirty.w, dirty.h);
  cairo_fill(cr);
  cairo_restore(cr);
  if (mGraphics == nullptr) {
    return;
  }
  // The graphics object's own scale: the view's is kept equal to it (_RememberSize).
  const float s = mGraphics->GetTotalScale();
  const IRECT area(dirty.x / s, dirty.y / s, (dirty.x + dirty.w) / s, (dirty.y + dirty.h) / s);
  const IRECT bounds = mGraphics->GetBounds();
  const IRECT inside(std::max(area.L, bounds.L), std::max(area.T, bounds.T), std::min(area.R, bounds.R),
                     std::min(area.B, bounds.B));
  if (!inside.IsDegenerate()) {
    mGraphics->Draw(cr, s, inside);
  }
}

// ---- Sizes ------------------------------------------------------------------------------------

void VST3EditorSession::_RememberSize()
{
  mPlug.SetEditorSize(mGraphics->Width(), mGraphics->Height(), mGraphics->GetDrawScale());
}

void VST3EditorSession::RequestResize(int, int)
{
  // While the session opens, the graphics object takes the size the window was made at.
  if (mOpening || mGraphics == nullptr) {
    return;
  }
  _RememberSize();
  const float total = mGraphics->GetTotalScale();
  if (WindowPixels(mGraphics->Width(), total) == mWindowWidth &&
      WindowPixels(mGraphics->Height(), total) == mWindowHeight) {
    return; // the window has that size already
  }
  if (!mHost->RequestResize(mGraphics->Width(), mGraphics->Height())) {
    mResizeRefused = true;
  }
}

void VST3EditorSession::OnResize(int logicalWidth, int logicalHeight, float scale)
{
  if (mGraphics == nullptr) {
    return;
  }
  mResizeRefused = false; // the host has answered with a size
  // The view hands the window's size in its logical units, rounded: within that rounding the
  // window is the size the graphics object asked for.
  const int w = WindowPixels(logicalWidth, scale);
  const int h = WindowPixels(logicalHeight, scale);
  const float total = mGraphics->GetTotalScale();
  const int wantedW = WindowPixels(mGraphics->Width(), total);
  const int wantedH = WindowPixels(mGraphics->Height(), total);
  const float slack = scale / 2.0f + 1.0f;
  if (std::abs(w - wantedW) <= slack && std::abs(h - wantedH) <= slack) {
    mWindowWidth = wantedW;
    mWindowHeight = wantedH;
  } else {
    // The host chose the size: the editor takes the scale that fits it, the layout stays.
    mWindowWidth = w;
    mWindowHeight = h;
    const float screen = GetScreenScale();
    mGraphics->OnHostResize(static_cast<int>(std::lround(w / screen)), static_cast<int>(std::lround(h / screen)));
  }
  _RememberSize();
}

void VST3EditorSession::_UndoRefusedResize()
{
  if (!mResizeRefused) {
    return;
  }
  mResizeRefused = false;
  const float screen = GetScreenScale();
  mGraphics->OnHostResize(static_cast<int>(std::lround(mWindowWidth / screen)),
                          static_cast<int>(std::lround(mWindowHeight / screen)));
  _RememberSize();
}

void VST3EditorSession::_FollowKeyboardFocus()
{
  const bool wanted = mGraphics->IsTextEntryOpen() || mGraphics->IsPopupMenuOpen();
  if (wanted == mKeyboardFocus) {
    return;
  }
  mKeyboardFocus = wanted;
  if (wanted) {
    mHost->TakeKeyboardFocus();
  } else {
    mHost->ReleaseKeyboardFocus();
  }
}

// ---- Platform services ------------------------------------------------------------------------

float VST3EditorSession::GetScreenScale() { return mHost != nullptr ? mHost->GetScreenScale() : 1.0f; }

void VST3EditorSession::HideMouseCursor(bool hide, bool)
{
  // The pointer is hidden in place; the window has no way to hold it there, so a long drag may
  // reach the screen's edge.
  if (mHost != nullptr) {
    mHost->SetCursorHidden(hide);
  }
}

void VST3EditorSession::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                       IMsgBoxCompletionHandlerFunc completion)
{
  if (mHost == nullptr) {
    return;
  }
  HostDialogs::AnswerCompletion done;
  if (completion) {
    done = [type, completion = std::move(completion)](HostDialogs::Answer answer) {
      completion(ResultFor(type, answer));
    };
  }
  mHost->GetDialogs().ShowMessageBox(text ? text : "", caption ? caption : "", ButtonsFor(type), std::move(done));
}

void VST3EditorSession::PromptForFile(EFileAction action, const char* startFolder, const char* extensions,
                                      IFileDialogCompletionHandlerFunc completion)
{
  if (mHost == nullptr) {
    return;
  }
  mHost->GetDialogs().PromptForFile(
      action == EFileAction::Save ? HostDialogs::FileAction::kSave : HostDialogs::FileAction::kOpen,
      startFolder ? startFolder : "", extensions ? extensions : "",
      [completion = std::move(completion)](const std::string& path) { CompleteFileDialog(completion, path); });
}

bool VST3EditorSession::OpenURL(const char* url) { return mHost != nullptr && url && mHost->GetDialogs().OpenURL(url); }

bool VST3EditorSession::OpenPath(const char* path)
{
  return mHost != nullptr && path && mHost->GetDialogs().OpenPath(path);
}

void VST3EditorSession::CancelPendingDialogs()
{
  if (mHost != nullptr) {
    mHost->GetDialogs().CloseAll();
  }
}

} // namespace iplug
