// X11ChildWindow: the editor's window inside a host's X11 window, on a connection of its own.
// [GUI thread]: every call on the host's UI thread, the one that runs its run loop.
//
// The window is a child of the host's window at its top-left corner; the host owns and places
// the parent, so nothing here touches it. Xlib reports protocol errors through one process-wide
// handler whose default ends the process; every call that talks to the server here installs a
// handler of its own for its duration (errors on this connection are noted, others go on to the
// previous handler), so a host window that vanished under us costs a failed call, not the host.
//
// Drawing goes into an image of the window's size in our memory (the back buffer), which is then
// copied to the window with XPutImage. Exposures and Invalidate collect a dirty rectangle; Paint
// draws it into the back buffer and copies it in one step, so partial redraws never show. Nothing
// is rendered by the server: Cairo's Xlib surfaces keep per-connection state (glyph caches held by
// its global font cache, shared-memory upload records) that outlives a connection closed under
// them, and an editor's connection closes at every removed().
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/vst3/view_event.h"

struct _XDisplay;
struct _XGC;

namespace vst3 {

// A rectangle in window pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  // The smallest rectangle holding both (an empty one adds nothing).
  PixelRect Union(const PixelRect& o) const;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class X11ChildWindow {
public:
  // Connects to the display named by DISPLAY (the host's), creates a child of `parent` of
  // width x height pixels, and maps it. Null with the reason in error when the display cannot be
  // opened, the parent does not exist, or the window cannot be made. Allocates.
  static std::unique_ptr<X11ChildWindow> Create(unsigned long parent, int width, int height, std::string& error);
  // Xft.dpi / 96 of the display named by DISPLAY, through a short connection of its own; 1 when
  // there is no display. For sizes asked for before a window exists.
  static float QueryScreenScale();

  // Destroys the window and closes the connection.
  ~X11ChildWindow();
  X11ChildWindow(const X11ChildWindow&) = delete;
  X11ChildWindow& operator=(const X11ChildWindow&) = delete;

  // The connection's file descriptor: readable when events wait (for the host's run loop).
  int ConnectionFd() const;
  // The host's top-level window around the parent (the one a window manager manages), for
  // dialogs to stay above; the parent itself when there is none above it.
  unsigned long TopLevel() const;

  // Reads every event that has arrived without waiting. Input goes to sink as ViewEvents in
  // logical coordinates (window pixels / drawScale); exposures join the dirty rectangle. Enter
  // and leave alternate: a drag that leaves the window gets its leave at once and its motion and
  // release still arrive. Runs of motion events collapse into the last one.
  void ProcessEvents(float drawScale, const std::function<void(const ViewEvent&)>& sink);

  // The window's new size in pixels; all of it becomes dirty.
  void Resize(int width, int height);
  // Adds a rectangle, clipped to the window, to what the next Paint draws.
  void Invalidate(const PixelRect& rect);
  // Draws the dirty rectangle: draw gets a context clipped to it, in window pixels, and the
  // rectangle. Nothing when nothing is dirty.
  void Paint(const std::function<void(cairo_t*, const PixelRect&)>& draw);

  // Keys reach the window only while it has the keyboard focus: the editor takes it while it
  // wants typing (a text entry, a menu) and hands it back to the host's window after.
  void TakeKeyboardFocus();
  void ReleaseKeyboardFocus();
  // Hides the pointer over the window (while a knob is dragged), or shows it again.
  void SetCursorHidden(bool hidden);

private:
  X11ChildWindow() = default;
  void _Destroy();

  _XDisplay* mDisplay = nullptr;
  unsigned long mParent = 0;
  unsigned long mWindow = 0;
  unsigned long mBlankCursor = 0;
  struct _XGC* mGC = nullptr;
  void* mVisual = nullptr;                // Xlib's Visual of the window
  unsigned long mColormap = 0;            // ours, when the parent's visual would not do
  cairo_surface_t* mBackBuffer = nullptr; // the window's pixels, drawn here first
  int mWidth = 0;
  int mHeight = 0;
  bool mPointerInside = false;
  PixelRect mDirty;
};

} // namespace vst3
