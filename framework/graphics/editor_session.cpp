/*
 * Runs one editor from creation to destruction and passes the plug-in's messages and values on to
 * its controls. A non-null mGraphics is what marks the editor as open: Open refuses to run twice,
 * and sends and Close do nothing without it.
 */
#include "framework/graphics/editor_session.h"

#include <cairo.h>
#include <cassert>

namespace iplug {
namespace igraphics {

EditorSession::EditorSession(IPlugAPIBase& plugin)
    : mPlugin(plugin)
{
}

EditorSession::~EditorSession() { Close(); }

IGraphics* EditorSession::Open(IPlatformServices& platform)
{
  assert(mPlugin.OnGUIThread());
  if (mGraphics || !mPlugin.mMakeGraphicsFunc)
    return nullptr;
  std::unique_ptr<IGraphics> graphics(mPlugin.mMakeGraphicsFunc());
  if (!graphics)
    return nullptr;
  mPlatform = &platform;
  graphics->AttachPlatform(&platform);
  graphics->SetScreenScale(platform.GetScreenScale());
  const float scale = mPlugin.GetEditorScale();
  // Without a positive remembered size and scale, the graphics object keeps the size it was made
  // with.
  if (mPlugin.GetEditorWidth() > 0 && mPlugin.GetEditorHeight() > 0 && scale > 0.0f)
    graphics->Resize(mPlugin.GetEditorWidth(), mPlugin.GetEditorHeight(), scale);
  if (mPlugin.mLayoutFunc)
    mPlugin.mLayoutFunc(graphics.get());
  // Must come before AttachEditor: the values sent while the editor opens pass through this
  // session and would be dropped while mGraphics is null.
  mGraphics = std::move(graphics);
  mPlugin.AttachEditor(this);
  mGraphics->SetAllControlsDirty();
  return mGraphics.get();
}

void EditorSession::Close()
{
  // Makes a second Close harmless, such as the destructor's after an explicit one.
  if (!mGraphics)
    return;
  assert(mPlugin.OnGUIThread());
  mPlugin.SetEditorSize(mGraphics->Width(), mGraphics->Height(), mGraphics->GetDrawScale());
  mPlugin.DetachEditor();
  if (mPlatform)
    mPlatform->CancelPendingDialogs();
  mGraphics.reset();
  mPlatform = nullptr;
}

void EditorSession::SendControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData)
{
  assert(mPlugin.OnGUIThread());
  if (!mGraphics)
    return;
  if (IControl* control = mGraphics->GetControlWithTag(ctrlTag))
    control->OnMsgFromDelegate(msgTag, dataSize, pData);
}

void EditorSession::SendParameterValue(int paramIdx, double normalizedValue)
{
  assert(mPlugin.OnGUIThread());
  if (!mGraphics)
    return;
  // A control can hold several values, so each one is asked which of its values belongs to
  // paramIdx.
  mGraphics->ForControlWithParam(paramIdx, [&](IControl* control) {
    control->SetValueFromDelegate(normalizedValue, control->LinkedToParam(paramIdx));
  });
}

void SetHostBackgroundSource(cairo_t* cr)
{
  cairo_set_source_rgb(cr, ((kHostBackgroundColor >> 16) & 0xFF) / 255.0, ((kHostBackgroundColor >> 8) & 0xFF) / 255.0,
                       (kHostBackgroundColor & 0xFF) / 255.0);
}

} // namespace igraphics
} // namespace iplug
