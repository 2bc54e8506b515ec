// The seam between the main window and the editor [GUI thread].
//
// The main window's client area is a GtkDrawingArea sized to the editor (GetEditorWidth and
// GetEditorHeight times GetEditorScale). When the window opens it calls CreateEditorHost once;
// when it is destroyed it destroys the returned object before the host and the plug-in go.
//
// What the graphics host built here must do (framework/graphics):
//  - open: an igraphics::EditorSession on plug, opened with an IPlatformServices of the
//    standalone program's own (GTK message boxes and file choosers, xdg-open, the drawing
//    area's scale factor as GetScreenScale, RequestResize setting the area's size request, a
//    monotonic clock); the session runs the make-graphics and layout functions and
//    AttachEditor, so OnUIOpen runs;
//  - run: the area's "draw" calls IGraphics::Draw(cr, scale, area); its button, motion, scroll,
//    crossing and key events go to OnMouseDown/Up/Move/Wheel, OnMouseOut and OnKeyDown/Up in
//    editor units; a 60 frames-per-second tick (OnFrameTick, then a queued redraw of GetDirtyRegion
//    only); a changed scale factor goes to SetScreenScale. The window follows the area's size
//    request (it is not resizable by its frame), within the plug-in's minimum and maximum size
//    times the scale;
//  - close (its destructor): EditorSession::Close, which remembers the size and scale in the
//    plug-in (the next opening starts from them), detaches the editor and destroys the
//    graphics object with its controls. The main window destroys it while the drawing area
//    still exists and before the host and the plug-in go.
// Anything it throws while opening ends the start-up with exit code 1, after the audio stopped
// and the host was destroyed.
#pragma once

#include <functional>
#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace iplug {

class IPlugAPIBase;

// The editor inside the main window; destroying it closes the editor.
class IAppEditorHost {
public:
  virtual ~IAppEditorHost() = default;
};

using EditorHostFactory = std::function<std::unique_ptr<IAppEditorHost>(GtkWidget* drawingArea, IPlugAPIBase& plug)>;

// Opens plug's editor in drawingArea. Until the graphics layer provides its GTK host this
// returns nullptr and the area stays empty.
std::unique_ptr<IAppEditorHost> CreateEditorHost(GtkWidget* drawingArea, IPlugAPIBase& plug);

} // namespace iplug
