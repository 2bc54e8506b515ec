#include "framework/app/app_editor_host.h"

namespace iplug {

std::unique_ptr<IAppEditorHost> CreateEditorHost(GtkWidget* drawingArea, IPlugAPIBase& plug)
{
  (void)drawingArea;
  (void)plug;
  // Seam: the GTK drawing-area host of IGraphics is created here.
  return nullptr;
}

} // namespace iplug
