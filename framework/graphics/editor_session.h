// EditorSession: one opening of a plug-in's editor, from the window's creation to its closing
// [GUI thread]. It is the editor layer's side of the plug-in's editor seam (IEditorConnection):
// hosts create one per editor window and never deal with the controls.
//
// Open, in this order:
//  1. the plug-in's make-graphics function creates the graphics object (none: no editor);
//  2. the platform services are attached and the screen scale is taken from them;
//  3. the size and draw scale remembered from the last opening are applied;
//  4. the plug-in's layout function attaches the controls;
//  5. AttachEditor: the plug-in sees the editor (GetUI) and runs OnUIOpen, which sends every
//     parameter value to its controls;
//  6. everything is marked dirty for the first draw.
// Close, in this order:
//  1. the size and draw scale are remembered in the plug-in;
//  2. DetachEditor: OnUIClose, then GetUI is null again;
//  3. pending dialogs are cancelled (their completions never run);
//  4. the graphics object and every control are destroyed.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/graphics/igraphics.h"
#include "framework/plugin/iplug_api_base.h"

namespace iplug {
namespace igraphics {

// What a host's window shows where the editor does not reach (a window larger than the editor
// at its scale, or before the editor first draws), as 0xRRGGBB; the same in every host.
inline constexpr std::uint32_t kHostBackgroundColor = 0x1E2126;
// Makes kHostBackgroundColor cr's source.
void SetHostBackgroundSource(cairo_t* cr);

class EditorSession : public IEditorConnection {
public:
  // plugin outlives the session.
  explicit EditorSession(IPlugAPIBase& plugin);
  // Closes the editor if it is open.
  ~EditorSession() override;
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  // Opens the editor with platform (which outlives the session or the next Close). Returns the
  // graphics object, or null when the plug-in makes none or an editor is already open.
  IGraphics* Open(IPlatformServices& platform);
  void Close();
  bool IsOpen() const { return mGraphics != nullptr; }

  // IEditorConnection.
  IGraphics* GetGraphics() override { return mGraphics.get(); }
  void SendControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData) override;
  void SendParameterValue(int paramIdx, double normalizedValue) override;

private:
  IPlugAPIBase& mPlugin;
  IPlatformServices* mPlatform = nullptr;
  std::unique_ptr<IGraphics> mGraphics;
};

} // namespace igraphics
} // namespace iplug
