/*
 * Opens the GTK editor host and hands its ownership to the caller.
 */
#include "framework/app/app_editor_host.h"

#include "framework/app/gtk_editor_host.h"

namespace iplug {

std::unique_ptr<IAppEditorHost> CreateEditorHost(GtkWidget* drawingArea, IPlugAPIBase& plug)
{
  return GtkEditorHost::Open(drawingArea, plug);
}

} // namespace iplug
