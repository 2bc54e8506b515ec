// EditorSession: the plug-in's editor inside its VST 3 view, the one place where the editor is
// opened, fed with events, drawn and closed. [GUI thread]
//
// Opening and closing, as the view drives them (IPlugVST3View::attached and removed):
//   1. Open: refused while another view of the same plug-in holds the editor; otherwise the
//      plug-in's editor is attached (IPlugAPIBase::AttachEditor, which calls OnUIOpen) with this
//      session as its connection;
//   2. events, ticks and draws while open;
//   3. Close: the editor is detached (OnUIClose) before the view takes the window down.
// The graphics layer is not part of it yet: the session attaches no graphics object (GetUI stays
// null), ignores input and paints the window's background.
#pragma once

#include <cstdint>

#include "framework/plugin/iplug_api_base.h"
#include "framework/vst3/view_client.h"

namespace iplug {

class EditorSession final : public vst3::ViewClient, public IEditorConnection {
public:
  // The background painted while the editor draws nothing itself, as 0xRRGGBB.
  static constexpr std::uint32_t kBackgroundColor = 0x1E2126;

  explicit EditorSession(IPlugAPIBase& plug);
  ~EditorSession() override;

  // --- ViewClient -------------------------------------------------------------------------
  bool Open(vst3::ViewHost& host) override;
  void Close() override;
  void OnEvent(const vst3::ViewEvent& event) override;
  void OnTick() override;
  void Draw(cairo_t* cr, const vst3::PixelRect& dirty, float scale) override;
  void OnResize(int logicalWidth, int logicalHeight, float scale) override;

  // --- IEditorConnection ----------------------------------------------------------------
  igraphics::IGraphics* GetGraphics() override { return nullptr; }
  void SendControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData) override;
  void SendParameterValue(int paramIdx, double normalizedValue) override;

private:
  IPlugAPIBase& mPlug;
  vst3::ViewHost* mHost = nullptr; // while open
};

} // namespace iplug
