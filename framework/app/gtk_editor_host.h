// GtkEditorHost: the plug-in's editor (its graphics object) in the standalone program's window,
// on the GtkDrawingArea below the menu bar. It is the graphics object's host and platform: it
// opens the editor through the graphics layer's EditorSession, turns the area's events into the
// graphics object's mouse and key calls, draws it, and answers its platform requests with GTK.
// [GUI thread]: every call, from the GTK main loop.
//
// Units: GTK sizes and event positions are logical (device pixels / the GDK scale factor), the
// graphics object's "window units"; the GDK scale factor is its screen scale. Editor units are
// logical units / the draw scale (the corner resizer's).
//
// Open (Open):
//  1. the area takes the pointer, wheel, crossing and key events, and the keyboard focus;
//  2. EditorSession::Open makes the graphics object, attaches this host as its platform (screen
//     scale = the area's scale factor), applies the size and scale the plug-in remembers, lays
//     it out and attaches it to the plug-in (OnUIOpen);
//  3. the area's size request becomes the editor's window size (within the limits below), so
//     the window, which its frame cannot resize, opens at that size.
// Run:
//  - a tick on the window's frame clock, at most the editor's frame rate: OnFrameTick, then what
//    is dirty is drawn into a back buffer of device pixels that this host owns, and only those
//    rectangles are queued for a redraw;
//  - "draw" copies the exposed part of the back buffer to the window (GTK keeps no pixels of a
//    widget between frames); the area beyond the editor is filled with the hosts' background;
//  - button (left and right), motion, wheel, crossing and key events go to the graphics object
//    in editor units; GDK's double and triple clicks are dropped, since the graphics object
//    finds double clicks itself among plain presses;
//  - a change of the scale factor (the window moved to another screen, a desktop setting) goes
//    to SetScreenScale; the back buffer is made again at the new density.
// Resize: the graphics object's RequestResize (the corner resizer) becomes the area's size
// request, limited to the plug-in's minimum and maximum editor size in logical units (that is
// the device limits times the scale factor); a request outside them gives the editor the scale
// that fits the limit (OnHostResize).
// Close (the destructor): EditorSession::Close (size and scale remembered in the plug-in,
// OnUIClose, open dialogs destroyed and their completions dropped, the graphics object and its
// controls destroyed); the tick and the event handlers go; the pointer shows again.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/app/app_editor_host.h"
#include "framework/app/gtk_dialogs.h"
#include "framework/graphics/editor_session.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/platform_services.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _GdkEventMotion GdkEventMotion;
typedef struct _GdkEventScroll GdkEventScroll;
typedef struct _GdkEventCrossing GdkEventCrossing;
typedef struct _GdkEventKey GdkEventKey;
typedef struct _GdkFrameClock GdkFrameClock;

namespace iplug {

class GtkEditorHost final : public IAppEditorHost, private igraphics::IPlatformServices {
public:
  // Opens plug's editor in area (a GtkDrawingArea inside its window, not yet realized or
  // realized); null when the plug-in makes no graphics object. plug and area outlive the host.
  static std::unique_ptr<GtkEditorHost> Open(GtkWidget* area, IPlugAPIBase& plug);
  ~GtkEditorHost() override;
  GtkEditorHost(const GtkEditorHost&) = delete;
  GtkEditorHost& operator=(const GtkEditorHost&) = delete;

  igraphics::IGraphics* GetGraphics() const { return mGraphics; }
  // Frames that drew something into the back buffer, since the opening.
  int PaintedFrames() const { return mPaintedFrames; }

private:
  GtkEditorHost(GtkWidget* area, IPlugAPIBase& plug);

  // --- IPlatformServices ------------------------------------------------------------------
  void ShowMessageBox(const char* text, const char* caption, igraphics::EMsgBoxType type,
                      igraphics::IMsgBoxCompletionHandlerFunc completion) override;
  void PromptForFile(igraphics::EFileAction action, const char* startFolder, const char* extensions,
                     igraphics::IFileDialogCompletionHandlerFunc completion) override;
  bool OpenURL(const char* url) override;
  bool OpenPath(const char* path) override;
  float GetScreenScale() override;
  void RequestResize(int windowWidth, int windowHeight) override;
  void RequestRedraw() override {}
  void HideMouseCursor(bool hide, bool lock) override;
  void CancelPendingDialogs() override;

  // --- GTK signals --------------------------------------------------------------------------
  static int _OnDraw(GtkWidget*, cairo_t* cr, void* self);
  static int _OnTick(GtkWidget*, GdkFrameClock* clock, void* self);
  static int _OnButtonPress(GtkWidget*, GdkEventButton* event, void* self);
  static int _OnButtonRelease(GtkWidget*, GdkEventButton* event, void* self);
  static int _OnMotion(GtkWidget*, GdkEventMotion* event, void* self);
  static int _OnScroll(GtkWidget*, GdkEventScroll* event, void* self);
  static int _OnEnter(GtkWidget*, GdkEventCrossing* event, void* self);
  static int _OnLeave(GtkWidget*, GdkEventCrossing* event, void* self);
  static int _OnKeyPress(GtkWidget*, GdkEventKey* event, void* self);
  static int _OnKeyRelease(GtkWidget*, GdkEventKey* event, void* self);
  static int _OnGrabBroken(GtkWidget*, void* event, void* self);
  static void _OnScaleFactor(GtkWidget*, void* property, void* self);

  // The area's size request from the editor's window size, within the limits.
  void _ApplySize(int windowWidth, int windowHeight);
  // A frame: the tick, the dirty part drawn into the back buffer and queued for the window.
  void _Frame();
  // Makes the back buffer again when the editor's size or the screen scale changed; true when
  // it did (everything is then dirty and the whole area queued).
  bool _EnsureBuffer();
  // Draws what is dirty into the back buffer; the area painted, in editor units.
  igraphics::IRECT _PaintBuffer();
  void _QueueEditorRect(const igraphics::IRECT& r);
  void _Pointer(double x, double y);
  float _DrawScale() const;

  IPlugAPIBase& mPlug;
  GtkWidget* mArea; // with a reference of ours
  GtkDialogs mDialogs;
  igraphics::EditorSession mSession;
  igraphics::IGraphics* mGraphics = nullptr; // while open; owned by mSession
  bool mOpening = false;
  unsigned mTickId = 0;
  std::int64_t mLastTickUs = 0;
  cairo_surface_t* mBuffer = nullptr;
  int mBufferScale = 0;
  int mPaintedFrames = 0;

  // The pointer, in editor units and in root-window units.
  float mMouseX = 0.0f;
  float mMouseY = 0.0f;
  double mRootX = 0.0;
  double mRootY = 0.0;
  // A hidden and locked pointer (a knob drag) stays where it was hidden: every move is warped
  // back there and the editor sees the pointer move by the same amounts from its last place.
  bool mCursorHidden = false;
  bool mPointerLocked = false;
  int mLockRootX = 0;
  int mLockRootY = 0;
};

} // namespace iplug
