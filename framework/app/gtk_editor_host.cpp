#include "framework/app/gtk_editor_host.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <gtk/gtk.h>
#include <string>

#include "framework/app/gtk_input.h"
#include "framework/app/guarded.h"
#include "framework/plugin/iplug_api_base.h"

// Last: it brings Xlib's macros.
#include <gdk/gdkx.h>

namespace iplug {

using namespace igraphics;

namespace {

GtkWindow* WindowOf(GtkWidget* area)
{
  GtkWidget* top = gtk_widget_get_toplevel(area);
  return top && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Starts the desktop's opener on one argument, without a shell and without waiting; GLib reaps
// it and closes every descriptor of ours in it (the single-instance lock stays ours).
bool SpawnOpener(const char* what)
{
  if (!what || !*what)
    return false;
  char program[] = "xdg-open";
  std::string argument(what);
  char* argv[] = {program, argument.data(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "xdg-open could not be started: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
    return false;
  }
  return true;
}

} // namespace

// ---- Opening and closing ----------------------------------------------------------------------

std::unique_ptr<GtkEditorHost> GtkEditorHost::Open(GtkWidget* area, IPlugAPIBase& plug)
{
  std::unique_ptr<GtkEditorHost> host(new GtkEditorHost(area, plug));
  return host->mGraphics ? std::move(host) : nullptr;
}

GtkEditorHost::GtkEditorHost(GtkWidget* area, IPlugAPIBase& plug)
    : mPlug(plug)
    , mArea(GTK_WIDGET(g_object_ref(area)))
    , mDialogs(WindowOf(area))
    , mSession(plug)
{
  mOpening = true;
  try {
    mGraphics = mSession.Open(*this);
  } catch (...) {
    mOpening = false;
    mSession.Close();
    g_object_unref(mArea);
    throw;
  }
  mOpening = false;
  if (!mGraphics)
    return;

  gtk_widget_add_events(mArea, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                   GDK_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
  gtk_widget_set_can_focus(mArea, TRUE);
  g_signal_connect(mArea, "draw", G_CALLBACK(&GtkEditorHost::_OnDraw), this);
  g_signal_connect(mArea, "button-press-event", G_CALLBACK(&GtkEditorHost::_OnButtonPress), this);
  g_signal_connect(mArea, "button-release-event", G_CALLBACK(&GtkEditorHost::_OnButtonRelease), this);
  g_signal_connect(mArea, "motion-notify-event", G_CALLBACK(&GtkEditorHost::_OnMotion), this);
  g_signal_connect(mArea, "scroll-event", G_CALLBACK(&GtkEditorHost::_OnScroll), this);
  g_signal_connect(mArea, "enter-notify-event", G_CALLBACK(&GtkEditorHost::_OnEnter), this);
  g_signal_connect(mArea, "leave-notify-event", G_CALLBACK(&GtkEditorHost::_OnLeave), this);
  g_signal_connect(mArea, "key-press-event", G_CALLBACK(&GtkEditorHost::_OnKeyPress), this);
  g_signal_connect(mArea, "key-release-event", G_CALLBACK(&GtkEditorHost::_OnKeyRelease), this);
  g_signal_connect(mArea, "grab-broken-event", G_CALLBACK(&GtkEditorHost::_OnGrabBroken), this);
  g_signal_connect(mArea, "notify::scale-factor", G_CALLBACK(&GtkEditorHost::_OnScaleFactor), this);
  mTickId = gtk_widget_add_tick_callback(mArea, &GtkEditorHost::_OnTick, this, nullptr);
  // The resize requests made while the session opened (a remembered size) take effect now.
  _ApplySize(mGraphics->GetWindowWidth(), mGraphics->GetWindowHeight());
  gtk_widget_grab_focus(mArea);
}

GtkEditorHost::~GtkEditorHost()
{
  // The session first: closing may still reach the platform (the pointer shown, dialogs
  // cancelled).
  mSession.Close();
  mGraphics = nullptr;
  mDialogs.CloseAll();
  if (mTickId)
    gtk_widget_remove_tick_callback(mArea, mTickId);
  g_signal_handlers_disconnect_by_data(mArea, this);
  if (mCursorHidden) {
    if (GdkWindow* window = gtk_widget_get_window(mArea))
      gdk_window_set_cursor(window, nullptr);
  }
  if (mBuffer)
    cairo_surface_destroy(mBuffer);
  g_object_unref(mArea);
}

// ---- Sizes ------------------------------------------------------------------------------------

float GtkEditorHost::_DrawScale() const { return mGraphics ? mGraphics->GetDrawScale() : 1.0f; }

void GtkEditorHost::RequestResize(int windowWidth, int windowHeight)
{
  // While the session opens, the constructor applies the size it ends with.
  if (mOpening || !mGraphics)
    return;
  _ApplySize(windowWidth, windowHeight);
}

void GtkEditorHost::_ApplySize(int windowWidth, int windowHeight)
{
  const EditorSizeLimits limits = GetEditorSizeLimits(mPlug.GetConfig());
  const int w = std::clamp(windowWidth, limits.minWidth, limits.maxWidth);
  const int h = std::clamp(windowHeight, limits.minHeight, limits.maxHeight);
  if (w != windowWidth || h != windowHeight) {
    // The editor takes the scale that fits the limit; that asks for no further resize.
    mGraphics->OnHostResize(w, h);
  }
  mPlug.SetEditorSize(mGraphics->Width(), mGraphics->Height(), mGraphics->GetDrawScale());
  gtk_widget_set_size_request(mArea, mGraphics->GetWindowWidth(), mGraphics->GetWindowHeight());
  gtk_widget_queue_draw(mArea);
}

void GtkEditorHost::_OnScaleFactor(GtkWidget*, void*, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  Guarded("editor", [&] {
    if (!self->mGraphics)
      return;
    // Logical sizes stay: GTK gives the window the device pixels of the new scale itself.
    self->mGraphics->SetScreenScale(self->GetScreenScale());
    gtk_widget_queue_draw(self->mArea);
  });
}

// ---- Frames and drawing -----------------------------------------------------------------------

int GtkEditorHost::_OnTick(GtkWidget*, GdkFrameClock* clock, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  Guarded("editor", [&] {
    if (!self->mGraphics)
      return;
    // The frame clock follows the display; the editor asks for at most its own rate.
    const std::int64_t now = gdk_frame_clock_get_frame_time(clock);
    const double interval = 1e6 / std::max(1, self->mGraphics->GetFPS());
    if (self->mLastTickUs != 0 && static_cast<double>(now - self->mLastTickUs) < 0.75 * interval)
      return;
    self->mLastTickUs = now;
    self->_Frame();
  });
  return G_SOURCE_CONTINUE;
}

void GtkEditorHost::_Frame()
{
  mGraphics->OnFrameTick();
  if (_EnsureBuffer()) {
    _PaintBuffer();
    return;
  }
  // What OnFrameTick collected is what the buffer takes now: only that reaches the window.
  const IRECTList dirty = mGraphics->GetDirtyRegion();
  if (_PaintBuffer().Empty())
    return;
  for (const IRECT& r : dirty.Rects())
    _QueueEditorRect(r);
}

bool GtkEditorHost::_EnsureBuffer()
{
  const int scale = std::max(1, gtk_widget_get_scale_factor(mArea));
  const int w = std::max(1, mGraphics->GetWindowWidth() * scale);
  const int h = std::max(1, mGraphics->GetWindowHeight() * scale);
  if (mBuffer && mBufferScale == scale && cairo_image_surface_get_width(mBuffer) == w &&
      cairo_image_surface_get_height(mBuffer) == h)
    return false;
  if (mBuffer)
    cairo_surface_destroy(mBuffer);
  mBuffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  mBufferScale = scale;
  mGraphics->SetScreenScale(static_cast<float>(scale));
  // A new buffer has no old pixels to keep.
  mGraphics->SetAllControlsDirty();
  gtk_widget_queue_draw(mArea);
  return true;
}

IRECT GtkEditorHost::_PaintBuffer()
{
  cairo_t* cr = cairo_create(mBuffer);
  const IRECT painted = mGraphics->Draw(cr, mGraphics->GetTotalScale());
  cairo_destroy(cr);
  if (!painted.Empty())
    ++mPaintedFrames;
  return painted;
}

void GtkEditorHost::_QueueEditorRect(const IRECT& r)
{
  const float s = _DrawScale();
  const int x = static_cast<int>(std::floor(r.L * s));
  const int y = static_cast<int>(std::floor(r.T * s));
  const int right = static_cast<int>(std::ceil(r.R * s));
  const int bottom = static_cast<int>(std::ceil(r.B * s));
  if (right > x && bottom > y)
    gtk_widget_queue_draw_area(mArea, x, y, right - x, bottom - y);
}

int GtkEditorHost::_OnDraw(GtkWidget* widget, cairo_t* cr, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  Guarded("editor", [&] {
    const int areaW = gtk_widget_get_allocated_width(widget);
    const int areaH = gtk_widget_get_allocated_height(widget);
    igraphics::SetHostBackgroundSource(cr);
    if (!self->mGraphics) {
      cairo_paint(cr);
      return;
    }
    // Before the first tick (the window just mapped) and after a change of size or density.
    if (self->_EnsureBuffer())
      self->_PaintBuffer();
    const int w = self->mGraphics->GetWindowWidth();
    const int h = self->mGraphics->GetWindowHeight();
    if (areaW > w || areaH > h) {
      cairo_rectangle(cr, w, 0, std::max(0, areaW - w), areaH);
      cairo_rectangle(cr, 0, h, std::min(w, areaW), std::max(0, areaH - h));
      cairo_fill(cr);
    }
    // One buffer pixel per device pixel: cr's units are logical.
    const double s = self->mBufferScale;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    cairo_scale(cr, 1.0 / s, 1.0 / s);
    cairo_set_source_surface(cr, self->mBuffer, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  });
  return TRUE;
}

// ---- Events -----------------------------------------------------------------------------------

void GtkEditorHost::_Pointer(double x, double y)
{
  const float s = _DrawScale();
  mMouseX = static_cast<float>(x) / s;
  mMouseY = static_cast<float>(y) / s;
}

int GtkEditorHost::_OnButtonPress(GtkWidget*, GdkEventButton* event, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  bool handled = false;
  Guarded("editor", [&] {
    if (!self->mGraphics || (event->button != 1 && event->button != 3))
      return;
    handled = true;
    // GDK adds a 2BUTTON_PRESS after the second of two quick presses: the graphics object
    // has seen that press already and tells double clicks itself.
    if (event->type != GDK_BUTTON_PRESS)
      return;
    gtk_widget_grab_focus(self->mArea);
    self->_Pointer(event->x, event->y);
    self->mRootX = event->x_root;
    self->mRootY = event->y_root;
    self->mGraphics->OnMouseDown(self->mMouseX, self->mMouseY, MouseModFromGdk(event->state, event->button));
  });
  return handled;
}

int GtkEditorHost::_OnButtonRelease(GtkWidget*, GdkEventButton* event, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  bool handled = false;
  Guarded("editor", [&] {
    if (!self->mGraphics || (event->button != 1 && event->button != 3))
      return;
    handled = true;
    // A locked pointer was warped back to where the drag began; the editor hears the release
    // there, where the pointer now is.
    self->_Pointer(event->x, event->y);
    self->mRootX = event->x_root;
    self->mRootY = event->y_root;
    self->mGraphics->OnMouseUp(self->mMouseX, self->mMouseY, MouseModFromGdk(event->state, event->button));
  });
  return handled;
}

int GtkEditorHost::_OnMotion(GtkWidget*, GdkEventMotion* event, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  Guarded("editor", [&] {
    if (!self->mGraphics)
      return;
    const IMouseMod mod = MouseModFromGdk(event->state);
    if (self->mPointerLocked) {
      const double dx = event->x_root - self->mLockRootX;
      const double dy = event->y_root - self->mLockRootY;
      // The warp back arrives as a move to the lock point itself.
      if (dx == 0.0 && dy == 0.0)
        return;
      const float s = self->_DrawScale();
      self->mMouseX += static_cast<float>(dx) / s;
      self->mMouseY += static_cast<float>(dy) / s;
      gdk_device_warp(gdk_event_get_device(reinterpret_cast<GdkEvent*>(event)), gtk_widget_get_screen(self->mArea),
                      self->mLockRootX, self->mLockRootY);
    } else {
      self->_Pointer(event->x, event->y);
      self->mRootX = event->x_root;
      self->mRootY = event->y_root;
    }
    self->mGraphics->OnMouseMove(self->mMouseX, self->mMouseY, mod);
  });
  return TRUE;
}

int GtkEditorHost::_OnScroll(GtkWidget*, GdkEventScroll* event, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  bool handled = false;
  Guarded("editor", [&] {
    if (!self->mGraphics)
      return;
    float delta = 0.0f;
    if (event->direction == GDK_SCROLL_UP)
      delta = 1.0f;
    else if (event->direction == GDK_SCROLL_DOWN)
      delta = -1.0f;
    else if (event->direction == GDK_SCROLL_SMOOTH)
      delta = static_cast<float>(-event->delta_y);
    if (delta == 0.0f)
      return;
    handled = true;
    self->_Pointer(event->x, event->y);
    self->mGraphics->OnMouseWheel(self->mMouseX, self->mMouseY, MouseModFromGdk(event->state), delta);
  });
  return handled;
}

// A drag keeps its control when the pointer leaves the area; the release settles the mouse-over
// wherever it happens.
int GtkEditorHost::_OnEnter(GtkWidget*, GdkEventCrossing* event, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  Guarded("editor", [&] {
    if (!self->mGraphics || self->mGraphics->GetCapturedControl() || self->mPointerLocked)
      return;
    self->_Pointer(event->x, event->y);
    self->mGraphics->OnMouseMove(self->mMouseX, self->mMouseY, MouseModFromGdk(event->state));
  });
  return FALSE;
}

int GtkEditorHost::_OnLeave(GtkWidget*, GdkEventCrossing*, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  Guarded("editor", [&] {
    if (self->mGraphics && !self->mGraphics->GetCapturedControl() && !self->mPointerLocked)
      self->mGraphics->OnMouseOut();
  });
  return FALSE;
}

// Another window took the pointer in the middle of a drag (a dialog opened): the drag ends
// there, so no control keeps a gesture open.
int GtkEditorHost::_OnGrabBroken(GtkWidget*, void*, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  Guarded("editor", [&] {
    if (self->mGraphics && self->mGraphics->GetCapturedControl())
      self->mGraphics->OnMouseUp(self->mMouseX, self->mMouseY, IMouseMod(true));
  });
  return FALSE;
}

int GtkEditorHost::_OnKeyPress(GtkWidget*, GdkEventKey* event, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  bool handled = false;
  Guarded("editor", [&] {
    IKeyPress key;
    if (self->mGraphics && KeyPressFromGdk(event->keyval, event->state, key))
      handled = self->mGraphics->OnKeyDown(self->mMouseX, self->mMouseY, key);
  });
  return handled;
}

int GtkEditorHost::_OnKeyRelease(GtkWidget*, GdkEventKey* event, void* data)
{
  auto* self = static_cast<GtkEditorHost*>(data);
  bool handled = false;
  Guarded("editor", [&] {
    IKeyPress key;
    if (self->mGraphics && KeyPressFromGdk(event->keyval, event->state, key))
      handled = self->mGraphics->OnKeyUp(self->mMouseX, self->mMouseY, key);
  });
  return handled;
}

// ---- Platform services ------------------------------------------------------------------------

float GtkEditorHost::GetScreenScale() { return static_cast<float>(std::max(1, gtk_widget_get_scale_factor(mArea))); }

void GtkEditorHost::HideMouseCursor(bool hide, bool lock)
{
  GdkWindow* window = gtk_widget_get_window(mArea);
  if (!window)
    return;
  mCursorHidden = hide;
  if (!hide) {
    mPointerLocked = false;
    gdk_window_set_cursor(window, nullptr);
    return;
  }
  GdkDisplay* display = gdk_window_get_display(window);
  GdkCursor* blank = gdk_cursor_new_for_display(display, GDK_BLANK_CURSOR);
  gdk_window_set_cursor(window, blank);
  g_object_unref(blank);
  // Only X11 lets a program move the pointer; elsewhere it is hidden and moves on.
  mPointerLocked = lock && GDK_IS_X11_DISPLAY(display);
  mLockRootX = static_cast<int>(std::lround(mRootX));
  mLockRootY = static_cast<int>(std::lround(mRootY));
}

void GtkEditorHost::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                   IMsgBoxCompletionHandlerFunc completion)
{
  mDialogs.ShowMessageBox(text ? text : "", caption ? caption : "", type, std::move(completion));
}

void GtkEditorHost::PromptForFile(EFileAction action, const char* startFolder, const char* extensions,
                                  IFileDialogCompletionHandlerFunc completion)
{
  mDialogs.PromptForFile(
      action, startFolder ? startFolder : "", extensions ? extensions : "",
      [completion = std::move(completion)](const std::string& path) { CompleteFileDialog(completion, path); });
}

bool GtkEditorHost::OpenURL(const char* url) { return SpawnOpener(url); }

bool GtkEditorHost::OpenPath(const char* path) { return SpawnOpener(path); }

void GtkEditorHost::CancelPendingDialogs() { mDialogs.CloseAll(); }

} // namespace iplug
