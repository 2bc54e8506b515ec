#include "framework/vst3/vst3_editor_session.h"

namespace iplug {

EditorSession::EditorSession(IPlugAPIBase& plug)
    : mPlug(plug)
{
}

EditorSession::~EditorSession() { Close(); }

bool EditorSession::Open(vst3::ViewHost& host)
{
  if (mHost != nullptr || mPlug.HasEditor()) {
    return false; // one editor per plug-in: another view of it is open
  }
  mHost = &host;
  mPlug.AttachEditor(this);
  return true;
}

void EditorSession::Close()
{
  if (mHost == nullptr) {
    return;
  }
  mPlug.DetachEditor();
  mHost = nullptr;
}

void EditorSession::OnEvent(const vst3::ViewEvent&) {}

void EditorSession::OnTick() {}

void EditorSession::Draw(cairo_t* cr, const vst3::PixelRect& dirty, float)
{
  cairo_set_source_rgb(cr, ((kBackgroundColor >> 16) & 0xFF) / 255.0, ((kBackgroundColor >> 8) & 0xFF) / 255.0,
                       (kBackgroundColor & 0xFF) / 255.0);
  cairo_rectangle(cr, dirty.x, dirty.y, dirty.w, dirty.h);
  cairo_fill(cr);
}

void EditorSession::OnResize(int, int, float) {}

void EditorSession::SendControlMsg(int, int, int, const void*) {}

void EditorSession::SendParameterValue(int, double) {}

} // namespace iplug
