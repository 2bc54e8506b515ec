// The seam between the main window and the editor [GUI thread].
//
// The main window's client area is a GtkDrawingArea sized to the editor (GetEditorWidth and
// GetEditorHeight times GetEditorScale). When the window opens it calls CreateEditorHost once;
// when it is destroyed it destroys the returned object before the host and the plug-in go.
//
// CreateEditorHost builds the GTK host of the graphics layer (gtk_editor_host.h): events, frames,
// drawing, dialogs and resizes; destroying it closes the editor (EditorSession::Close), which
// remembers the size and scale in the plug-in for the next opening. The main window destroys it
// while the drawing area still exists. Anything it throws while opening ends the start-up with
// exit code 1, after the audio stopped and the host was destroyed.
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

// Opens plug's editor in drawingArea; nullptr (the area stays empty) when the plug-in has none.
std::unique_ptr<IAppEditorHost> CreateEditorHost(GtkWidget* drawingArea, IPlugAPIBase& plug);

} // namespace iplug
