// VST3EditorSession: the plug-in's editor (its graphics object) inside the VST 3 view's window.
// It is the view's client and the graphics object's platform: it opens the editor through the
// graphics layer's EditorSession, turns the window's events into the graphics object's mouse and
// key calls, draws it for the window, and answers its platform requests through the view.
// [GUI thread]: every call, from the host's run loop.
//
// Open and close, as the view drives them (IPlugVST3View::attached and removed):
//   1. Open: refused while another view of the same plug-in holds the editor, or when the
//      plug-in makes no graphics object. Otherwise the graphics layer's EditorSession makes the
//      graphics object, attaches this session as its platform (screen scale from the view),
//      applies the size and scale remembered from the last opening, lays it out and attaches it
//      to the plug-in (OnUIOpen). The window was made at that size already (getSize), so the
//      resize request the graphics object makes meanwhile goes nowhere.
//   2. While open: events in editor units (the view divides window pixels by the draw scale,
//      which is the screen scale x the graphics object's draw scale, kept equal to the plug-in's
//      remembered scale); every frame tick the graphics object's dirty region becomes the
//      window's; exposures and invalidations are drawn through Draw.
//   3. Close: the keyboard focus goes back to the host, the EditorSession closes (size and scale
//      remembered, OnUIClose, running dialogs terminated and their completions dropped, the
//      graphics object destroyed).
//
// Resizing (the corner resizer changes the draw scale, IGraphics::Resize):
//   1. the graphics object asks RequestResize; the plug-in remembers the new size and scale, so
//      getSize, checkSizeConstraint and the view's event coordinates follow at once;
//   2. the view asks the host (IPlugFrame::resizeView); the window changes only in onSize, which
//      reaches OnResize; the graphics object then takes the scale that fits the window it got
//      (OnHostResize), the same one unless the host chose another size;
//   3. a host that refuses leaves the window as it was: after the event under way the graphics
//      object goes back to the scale that fits it.
#pragma once


#include "framework/graphics/editor_session.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/platform_services.h"
#include "framework/plugin/iplug_api_base.h"
#include "framework/vst3/view_client.h"

namespace iplug {

class VST3EditorSession final : public vst3::ViewClient, private igraphics::IPlatformServices {
public:
  // plug outlives the session.
  explicit VST3EditorSession(IPlugAPIBase& plug);
  ~VST3EditorSession() override;
  VST3EditorSession(const VST3EditorSession&) = delete;
  VST3EditorSession& operator=(const VST3EditorSession&) = delete;

  // The open editor's graphics object, else null.
  igraphics::IGraphics* GetGraphics() const { return mGraphics; }

  // --- ViewClient -------------------------------------------------------------------------
  bool Open(vst3::ViewHost& host) override;
  void Close() override;
  void OnEvent(const vst3::ViewEvent& event) override;
  void OnTick() override;
  void Draw(cairo_t* cr, const vst3::PixelRect& dirty, float scale) override;
  void OnResize(int logicalWidth, int logicalHeight, float scale) override;

private:
  // --- IPlatformServices, for the graphics object -----------------------------------------
  void ShowMessageBox(const char* text, const char* caption, igraphics::EMsgBoxType type,
                      igraphics::IMsgBoxCompletionHandlerFunc completion) override;
  void PromptForFile(igraphics::EFileAction action, const char* startFolder, const char* extensions,
                     igraphics::IFileDialogCompletionHandlerFunc completion) override;
  bool OpenURL(const char* url) override;
  bool OpenPath(const char* path) override;
  float GetScreenScale() override;
  void RequestResize(int windowWidth, int windowHeight) override;
  void RequestRedraw() override { mRedrawRequested = true; }
  void HideMouseCursor(bool hide, bool lock) override;
  void CancelPendingDialogs() override;

  void _Dispatch(const vst3::ViewEvent& event);
  // The plug-in remembers the graphics object's size and draw scale (what getSize reports and
  // the view's coordinates use).
  void _RememberSize();
  // Runs a frame: the tick, and its dirty region handed to the window.
  void _Frame();
  // The graphics object takes the scale that fits the window again after a refused resize.
  void _UndoRefusedResize();
  // The window holds the keyboard while the text entry or a menu is open, and only then.
  void _FollowKeyboardFocus();

  IPlugAPIBase& mPlug;
  igraphics::EditorSession mSession;
  vst3::ViewHost* mHost = nullptr;           // while open
  igraphics::IGraphics* mGraphics = nullptr; // while open; owned by mSession
  bool mOpening = false;
  bool mRedrawRequested = false;
  bool mResizeRefused = false;
  bool mKeyboardFocus = false;
  // The window's size in pixels, as the host last gave it.
  int mWindowWidth = 0;
  int mWindowHeight = 0;
};

} // namespace iplug
