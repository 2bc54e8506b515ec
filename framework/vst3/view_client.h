// The seam between the plug-in's view and what it shows. [GUI thread] on both sides.
//
// IPlugVST3View owns the window, the host's run loop registrations and the dialogs (ViewHost);
// a ViewClient is what lives in the window: the editor session in the plug-in
// (VST3EditorSession), a recording client in the tests. The view calls the client:
//   1. Open, once the window is mapped at the size of getSize (the client may use the host now);
//   2. OnEvent for each input event, OnTick every frame (about 16 ms), Draw when a region of the
//      window needs pixels, OnResize after the host gave the window a new size;
//   3. Close, before the window and the dialogs go (the host is unusable afterwards).
// Open may be called again after Close, when a host attaches the same view once more.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "framework/vst3/host_dialogs.h"
#include "framework/vst3/view_event.h"
#include "framework/vst3/x11_window.h"

namespace vst3 {

// Window pixels of a logical length at a draw scale, at least 1. The view sizes its window with
// it and the client compares sizes with it, so both round alike.
inline int WindowPixels(int logical, float scale)
{
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(logical) * scale)));
}

// What the view offers the client while it is open.
class ViewHost {
public:
  // Xft.dpi / 96 of the display (1 when it announces none).
  virtual float GetScreenScale() const = 0;
  // Screen scale x the editor's own scale: window pixels per logical unit.
  virtual float GetDrawScale() const = 0;
  // The editor's logical size.
  virtual int GetLogicalWidth() const = 0;
  virtual int GetLogicalHeight() const = 0;
  // Asks for a Draw of this logical rectangle at the next frame.
  virtual void Invalidate(float x, float y, float w, float h) = 0;
  // Asks the host for a new logical size (kept within the configured limits). The window changes
  // only when the host answers with onSize, which reaches OnResize; false when the host refused.
  virtual bool RequestResize(int logicalWidth, int logicalHeight) = 0;
  virtual void TakeKeyboardFocus() = 0;
  virtual void ReleaseKeyboardFocus() = 0;
  virtual void SetCursorHidden(bool hidden) = 0;
  // Message boxes, the file chooser, links and files; valid until Close.
  virtual HostDialogs& GetDialogs() = 0;

protected:
  ~ViewHost() = default;
};

class ViewClient {
public:
  virtual ~ViewClient() = default;
  // False when it cannot open; the view then fails attached and takes the window down again.
  virtual bool Open(ViewHost& host) = 0;
  virtual void Close() = 0;
  virtual void OnEvent(const ViewEvent& event) = 0;
  virtual void OnTick() = 0;
  // Fills `dirty` (window pixels) of the context; scale = window pixels per logical unit.
  virtual void Draw(cairo_t* cr, const PixelRect& dirty, float scale) = 0;
  virtual void OnResize(int logicalWidth, int logicalHeight, float scale) = 0;
};

} // namespace vst3
