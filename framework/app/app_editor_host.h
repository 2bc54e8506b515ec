// The seam between the main window and the editor [GUI thread].
//
// The main window's client area is a GtkDrawingArea sized to the editor (GetEditorWidth and
// GetEditorHeight times GetEditorScale). When the window opens it calls CreateEditorHost once;
// when it is destroyed it destroys the returned object before the host and the plug-in go.
//
// What the graphics host built here must do:
//  - open: create the graphics object with the plug-in's mMakeGraphicsFunc, lay it out with
//    mLayoutFunc, draw it into drawingArea, then AttachEditor (which calls OnUIOpen);
//  - run: deliver the area's pointer, wheel and key events, take the GDK scale factor of the
//    area's window as the screen scale, redraw what is dirty at 60 frames per second, and
//    change the area's size request when the editor resizes (the window follows, since it is
//    not resizable by its frame), within the plug-in's minimum and maximum size times the scale;
//  - close (its destructor): DetachEditor, destroy the graphics object and its controls, and
//    remember the size and scale with SetEditorSize for the next opening.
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
